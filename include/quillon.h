// quillon: a small, fast XML library.
//
// A program reads XML text into an in-memory tree (XMLDocument), walks, queries and edits it,
// and writes it back out through XMLPrinter, indented or compact, to memory, a FILE* or a file.
// The same printer can be driven element by element without a tree.
//
// Ownership in one paragraph: the XMLDocument owns every node and attribute it creates. Callers
// never allocate or free nodes; they ask the document for one (NewElement, NewText, ...), link it
// in with an insert operation, and delete it through its parent or the document. Every pointer the
// library returns is borrowed: it stays valid until its object is deleted or the document is
// cleared, reparsed or destroyed. Nodes created and never inserted are freed with the document.
//
// Threads: a document (with all its nodes) and a printer each belong to one thread at a time.
// Reading a value may decode it in place, so even read-only use of one document from two threads
// at once needs the caller's own lock. Different documents may be used on different threads.
#ifndef QUILLON_H
#define QUILLON_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>

#if defined(QUILLON_STATIC)
#define QUILLON_API
#elif defined(_WIN32)
#if defined(QUILLON_BUILDING)
#define QUILLON_API __declspec(dllexport)
#else
#define QUILLON_API __declspec(dllimport)
#endif
#else
#define QUILLON_API __attribute__((visibility("default")))
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QUILLON_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUILLON_PRINTF_LIKE(fmt, args)
#endif

namespace quillon {

class XMLAttribute;
class XMLComment;
class XMLDeclaration;
class XMLDocument;
class XMLElement;
class XMLNode;
class XMLPrinter;
class XMLText;
class XMLUnknown;
class XMLVisitor;

// ============================================================================================
// Result codes and settings
// ============================================================================================

/// The result of every operation that can fail. The value indexes the table of names that
/// XMLDocument::ErrorIDToName returns. Codes 1, 2, 16 and 17 are only returned to the caller;
/// all others are also recorded as the document's error.
enum XMLError : int {
    XML_SUCCESS = 0,
    XML_NO_ATTRIBUTE,                    ///< No attribute of that name.
    XML_WRONG_ATTRIBUTE_TYPE,            ///< The attribute's value does not convert.
    XML_ERROR_FILE_NOT_FOUND,            ///< The file cannot be opened for reading.
    XML_ERROR_FILE_COULD_NOT_BE_OPENED,  ///< No file name, or the file cannot be opened for
                                         ///< writing.
    XML_ERROR_FILE_READ_ERROR,           ///< Reading the file failed.
    XML_ERROR_PARSING_ELEMENT,           ///< A start tag is not properly ended.
    XML_ERROR_PARSING_ATTRIBUTE,         ///< An attribute is malformed or its name is repeated.
    XML_ERROR_PARSING_TEXT,              ///< Text runs to the end of the input.
    XML_ERROR_PARSING_CDATA,             ///< A CDATA section has no "]]>".
    XML_ERROR_PARSING_COMMENT,           ///< A comment has no "-->".
    XML_ERROR_PARSING_DECLARATION,  ///< A declaration has no "?>", or stands where not allowed.
    XML_ERROR_PARSING_UNKNOWN,      ///< Markup beginning with "<!" has no end.
    XML_ERROR_EMPTY_DOCUMENT,       ///< Nothing but white space (and a byte-order mark).
    XML_ERROR_MISMATCHED_ELEMENT,   ///< An end tag is missing, has another name, or is stray.
    XML_ERROR_PARSING,              ///< Any other malformed markup.
    XML_CAN_NOT_CONVERT_TEXT,       ///< The element's text does not convert.
    XML_NO_TEXT_NODE,               ///< The element has no text child.
    XML_ELEMENT_DEPTH_EXCEEDED,     ///< Elements are nested too deeply.
    XML_ERROR_FILE_WRITE_ERROR,     ///< Writing or closing the output file failed.

    XML_ERROR_COUNT  ///< Number of codes; not a code itself.
};

/// How a document treats white space in text: kept as written, or collapsed (leading and
/// trailing white space dropped, inner runs folded into one space). In both modes white space
/// between markup that contains nothing else never becomes a text node.
enum Whitespace : int { WHITESPACE_KEEP = 0, WHITESPACE_COLLAPSE = 1 };

/// How an element's tag was closed in the parsed input.
enum TagKind { TAG_OPEN = 0, TAG_SELF_CLOSED = 1, TAG_END = 2 };

// ============================================================================================
// Storage helpers (used inside the document and printer; not needed by most callers)
// ============================================================================================

/// A growable array of trivially copyable T with an in-object store of N entries. Grows to
/// twice what is needed and never shrinks. A request past what a signed 32-bit count can hold
/// throws std::bad_alloc before anything changes.
template <class T, int N>
class GrowArray {
  public:
    GrowArray() : items(inlineItems), capacity(N), count(0) {}
    ~GrowArray() {
        if (items != inlineItems) delete[] items;
    }
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    /// Adds one entry at the end.
    void Append(T t) {
        if (count == capacity) Grow(1);
        items[count++] = t;
    }
    /// Adds n entries at the end and returns the first of them for the caller to fill.
    T* AppendMany(int n) {
        if (n < 0 || n > capacity - count) Grow(n);
        T* first = items + count;
        count += n;
        return first;
    }
    /// Removes and returns the last entry; the array must not be empty.
    T RemoveLast() { return items[--count]; }
    /// Moves the last entry into slot i and drops the last slot (order is not kept).
    void RemoveBySwap(int i) { items[i] = items[--count]; }
    /// Drops every entry; the store is kept.
    void Clear() { count = 0; }
    /// Lowers the count by n (n must not exceed it); the store is kept.
    void Shrink(int n) { count -= n; }

    T& At(int i) { return items[i]; }
    const T& At(int i) const { return items[i]; }
    T& operator[](int i) { return items[i]; }
    const T& operator[](int i) const { return items[i]; }
    T* Data() { return items; }
    const T* Data() const { return items; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }
    bool IsEmpty() const { return count == 0; }

  private:
    void Grow(int n) {
        // Checked in this order so that no signed count ever overflows.
        if (n < 0 || n > INT_MAX - count) throw std::bad_alloc();
        const int need = count + n;
        if (need <= capacity) return;
        const int newCapacity = need > INT_MAX / 2 ? INT_MAX : 2 * need;
        T* store = new T[static_cast<size_t>(newCapacity)];
        // One block copy: the entries are trivially copyable, and a byte array (the printer's
        // output) would otherwise be copied a byte at a time.
        if (count > 0) std::memcpy(store, items, sizeof(T) * static_cast<size_t>(count));
        if (items != inlineItems) delete[] items;
        items = store;
        capacity = newCapacity;
    }

    T* items;
    T inlineItems[N];
    int capacity;
    int count;
};

/// The interface through which nodes and attributes give their memory back.
class QUILLON_API MemPoolBase {
  public:
    MemPoolBase() = default;
    virtual ~MemPoolBase();
    MemPoolBase(const MemPoolBase&) = delete;
    MemPoolBase& operator=(const MemPoolBase&) = delete;

    virtual int ItemSize() const = 0;
    virtual void* Alloc() = 0;
    virtual void Free(void* item) = 0;
    virtual void SetTracked() = 0;
};

/// A pool of fixed-size items carved from 4096-byte blocks, with a last-in first-out free list.
/// Blocks are freed only by ReleaseBlocks() or the destructor.
template <int ITEM_SIZE>
class MemPoolT final : public MemPoolBase {
  public:
    static constexpr int kBlockBytes = 4096;
    static constexpr int kItemsPerBlock = kBlockBytes / ITEM_SIZE;

    MemPoolT() = default;
    ~MemPoolT() override { ReleaseBlocks(); }

    int ItemSize() const override { return ITEM_SIZE; }

    void* Alloc() override {
        if (!freeList) AddBlock();
        Item* item = freeList;
        freeList = item->next;
        ++liveItems;
        if (liveItems > peakLiveItems) peakLiveItems = liveItems;
        ++totalAllocations;
        ++untrackedItems;
        return item;
    }

    void Free(void* mem) override {
        if (!mem) return;
        --liveItems;
        Item* item = static_cast<Item*>(mem);
        item->next = freeList;
        freeList = item;
    }

    void SetTracked() override { --untrackedItems; }

    /// Frees every block; items still handed out go with them, without their destructors.
    void ReleaseBlocks() {
        while (!blocks.IsEmpty())
            delete blocks.RemoveLast();
        freeList = nullptr;
        liveItems = 0;
        totalAllocations = 0;
        peakLiveItems = 0;
        untrackedItems = 0;
    }

    int LiveItems() const { return liveItems; }
    int TotalAllocations() const { return totalAllocations; }
    int PeakLiveItems() const { return peakLiveItems; }
    int UntrackedItems() const { return untrackedItems; }
    int BlockCount() const { return blocks.Count(); }

  private:
    union Item {
        Item* next;
        alignas(alignof(void*)) char storage[ITEM_SIZE];
    };
    struct Block {
        Item items[kItemsPerBlock];
    };

    void AddBlock() {
        Block* block = new Block();  // value-initialised: zero-filled
        // Growing the block list can fail too; the new block must not be lost then.
        try {
            blocks.Append(block);
        } catch (...) {
            delete block;
            throw;
        }
        for (int i = 0; i < kItemsPerBlock - 1; ++i)
            block->items[i].next = &block->items[i + 1];
        block->items[kItemsPerBlock - 1].next = nullptr;
        freeList = &block->items[0];
    }

    GrowArray<Block*, 10> blocks;
    Item* freeList = nullptr;
    int liveItems = 0;
    int totalAllocations = 0;
    int peakLiveItems = 0;
    int untrackedItems = 0;
};

/// A text span: a name or a piece of text. A parsed span points into the document's own copy
/// of the input and is terminated and decoded in place on its first read (GetStr); a span set
/// through the interface holds a private heap copy that is never decoded. Internal to the
/// library; callers see spans only as the strings that Value(), Name() and the like return.
class QUILLON_API StrPair {
  public:
    enum {
        DECODE_ENTITIES = 0x01,     ///< Replace entity and character references on first read.
        NORMALIZE_NEWLINES = 0x02,  ///< Turn CR LF, LF CR and lone CR or LF into one LF.
        COLLAPSE_SPACES = 0x04,     ///< Trim and fold white space runs into one space.
        DECODE_PENDING = 0x100,     ///< Still raw in the parse buffer; the first read decodes.
        OWNS_BUFFER = 0x200         ///< text is a heap copy that the span releases.
    };

    StrPair() = default;
    ~StrPair() { Reset(); }
    StrPair(const StrPair&) = delete;
    StrPair& operator=(const StrPair&) = delete;

    /// Releases an owned copy and empties the span.
    void Reset();
    /// Moves this span into other (releasing what other owned) and empties this one.
    void TransferTo(StrPair* other);
    /// Replaces the span by an owned copy of str (not null).
    void SetStr(const char* str, int flags = 0);
    /// Replaces the span by str itself, which the caller keeps alive and unchanged.
    void SetBorrowed(const char* str);
    /// Makes the span the raw bytes [start, end) of a parse buffer, pending decoding.
    void SetPending(char* start, char* end, int decodeFlags) {
        Reset();
        text = start;
        textEnd = end;
        flags = decodeFlags | DECODE_PENDING;
    }

    /// Takes the text up to the first occurrence of endMarker; returns the position after the
    /// marker, or null when the input ends first. LFs passed are added to *lineCounter.
    char* ParseText(char* p, const char* endMarker, int flags, int* lineCounter);
    /// Takes the XML name at p; returns the position after it, or null when no name starts there.
    char* ParseName(char* p);

    /// The text, decoded once in place if pending; null for a span that was never set.
    char* GetStr() { return (flags & DECODE_PENDING) ? Decode() : text; }
    /// True when the span holds no bytes (also when it was never set).
    bool IsEmpty() const { return text == textEnd; }

    /// Raw bounds of a pending span (its bytes before decoding).
    const char* RawStart() const { return text; }
    const char* RawEnd() const { return textEnd; }
    int Flags() const { return flags; }

  private:
    char* Decode();
    void CollapseWhitespace();

    int flags = 0;
    char* text = nullptr;
    char* textEnd = nullptr;
};

// ============================================================================================
// Utilities: character rules and the text forms of numbers and booleans
// ============================================================================================

/// Static operations only. The character rules are fixed ASCII rules; the number forms are those
/// of the C library's printf/scanf in the "C" locale, whatever locale the process has set.
class QUILLON_API XMLUtil {
  public:
    XMLUtil() = delete;

    /// Space, tab, LF, vertical tab, form feed or CR.
    static bool IsBlank(unsigned char ch);
    /// A byte of 0x80 or above, an ASCII letter, '_' or ':'.
    static bool IsNameStart(unsigned char ch);
    /// A name-start byte, a decimal digit, '-' or '.'.
    static bool IsNamePart(unsigned char ch);
    /// Skips blanks; adds the LFs passed to *lineCounter when it is not null.
    static char* SkipBlanks(char* p, int* lineCounter);
    static const char* SkipBlanks(const char* p, int* lineCounter);
    /// The library's one equality for names and values: the same pointer or the same bytes.
    static bool SameText(const char* a, const char* b);
    /// Reports whether p starts with the UTF-8 byte-order mark; returns the position after it.
    static const char* ReadBOM(const char* p, bool* hasBOM);
    /// Decodes the numeric character reference at p (which points at '&') into UTF-8 bytes in
    /// value (room for 4 needed, no NUL written). Returns the position after the reference, or
    /// null when it is malformed: no digits, a bad digit, no ';', or a value that is 0, a
    /// surrogate or above 0x10FFFF.
    static const char* GetCharacterRef(const char* p, char* value, int* length);
    /// Encodes a code point as UTF-8 (room for 4 bytes, no NUL); *length is 0 for 0x200000+.
    static void ConvertUTF32ToUTF8(unsigned long codePoint, char* output, int* length);

    /// Write a value as text into buffer (bufferSize characters, including the NUL).
    /// int "%d", unsigned "%u", int64 "%lld", uint64 "%llu", double "%.17g", float the shortest
    /// of "%.8g" and "%.9g" that reads back as the same float, bool the current true/false text.
    static void ToStr(int v, char* buffer, int bufferSize);
    static void ToStr(unsigned v, char* buffer, int bufferSize);
    static void ToStr(bool v, char* buffer, int bufferSize);
    static void ToStr(float v, char* buffer, int bufferSize);
    static void ToStr(double v, char* buffer, int bufferSize);
    static void ToStr(int64_t v, char* buffer, int bufferSize);
    static void ToStr(uint64_t v, char* buffer, int bufferSize);

    /// Read text as a value. True, with *value written, when the text converts; false, with
    /// *value untouched, otherwise. Leading white space is skipped and trailing text ignored
    /// (42abc gives 42). Integers: decimal with an optional sign, or hexadecimal after "0x"/"0X"
    /// (a sign makes the text decimal). A value outside the type's range fails, except that an
    /// unsigned type also takes a negative number down to the signed minimum of its width as
    /// its two's complement (-1 gives 4294967295), and hexadecimal text is a bit pattern of the
    /// type's width (0xFFFFFFFF read as int gives -1). Floating point: decimal or "0x"
    /// hexadecimal forms, inf, infinity and nan in any case; a finite number that would round to
    /// infinity, or a nonzero one that would round to zero, fails. Booleans: an integer (zero
    /// or not), else exactly one of true, True, TRUE, false, False, FALSE.
    static bool ToInt(const char* str, int* value);
    static bool ToUnsigned(const char* str, unsigned* value);
    static bool ToInt64(const char* str, int64_t* value);
    static bool ToUnsigned64(const char* str, uint64_t* value);
    static bool ToBool(const char* str, bool* value);
    static bool ToFloat(const char* str, float* value);
    static bool ToDouble(const char* str, double* value);

    /// Sets the texts written for true and false (null restores "true" or "false"). The texts
    /// are not copied: they must stay valid while installed. Call it at start-up, before
    /// documents are used on several threads.
    static void SetBoolSerialization(const char* writeTrue, const char* writeFalse);

  private:
    static const char* writeBoolTrue;
    static const char* writeBoolFalse;
};

// ============================================================================================
// Nodes
// ============================================================================================

/// The base of every tree node. Children form a doubly linked list; every child's parent is
/// the node that holds it.
class QUILLON_API XMLNode {
    friend class XMLDocument;
    friend class XMLElement;
    friend struct DocumentProbe;

  public:
    /// The document that created this node (for a document, itself).
    const XMLDocument* OwnerDocument() const { return ownerDocument; }
    XMLDocument* OwnerDocument() { return ownerDocument; }

    /// This node as its own kind, or null.
    virtual XMLElement* ToElement() { return nullptr; }
    virtual XMLText* ToText() { return nullptr; }
    virtual XMLComment* ToComment() { return nullptr; }
    virtual XMLDocument* ToDocument() { return nullptr; }
    virtual XMLDeclaration* ToDeclaration() { return nullptr; }
    virtual XMLUnknown* ToUnknown() { return nullptr; }
    virtual const XMLElement* ToElement() const { return nullptr; }
    virtual const XMLText* ToText() const { return nullptr; }
    virtual const XMLComment* ToComment() const { return nullptr; }
    virtual const XMLDocument* ToDocument() const { return nullptr; }
    virtual const XMLDeclaration* ToDeclaration() const { return nullptr; }
    virtual const XMLUnknown* ToUnknown() const { return nullptr; }

    /// The node's value: an element's name, a text's text, a comment's content, the content of
    /// a declaration or of other "<!" markup; null for a document. Decoded on first read. The
    /// string belongs to the node and lives until the value is set again or the node is deleted.
    const char* Value() const;
    /// Sets the value to a copy of str (not null), or with borrowed true to str itself, which
    /// the caller then keeps alive and unchanged while the node uses it.
    void SetValue(const char* str, bool borrowed = false);

    const XMLNode* ParentNode() const { return parentNode; }
    XMLNode* ParentNode() { return parentNode; }
    const XMLNode* FirstChildNode() const { return firstChild; }
    XMLNode* FirstChildNode() { return firstChild; }
    const XMLNode* LastChildNode() const { return lastChild; }
    XMLNode* LastChildNode() { return lastChild; }
    const XMLNode* PreviousSiblingNode() const { return previousSibling; }
    XMLNode* PreviousSiblingNode() { return previousSibling; }
    const XMLNode* NextSiblingNode() const { return nextSibling; }
    XMLNode* NextSiblingNode() { return nextSibling; }
    /// True when the node has at least one child.
    bool HasChildren() const { return firstChild != nullptr; }
    /// The input line on which the node starts; 0 for nodes that were not parsed.
    int LineNumber() const { return lineNumber; }

    /// The first child element, optionally only one with this exact name; null if none.
    const XMLElement* FirstChildElement(const char* name = nullptr) const;
    XMLElement* FirstChildElement(const char* name = nullptr);
    /// The last child element, optionally by name; null if none.
    const XMLElement* LastChildElement(const char* name = nullptr) const;
    XMLElement* LastChildElement(const char* name = nullptr);
    /// The next sibling element, optionally by name; null if none.
    const XMLElement* NextSiblingElement(const char* name = nullptr) const;
    XMLElement* NextSiblingElement(const char* name = nullptr);
    /// The previous sibling element, optionally by name; null if none.
    const XMLElement* PreviousSiblingElement(const char* name = nullptr) const;
    XMLElement* PreviousSiblingElement(const char* name = nullptr);
    /// This node as an element if it is one and (for a non-null name) has that name.
    const XMLElement* ToElementWithName(const char* name) const;
    XMLElement* ToElementWithName(const char* name);

    /// Makes node the last child. A node already in a tree is moved with its subtree. Returns
    /// node, or null (and changes nothing) when node belongs to another document.
    XMLNode* InsertEndChild(XMLNode* node);
    /// Makes node the first child; otherwise as InsertEndChild.
    XMLNode* InsertFirstChild(XMLNode* node);
    /// Puts node directly after the child afterThis. Returns node, or null when node belongs to
    /// another document or afterThis is not a child of this node.
    XMLNode* InsertAfterChild(XMLNode* afterThis, XMLNode* node);
    /// Destroys every child with its subtree, first to last.
    void DeleteChildren();
    /// Unlinks and destroys child (which must be a child of this node) with its subtree.
    void DeleteChild(XMLNode* child);

    /// A copy of this node alone (no children) owned by document, or by this node's document
    /// when document is null; not inserted anywhere. Null for a document.
    virtual XMLNode* ShallowClone(XMLDocument* document) const = 0;
    /// A copy of this node with its whole subtree, owned as ShallowClone's; null for a document.
    /// Works without recursion, so a tree of any depth can be copied.
    XMLNode* DeepClone(XMLDocument* document) const;
    /// Compares this node alone (not its children) with another node of any document: the kind
    /// and the value; for elements also the attribute values pairwise in order (not their
    /// names). False for a document and for a null node.
    virtual bool ShallowEqual(const XMLNode* compare) const = 0;
    /// Walks this node (and its subtree) with a visitor; see XMLVisitor for the return rules.
    virtual bool Accept(XMLVisitor* visitor) const = 0;

    /// Puts the element children into the order of the list, which must name every element
    /// child exactly once; other children keep their places. On success the list is emptied;
    /// a list that is not exactly this node's element children changes nothing.
    void RearrangeChildren(std::list<const void*>& order);

    /// A free slot for the caller; the library never reads or writes it.
    void SetCallerData(void* data) { callerData = data; }
    void* CallerData() const { return callerData; }

  protected:
    explicit XMLNode(XMLDocument* document);
    virtual ~XMLNode();
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    XMLDocument* ownerDocument;
    XMLNode* parentNode = nullptr;
    mutable StrPair value;
    int lineNumber = 0;
    int detachedSlot = -1;  // index in the document's detached list, or -1 when not listed
    XMLNode* firstChild = nullptr;
    XMLNode* lastChild = nullptr;
    XMLNode* previousSibling = nullptr;
    XMLNode* nextSibling = nullptr;
    void* callerData = nullptr;
    MemPoolBase* ownerPool = nullptr;

  private:
    // The child loop: reads the children of this node until an end tag or the end of input.
    // Each node kind overrides it to parse itself.
    virtual char* ParseDeep(char* p, StrPair* parentEndTag, int* lineCounter);
    void Unlink(XMLNode* child);
    void InsertChildPreamble(XMLNode* insertThis) const;
    static void DeleteNode(XMLNode* node);
    // Frees the subtree below this node without recursion, children first.
    void DestroySubtree();
};

/// Character data: plain text or a CDATA section.
class QUILLON_API XMLText final : public XMLNode {
    friend class XMLDocument;

  public:
    XMLText* ToText() override { return this; }
    const XMLText* ToText() const override { return this; }

    /// True when the text is (and prints as) a CDATA section.
    bool IsCDataSection() const { return cdataSection; }
    void SetCDataSection(bool isCData) { cdataSection = isCData; }

    XMLNode* ShallowClone(XMLDocument* document) const override;
    bool ShallowEqual(const XMLNode* compare) const override;
    bool Accept(XMLVisitor* visitor) const override;

  private:
    explicit XMLText(XMLDocument* document) : XMLNode(document) {}
    ~XMLText() override = default;
    char* ParseDeep(char* p, StrPair* parentEndTag, int* lineCounter) override;

    bool cdataSection = false;
};

/// A comment; its value is the text between "<!--" and "-->".
class QUILLON_API XMLComment final : public XMLNode {
    friend class XMLDocument;

  public:
    XMLComment* ToComment() override { return this; }
    const XMLComment* ToComment() const override { return this; }

    XMLNode* ShallowClone(XMLDocument* document) const override;
    bool ShallowEqual(const XMLNode* compare) const override;
    bool Accept(XMLVisitor* visitor) const override;

  private:
    explicit XMLComment(XMLDocument* document) : XMLNode(document) {}
    ~XMLComment() override = default;
    char* ParseDeep(char* p, StrPair* parentEndTag, int* lineCounter) override;
};

/// Markup of the form "<?...?>": the XML declaration or a processing instruction. Its value is
/// the text between "<?" and "?>".
class QUILLON_API XMLDeclaration final : public XMLNode {
    friend class XMLDocument;

  public:
    XMLDeclaration* ToDeclaration() override { return this; }
    const XMLDeclaration* ToDeclaration() const override { return this; }

    XMLNode* ShallowClone(XMLDocument* document) const override;
    bool ShallowEqual(const XMLNode* compare) const override;
    bool Accept(XMLVisitor* visitor) const override;

  private:
    explicit XMLDeclaration(XMLDocument* document) : XMLNode(document) {}
    ~XMLDeclaration() override = default;
    char* ParseDeep(char* p, StrPair* parentEndTag, int* lineCounter) override;
};

/// Any other markup that begins with "<!" (such as a DOCTYPE); its value is the text between
/// "<!" and the closing ">".
class QUILLON_API XMLUnknown final : public XMLNode {
    friend class XMLDocument;

  public:
    XMLUnknown* ToUnknown() override { return this; }
    const XMLUnknown* ToUnknown() const override { return this; }

    XMLNode* ShallowClone(XMLDocument* document) const override;
    bool ShallowEqual(const XMLNode* compare) const override;
    bool Accept(XMLVisitor* visitor) const override;

  private:
    explicit XMLUnknown(XMLDocument* document) : XMLNode(document) {}
    ~XMLUnknown() override = default;
    char* ParseDeep(char* p, StrPair* parentEndTag, int* lineCounter) override;
};

// ============================================================================================
// Attributes
// ============================================================================================

/// A name and a value belonging to one element; not a node. Attributes are created and
/// destroyed by their element (SetAttribute, DeleteAttribute).
class QUILLON_API XMLAttribute {
    friend class XMLElement;
    friend class XMLDocument;

  public:
    /// The attribute's name.
    const char* Name() const;
    /// The attribute's value, decoded on first read; the empty text for an attribute that has
    /// a name but no value yet. Lives until the value is set again or the attribute is deleted.
    const char* Value() const;
    /// The input line of the attribute's name; 0 for attributes that were not parsed.
    int LineNumber() const { return lineNumber; }
    /// The next attribute of the same element, or null.
    const XMLAttribute* NextAttribute() const { return nextAttribute; }

    /// The value converted, or the default when it does not convert.
    int IntValue(int defaultValue = 0) const;
    unsigned UnsignedValue(unsigned defaultValue = 0) const;
    int64_t Int64Value(int64_t defaultValue = 0) const;
    uint64_t Unsigned64Value(uint64_t defaultValue = 0) const;
    bool BoolValue(bool defaultValue = false) const;
    double DoubleValue(double defaultValue = 0) const;
    float FloatValue(float defaultValue = 0) const;

    /// Converts the value: XML_SUCCESS with *value written, or XML_WRONG_ATTRIBUTE_TYPE with
    /// *value untouched.
    XMLError QueryIntValue(int* value) const;
    XMLError QueryUnsignedValue(unsigned* value) const;
    XMLError QueryInt64Value(int64_t* value) const;
    XMLError QueryUnsigned64Value(uint64_t* value) const;
    XMLError QueryBoolValue(bool* value) const;
    XMLError QueryDoubleValue(double* value) const;
    XMLError QueryFloatValue(float* value) const;

    /// Replaces the value by a copy of the text (never decoded; escaped when printed) or by the
    /// text form of a number or boolean.
    void SetAttribute(const char* value);
    void SetAttribute(int value);
    void SetAttribute(unsigned value);
    void SetAttribute(int64_t value);
    void SetAttribute(uint64_t value);
    void SetAttribute(bool value);
    void SetAttribute(double value);
    void SetAttribute(float value);

  private:
    XMLAttribute() = default;
    ~XMLAttribute() = default;
    XMLAttribute(const XMLAttribute&) = delete;
    XMLAttribute& operator=(const XMLAttribute&) = delete;

    void SetName(const char* name);
    // attribute -> name S? '=' S? quote value quote
    char* ParseDeep(char* p, bool decodeEntities, int* lineCounter);

    mutable StrPair name;
    mutable StrPair value;
    int lineNumber = 0;
    XMLAttribute* nextAttribute = nullptr;
    MemPoolBase* ownerPool = nullptr;
};

// ============================================================================================
// Elements
// ============================================================================================

/// A named node with attributes and children.
class QUILLON_API XMLElement final : public XMLNode {
    friend class XMLDocument;
    friend class XMLNode;

  public:
    XMLElement* ToElement() override { return this; }
    const XMLElement* ToElement() const override { return this; }

    /// The element's name (its value).
    const char* Name() const { return Value(); }
    /// Renames the element (a copy of name, or name itself when borrowed).
    void SetName(const char* name, bool borrowed = false) { SetValue(name, borrowed); }

    /// How the element's tag was closed in the input (TAG_OPEN for elements not parsed).
    TagKind ClosingKind() const { return closingKind; }

    // --- attributes by name -----------------------------------------------------------------

    /// The first attribute, or null; follow NextAttribute() for the others, in document order.
    const XMLAttribute* AttributeList() const { return attributeList; }
    /// The attribute with this exact name, or null.
    const XMLAttribute* FindAttribute(const char* name) const;
    /// The value of the attribute with this name, or null when there is none. With a non-null
    /// value, the attribute's own value only if it equals value, else null.
    const char* Attribute(const char* name, const char* value = nullptr) const;
    /// The attribute with this name, appended (with an empty value) when missing. Never null.
    XMLAttribute* FindOrCreateAttribute(const char* name);
    /// Removes and destroys the attribute with this name, if there is one.
    void DeleteAttribute(const char* name);

    /// XML_SUCCESS with *value written, XML_NO_ATTRIBUTE, or XML_WRONG_ATTRIBUTE_TYPE.
    XMLError QueryIntAttribute(const char* name, int* value) const;
    XMLError QueryUnsignedAttribute(const char* name, unsigned* value) const;
    XMLError QueryInt64Attribute(const char* name, int64_t* value) const;
    XMLError QueryUnsigned64Attribute(const char* name, uint64_t* value) const;
    XMLError QueryBoolAttribute(const char* name, bool* value) const;
    XMLError QueryDoubleAttribute(const char* name, double* value) const;
    XMLError QueryFloatAttribute(const char* name, float* value) const;

    /// The attribute's value converted, or the default when it is missing or does not convert.
    int IntAttribute(const char* name, int defaultValue = 0) const;
    unsigned UnsignedAttribute(const char* name, unsigned defaultValue = 0) const;
    int64_t Int64Attribute(const char* name, int64_t defaultValue = 0) const;
    uint64_t Unsigned64Attribute(const char* name, uint64_t defaultValue = 0) const;
    bool BoolAttribute(const char* name, bool defaultValue = false) const;
    double DoubleAttribute(const char* name, double defaultValue = 0) const;
    float FloatAttribute(const char* name, float defaultValue = 0) const;

    /// Sets the attribute's value, appending the attribute when it is missing.
    void SetAttribute(const char* name, const char* value);
    void SetAttribute(const char* name, int value);
    void SetAttribute(const char* name, unsigned value);
    void SetAttribute(const char* name, int64_t value);
    void SetAttribute(const char* name, uint64_t value);
    void SetAttribute(const char* name, bool value);
    void SetAttribute(const char* name, double value);
    void SetAttribute(const char* name, float value);

    // --- text -------------------------------------------------------------------------------

    /// The text of the first child that is not a comment, if that child is text; else null.
    /// The string belongs to the text node and lives until its value changes or it is deleted.
    const char* GetText() const;
    /// Sets the text of the first child if it is text, else inserts a new first text child.
    void SetText(const char* text);
    void SetText(int value);
    void SetText(unsigned value);
    void SetText(int64_t value);
    void SetText(uint64_t value);
    void SetText(bool value);
    void SetText(double value);
    void SetText(float value);

    /// Converts the first child's text: XML_SUCCESS with *value written, XML_NO_TEXT_NODE when
    /// the first child is not text, or XML_CAN_NOT_CONVERT_TEXT.
    XMLError QueryIntText(int* value) const;
    XMLError QueryUnsignedText(unsigned* value) const;
    XMLError QueryInt64Text(int64_t* value) const;
    XMLError QueryUnsigned64Text(uint64_t* value) const;
    XMLError QueryBoolText(bool* value) const;
    XMLError QueryDoubleText(double* value) const;
    XMLError QueryFloatText(float* value) const;

    /// The first child's text converted, or the default.
    int IntText(int defaultValue = 0) const;
    unsigned UnsignedText(unsigned defaultValue = 0) const;
    int64_t Int64Text(int64_t defaultValue = 0) const;
    uint64_t Unsigned64Text(uint64_t defaultValue = 0) const;
    bool BoolText(bool defaultValue = false) const;
    double DoubleText(double defaultValue = 0) const;
    float FloatText(float defaultValue = 0) const;

    // --- insertion shortcuts: create in this element's document and append -----------------

    /// Each creates a node in this element's own document from a copy of the string and appends
    /// it as the last child; returns the new node.
    XMLElement* InsertNewChildElement(const char* name);
    XMLComment* InsertNewComment(const char* comment);
    XMLText* InsertNewText(const char* text);
    /// Null text gives the default declaration xml version="1.0" encoding="UTF-8".
    XMLDeclaration* InsertNewDeclaration(const char* text = nullptr);
    XMLUnknown* InsertNewUnknown(const char* text);

    XMLNode* ShallowClone(XMLDocument* document) const override;
    bool ShallowEqual(const XMLNode* compare) const override;
    bool Accept(XMLVisitor* visitor) const override;

  private:
    explicit XMLElement(XMLDocument* document) : XMLNode(document) {}
    ~XMLElement() override;
    char* ParseDeep(char* p, StrPair* parentEndTag, int* lineCounter) override;
    // attributes -> (S? attribute)* S? ('>' | '/>')
    char* ParseAttributes(char* p, int* lineCounter);
    XMLAttribute* CreateAttribute();
    static void DeleteAttribute(XMLAttribute* attribute);
    void DeleteAllAttributes();

    TagKind closingKind = TAG_OPEN;
    XMLAttribute* attributeList = nullptr;
};

// ============================================================================================
// The document
// ============================================================================================

/// The root of a tree and the owner of all its memory. Not copyable; use DeepCopy.
class QUILLON_API XMLDocument : public XMLNode {
    friend class XMLNode;
    friend class XMLElement;
    friend class XMLText;
    friend class XMLComment;
    friend class XMLDeclaration;
    friend class XMLUnknown;
    friend struct DocumentProbe;

  public:
    /// processEntities: parsed text and attribute values have references decoded, and printing
    /// escapes markup characters. whitespace: WHITESPACE_KEEP or WHITESPACE_COLLAPSE.
    explicit XMLDocument(bool processEntities = true, Whitespace whitespace = WHITESPACE_KEEP);
    ~XMLDocument() override;
    XMLDocument(const XMLDocument&) = delete;
    XMLDocument& operator=(const XMLDocument&) = delete;

    XMLDocument* ToDocument() override { return this; }
    const XMLDocument* ToDocument() const override { return this; }

    // --- parsing and files --------------------------------------------------------------------

    /// Parses length bytes of text (or, with the default length, the whole NUL-terminated text)
    /// into this document, replacing its content. The text is copied. Returns ErrorCode(); after
    /// a failure the document has no children and the error describes the first fault.
    XMLError Parse(const char* text, size_t length = static_cast<size_t>(-1));
    /// Loads and parses a file, replacing the document's content; the bytes are parsed as they
    /// are stored. Returns ErrorCode(): XML_ERROR_FILE_COULD_NOT_BE_OPENED for a null path (the
    /// tree is then kept), XML_ERROR_FILE_NOT_FOUND when the file cannot be opened, else as
    /// LoadFile(FILE*). After a failed parse the tree holds the top-level nodes completed
    /// before the fault.
    XMLError LoadFile(const char* path);
    /// Loads and parses a seekable stream from its start; the stream is neither closed nor
    /// repositioned afterwards. Returns ErrorCode(): XML_ERROR_EMPTY_DOCUMENT for 0 bytes,
    /// XML_ERROR_FILE_READ_ERROR when reading fails or the length cannot be told (a pipe), or
    /// the result of the parse.
    XMLError LoadFile(FILE* stream);
    /// Prints the document into a file (created or truncated), indented or compact. Returns
    /// ErrorCode(): XML_ERROR_FILE_COULD_NOT_BE_OPENED for a null path or a file that cannot
    /// be created, XML_ERROR_FILE_WRITE_ERROR when writing or closing fails, or XML_SUCCESS
    /// (which clears an earlier error). Errors name the file.
    XMLError SaveFile(const char* path, bool compact = false);
    /// Prints the document into an open stream and flushes it; the stream is not closed.
    /// Returns XML_ERROR_FILE_WRITE_ERROR when the stream reports an error afterwards, else
    /// XML_SUCCESS (which clears an earlier error).
    XMLError SaveFile(FILE* stream, bool compact = false);

    /// Whether references are decoded when parsing and markup escaped when printing.
    bool DecodesEntities() const { return decodeEntities; }
    Whitespace WhitespaceSetting() const { return whitespace; }
    /// Whether the last parse found a UTF-8 byte-order mark; printing writes one when set.
    bool ByteOrderMark() const { return byteOrderMark; }
    void SetByteOrderMark(bool useBOM) { byteOrderMark = useBOM; }

    /// The first top-level element, or null.
    XMLElement* RootElement() { return FirstChildElement(); }
    const XMLElement* RootElement() const { return FirstChildElement(); }

    // --- printing -----------------------------------------------------------------------------

    /// Prints the document through printer, or indented to standard output when it is null.
    void Print(XMLPrinter* printer = nullptr) const;
    bool Accept(XMLVisitor* visitor) const override;

    // --- creating and deleting nodes ----------------------------------------------------------

    /// Create a node owned by this document, not yet in the tree. The string is copied.
    XMLElement* NewElement(const char* name);
    XMLComment* NewComment(const char* comment);
    XMLText* NewText(const char* text);
    /// Null text gives xml version="1.0" encoding="UTF-8".
    XMLDeclaration* NewDeclaration(const char* text = nullptr);
    XMLUnknown* NewUnknown(const char* text);

    /// Destroys a node wherever it is (through its parent when it has one), with its subtree.
    void DeleteNode(XMLNode* node);

    /// Deletes every node (also those never inserted), the error and the parsed text.
    void Clear();

    /// Replaces target's content by a copy of this document's children: target is cleared
    /// first (every pointer into it becomes invalid); its settings and byte-order mark stay.
    /// Nothing happens when target is this document or null.
    void DeepCopy(XMLDocument* target) const;

    // --- errors -------------------------------------------------------------------------------

    bool HasError() const { return errorCode != XML_SUCCESS; }
    XMLError ErrorCode() const { return errorCode; }
    /// The name of the current error code, such as "XML_ERROR_PARSING_ELEMENT".
    const char* ErrorName() const;
    /// The message "Error=NAME ErrorID=N (0xN) Line number=L[: detail]", or "" when none.
    const char* ErrorStr() const;
    /// Writes ErrorStr() and a line feed to standard output.
    void PrintError() const;
    /// The line of the current error (0 when the error has no line).
    int ErrorLine() const { return errorLine; }
    /// Forgets the current error.
    void ClearError();
    /// The name of a code; "XML_ERROR_UNKNOWN" for a value that is not a code.
    static const char* ErrorIDToName(XMLError error);

    XMLNode* ShallowClone(XMLDocument*) const override { return nullptr; }
    bool ShallowEqual(const XMLNode*) const override { return false; }

  private:
    // Parses sourceText, which the caller has set; no clearing before, no cleanup after.
    void Parse();
    // Recognises the markup at p and creates its node; *node is null at the end of the input.
    char* Identify(char* p, XMLNode** node);
    void SetError(XMLError error, int line, const char* format, ...) QUILLON_PRINTF_LIKE(4, 5);
    void PushDepth();
    void PopDepth() { --nestingDepth; }
    // Takes node out of detachedNodes if it is there.
    void MarkInUse(const XMLNode* node);
    // Replaces sourceText by a zeroed buffer for length bytes (plus a NUL and scan slack).
    char* AllocateSourceText(size_t length);
    void ReleaseSourceText();
    void ReleaseAllBlocks();
    template <class NodeType, int POOL_ITEM_SIZE>
    NodeType* CreateUnlinkedNode(MemPoolT<POOL_ITEM_SIZE>& pool);

    bool byteOrderMark = false;
    bool decodeEntities;
    XMLError errorCode = XML_SUCCESS;
    Whitespace whitespace;
    StrPair errorText;
    int errorLine = 0;
    char* sourceText = nullptr;
    int currentLine = 0;
    int nestingDepth = 0;

    GrowArray<XMLNode*, 10> detachedNodes;
    MemPoolT<sizeof(XMLElement)> elementStore;
    MemPoolT<sizeof(XMLAttribute)> attributeStore;
    MemPoolT<sizeof(XMLText)> textStore;
    MemPoolT<sizeof(XMLComment)> miscStore;

    static const char* const errorNames[XML_ERROR_COUNT];
};

// ============================================================================================
// Visitors and printing
// ============================================================================================

/// The traversal interface that every node's Accept calls back. Every operation defaults to
/// returning true (visit everything). VisitEnter returning false skips the node's children
/// (VisitExit is still called); VisitExit or Visit returning false stops the parent before the
/// node's following siblings.
class QUILLON_API XMLVisitor {
  public:
    virtual ~XMLVisitor() = default;

    virtual bool VisitEnter(const XMLDocument& /*document*/) { return true; }
    virtual bool VisitExit(const XMLDocument& /*document*/) { return true; }
    /// firstAttribute is the element's first attribute, or null.
    virtual bool VisitEnter(const XMLElement& /*element*/, const XMLAttribute* /*firstAttribute*/) {
        return true;
    }
    virtual bool VisitExit(const XMLElement& /*element*/) { return true; }
    virtual bool Visit(const XMLDeclaration& /*declaration*/) { return true; }
    virtual bool Visit(const XMLText& /*text*/) { return true; }
    virtual bool Visit(const XMLComment& /*comment*/) { return true; }
    virtual bool Visit(const XMLUnknown& /*unknown*/) { return true; }
};

/// Writes XML text to a memory buffer (no stream) or to an open stream, indented with four
/// spaces per level or compact. As a visitor it prints a tree (XMLDocument::Print); driven
/// directly (OpenElement, PushAttribute, PushText, CloseElement, ...) it writes a document
/// without building one. Every byte passes through the virtual Write and Putc, and indentation
/// through PrintSpace, so a subclass can redirect output or change the layout. Names and texts
/// are written byte for byte (only text and attribute values are escaped); a null string is
/// written as the empty one.
class QUILLON_API XMLPrinter : public XMLVisitor {
  public:
    /// stream: the output, which the printer never opens, flushes or closes; null selects
    /// memory mode. compact: no newlines or indentation. startLevel: added to every indentation.
    explicit XMLPrinter(FILE* stream = nullptr, bool compact = false, int startLevel = 0);
    ~XMLPrinter() override;
    XMLPrinter(const XMLPrinter&) = delete;
    XMLPrinter& operator=(const XMLPrinter&) = delete;

    /// Writes the UTF-8 byte-order mark and/or the declaration <?xml version="1.0"?>.
    void PushHeader(bool writeBOM, bool writeDeclaration);
    /// Starts an element. The name pointer is kept (not copied) until the element is closed.
    void OpenElement(const char* name, bool compactMode = false);
    /// Adds an attribute to the element just opened; the value is escaped.
    void PushAttribute(const char* name, const char* value);
    void PushAttribute(const char* name, int value);
    void PushAttribute(const char* name, unsigned value);
    void PushAttribute(const char* name, int64_t value);
    void PushAttribute(const char* name, uint64_t value);
    void PushAttribute(const char* name, bool value);
    void PushAttribute(const char* name, double value);
    /// Closes the innermost open element ("/>" when it got no content); with none open it
    /// writes nothing.
    virtual void CloseElement(bool compactMode = false);
    /// Writes text (escaped), or a CDATA section written unchanged.
    void PushText(const char* text, bool cdata = false);
    void PushText(int64_t value);
    void PushText(uint64_t value);
    void PushText(int value);
    void PushText(unsigned value);
    void PushText(bool value);
    void PushText(float value);
    void PushText(double value);
    /// Writes <!--comment-->, <?value?> or <!value>, unchanged.
    void PushComment(const char* comment);
    void PushDeclaration(const char* value);
    void PushUnknown(const char* value);

    bool VisitEnter(const XMLDocument& document) override;
    bool VisitExit(const XMLDocument& document) override;
    bool VisitEnter(const XMLElement& element, const XMLAttribute* firstAttribute) override;
    bool VisitExit(const XMLElement& element) override;
    bool Visit(const XMLText& text) override;
    bool Visit(const XMLComment& comment) override;
    bool Visit(const XMLDeclaration& declaration) override;
    bool Visit(const XMLUnknown& unknown) override;

    /// Formatted output with printf conventions, for text of the caller's own.
    virtual void Print(const char* format, ...) QUILLON_PRINTF_LIKE(2, 3);

    /// The text written so far in memory mode (NUL-terminated; "" in stream mode). Valid until
    /// the next output or the printer's destruction.
    const char* OutputText() const { return output.Data(); }
    /// The size of OutputText() including its NUL (1 when nothing was written to memory).
    int OutputSize() const { return output.Count(); }
    /// Empties the memory output. When no element is open, the printer also starts afresh as
    /// for a new document: its next node gets no newline before it.
    void ResetOutput();

  protected:
    /// Whether an element's children and end tag are printed compact; default: the printer's
    /// own setting.
    virtual bool CompactMode(const XMLElement& element);
    /// Writes the indentation for levels levels (four spaces each).
    virtual void PrintSpace(int levels);
    /// Writes size bytes (not NUL-terminated, may hold NULs).
    virtual void Write(const char* data, size_t size);
    /// Writes one byte.
    virtual void Putc(char ch);

    /// Writes text escaped for element text (textContent) or for an attribute value.
    void PrintString(const char* text, bool textContent);
    /// Writes the pending '>' of a start tag, if any.
    void SealElementIfJustOpened();
    /// Writes what must precede a new node: the pending '>', then newline and indentation.
    void PrepareForNewNode(bool compactMode);

  private:
    void AppendToMemory(const char* data, size_t size);

    bool startTagOpen = false;
    GrowArray<const char*, 10> openElements;
    bool firstNode = true;
    FILE* stream;
    int level;
    int textLevel = -1;
    bool escapeEntities = true;
    bool compact;
    bool attributeEscapes[64];
    bool textEscapes[64];
    GrowArray<char, 20> output;
};

}  // namespace quillon

#endif  // QUILLON_H
