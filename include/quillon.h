/// @file quillon.h
/// quillon: a small, fast XML library; this header is its whole interface.
///
/// A program reads XML text into an in-memory tree (XMLDocument), walks, queries and edits it,
/// and writes it back out through XMLPrinter, indented or compact, to memory, a FILE* or a file.
/// The same printer can be driven element by element without a tree. docs/guide.md shows how.
///
/// Ownership in one paragraph: the XMLDocument owns every node and attribute it creates. Callers
/// never allocate or free nodes; they ask the document for one (NewElement, NewText, ...), link it
/// in with an insert operation, and delete it through its parent or the document. Every pointer the
/// library returns is borrowed: it stays valid until its object is deleted or the document is
/// cleared, reparsed or destroyed. Nodes created and never inserted are freed with the document.
///
/// Failures are reported by XMLError codes, never by exceptions; the only exception that can
/// leave the library is std::bad_alloc when memory runs out. An editing operation that runs out
/// of memory leaves the document as it was; a Parse that does leaves it empty.
///
/// Threads: const is shared, non-const is exclusive. Any number of threads may call const
/// operations on one document and its nodes at once while no thread changes it; parsed text is
/// still decoded in place on its first read, but by one reader only, the others waiting for it,
/// and reading decoded text takes no lock. A change (any non-const operation, and ShallowClone or
/// DeepClone with a null document, which make the copy in the node's own document) needs the
/// document to itself. A printer belongs to one thread at a time. Different documents may be
/// used on different threads. The only process-wide state is the pair of boolean texts
/// (XMLUtil::SetBoolSerialization).
#ifndef QUILLON_H
#define QUILLON_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <list>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

/// Marks the library's exported classes. Code that links the static library defines
/// QUILLON_STATIC (the CMake target and quillon.pc do so); nothing else needs to be set.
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

/// Lets the compiler check the arguments of printf-like members against their format.
#if defined(__GNUC__) || defined(__clang__)
#define QUILLON_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUILLON_PRINTF_LIKE(fmt, args)
#endif

/// Everything the library offers.
namespace quillon {

class XMLAttribute;
class XMLComment;
namespace detail {
struct Doctype;
struct SpanAccess;
}  // namespace detail
class XMLDeclaration;
class XMLDocument;
class XMLElement;
class XMLNode;
class XMLParentNode;
class XMLPrinter;
class XMLText;
class XMLUnknown;
class XMLVisitor;

// ============================================================================================
// Result codes and settings
// ============================================================================================

/// The result of every operation that can fail. XMLDocument::ErrorIDToName gives each code's
/// name, such as "XML_ERROR_PARSING_ELEMENT". XML_NO_ATTRIBUTE, XML_WRONG_ATTRIBUTE_TYPE,
/// XML_CAN_NOT_CONVERT_TEXT and XML_NO_TEXT_NODE are only returned to the caller; all other
/// failures are also recorded as the document's error (XMLDocument::ErrorCode, ErrorStr).
enum XMLError : int {
    /// No error.
    XML_SUCCESS = 0,
    /// No attribute of that name.
    XML_NO_ATTRIBUTE,
    /// The attribute's value does not convert.
    XML_WRONG_ATTRIBUTE_TYPE,
    /// The file cannot be opened for reading.
    XML_ERROR_FILE_NOT_FOUND,
    /// No file name, or the file cannot be opened for writing.
    XML_ERROR_FILE_COULD_NOT_BE_OPENED,
    /// Reading the file failed, or its length is unknown (a pipe).
    XML_ERROR_FILE_READ_ERROR,
    /// A start tag is not properly ended.
    XML_ERROR_PARSING_ELEMENT,
    /// An attribute is malformed or its name is repeated.
    XML_ERROR_PARSING_ATTRIBUTE,
    /// Text runs to the end of the input, as text after the last element does.
    XML_ERROR_PARSING_TEXT,
    /// A CDATA section has no `]]>`.
    XML_ERROR_PARSING_CDATA,
    /// A comment has no `-->`.
    XML_ERROR_PARSING_COMMENT,
    /// `<?` markup has no `?>`, or an XML declaration follows other nodes than declarations, or
    /// stands inside an element.
    XML_ERROR_PARSING_DECLARATION,
    /// Markup beginning with `<!` (a DOCTYPE) has no end.
    XML_ERROR_PARSING_UNKNOWN,
    /// Nothing but white space (and a byte-order mark), or an empty file.
    XML_ERROR_EMPTY_DOCUMENT,
    /// An end tag is missing, has another name, or is stray.
    XML_ERROR_MISMATCHED_ELEMENT,
    /// Any other malformed markup, such as `<` without a name.
    XML_ERROR_PARSING,
    /// The element's text does not convert.
    XML_CAN_NOT_CONVERT_TEXT,
    /// The element's first child is not text.
    XML_NO_TEXT_NODE,
    /// Elements nest too deeply for XMLDocument::NestingLimit(): by default 99 levels at most,
    /// and an element on level 99 must be an empty-element tag.
    XML_ELEMENT_DEPTH_EXCEEDED,
    /// Writing, flushing or closing the output failed.
    XML_ERROR_FILE_WRITE_ERROR,
    /// The text cannot be read or written in its encoding: an unknown or unsupported encoding
    /// name, bytes that are not valid in the encoding (an unpaired surrogate, a truncated
    /// sequence, a byte the encoding does not map), or, when saving, a character the target
    /// encoding lacks where no character reference can stand.
    XML_ERROR_ENCODING,
    /// An entity reference cannot be expanded: it refers to itself, nests more than 40 deep,
    /// makes the expanded text pass its size limit, or (in strict mode) names an entity that is
    /// undeclared, unparsed, or whose text is not well-formed where it is used.
    XML_ERROR_ENTITY,
    /// Strict mode: a byte sequence that is not UTF-8, or a character that XML does not allow.
    XML_ERROR_CHARACTER,
    /// Strict mode: the DOCTYPE declaration or its internal subset is malformed, or stands
    /// elsewhere than once before the root element. (The lenient parser reads what it can of a
    /// malformed subset and keeps the declarations before the fault.)
    XML_ERROR_DOCTYPE,

    /// Number of codes; not a code itself.
    XML_ERROR_COUNT
};

/// How a document treats white space in parsed text. In the first two modes white space between
/// markup that contains nothing else becomes a text node only inside xml:space="preserve";
/// WHITESPACE_PRESERVE keeps it inside every element. White space between top-level nodes is
/// never a node. Inside xml:space="preserve" (up to xml:space="default") nothing is collapsed.
/// CDATA sections, comments and attribute values are never collapsed. Any other value acts as
/// WHITESPACE_KEEP.
enum Whitespace : int {
    /// Text keeps its white space (line ends still become LF).
    WHITESPACE_KEEP = 0,
    /// Leading and trailing white space of a text is dropped, and every inner run becomes one
    /// space.
    WHITESPACE_COLLAPSE = 1,
    /// As WHITESPACE_KEEP, and white space between markup becomes a text node too: for mixed
    /// content (XHTML, DocBook), where the spaces between inline elements are content.
    WHITESPACE_PRESERVE = 2
};

/// How an element's tag was closed in the parsed input (XMLElement::ClosingKind).
enum TagKind {
    /// A start tag, closed later by an end tag; also every element that was made rather than
    /// parsed.
    TAG_OPEN = 0,
    /// An empty-element tag, `<a/>`.
    TAG_SELF_CLOSED = 1,
    /// An end tag; never seen in a finished tree.
    TAG_END = 2
};

/// The kind of a node (XMLNode::Type()), one per node class.
enum NodeType : int {
    /// An XMLDocument.
    NODE_DOCUMENT = 1,
    /// An XMLElement.
    NODE_ELEMENT = 2,
    /// An XMLText, plain or CDATA (XMLText::IsCDataSection).
    NODE_TEXT = 3,
    /// An XMLComment.
    NODE_COMMENT = 4,
    /// An XMLDeclaration.
    NODE_DECLARATION = 5,
    /// An XMLUnknown.
    NODE_UNKNOWN = 6
};

/// Helpers of the public templates; not for callers.
namespace detail {
/// The one of long and long long that int64_t is not, and its unsigned partner: the typed
/// setters take both, so that 5L and 5LL each pick one overload on every platform.
using OtherInt64 = std::conditional_t<std::is_same<int64_t, long long>::value, long, long long>;
/// See OtherInt64.
using OtherUint64 = std::conditional_t<std::is_same<uint64_t, unsigned long long>::value,
                                       unsigned long, unsigned long long>;
/// Enables the query overloads for OtherInt64 and OtherUint64 where they are 64 bits wide (on
/// LP64 systems, long long; on others long is 32 bits and takes the int queries' place).
///@{
template <class T>
using IfOtherInt64 =
    std::enable_if_t<std::is_same<T, OtherInt64>::value && sizeof(T) == sizeof(int64_t), int>;
template <class T>
using IfOtherUint64 =
    std::enable_if_t<std::is_same<T, OtherUint64>::value && sizeof(T) == sizeof(uint64_t), int>;
///@}
/// Steps a range's iterator to the next item: the next sibling element of that name, the next
/// sibling node, or the next attribute.
///@{
inline XMLElement* StepToNext(XMLElement* item, std::string_view name);
inline const XMLElement* StepToNext(const XMLElement* item, std::string_view name);
inline XMLNode* StepToNext(XMLNode* item, std::string_view name);
inline const XMLNode* StepToNext(const XMLNode* item, std::string_view name);
inline XMLAttribute* StepToNext(XMLAttribute* item, std::string_view name);
inline const XMLAttribute* StepToNext(const XMLAttribute* item, std::string_view name);
///@}
}  // namespace detail

/// A forward iterator over the items of an XMLRange: it gives each item by reference and moves
/// along sibling (or attribute) links, so the tree may change during the walk as long as the
/// item the iterator stands on is not deleted or moved.
template <class T>
class XMLIterator {
  public:
    /// The standard iterator traits.
    ///@{
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;
    ///@}

    /// The end of every range.
    XMLIterator() = default;
    /// Stands on item (null: the end); name picks the elements to step to (null data: all).
    XMLIterator(T* at, std::string_view match) : item(at), name(match) {}

    /// The item the iterator stands on.
    T& operator*() const { return *item; }
    /// The item the iterator stands on.
    T* operator->() const { return item; }
    /// Moves to the next item.
    XMLIterator& operator++() {
        item = detail::StepToNext(item, name);
        return *this;
    }
    /// Moves to the next item and returns where the iterator stood.
    XMLIterator operator++(int) {
        XMLIterator was = *this;
        ++*this;
        return was;
    }
    /// Iterators are equal when they stand on the same item (or are both at the end).
    ///@{
    friend bool operator==(const XMLIterator& a, const XMLIterator& b) { return a.item == b.item; }
    friend bool operator!=(const XMLIterator& a, const XMLIterator& b) { return a.item != b.item; }
    ///@}

  private:
    T* item = nullptr;
    std::string_view name;
};

/// The items of one walk, for range-for: child elements (XMLNode::ChildElements), child nodes
/// (XMLNode::ChildNodes) or attributes (XMLElement::Attributes). A range holds only its first
/// item and the name; it is cheap to copy and is read afresh by each begin().
template <class T>
class XMLRange {
  public:
    /// The items from first on; name as for XMLIterator.
    XMLRange(T* start, std::string_view match) : first(start), name(match) {}
    /// The first item.
    XMLIterator<T> begin() const { return XMLIterator<T>(first, name); }
    /// Past the last item.
    XMLIterator<T> end() const { return XMLIterator<T>(); }

  private:
    T* first;
    std::string_view name;
};

// ============================================================================================
// Storage helpers (used inside the document and printer; not needed by most callers)
// ============================================================================================

/// A growable array of trivially copyable T with an in-object store of N entries, used by the
/// document and the printer. Grows to twice what is needed and never shrinks. A request past
/// what a signed 32-bit count can hold throws std::bad_alloc before anything changes. Indexes
/// must be below Count(); pointers into the array are invalidated by any growth.
template <class T, int N>
class GrowArray {
    static_assert(std::is_trivially_copyable<T>::value, "entries are moved as bytes");

  public:
    /// An empty array that uses its in-object store.
    GrowArray() : items(inlineItems), capacity(N), count(0) {}
    /// Releases the heap store, if the array grew into one.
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
    /// Exchanges the entries (and heap stores) of two arrays; allocates nothing.
    void Swap(GrowArray& other) {
        GrowArray held;
        held.TakeFrom(*this);
        TakeFrom(other);
        other.TakeFrom(held);
    }

    /// The entry at index i (below Count()).
    ///@{
    T& At(int i) { return items[i]; }
    const T& At(int i) const { return items[i]; }
    T& operator[](int i) { return items[i]; }
    const T& operator[](int i) const { return items[i]; }
    ///@}
    /// The first entry; valid until the array grows.
    ///@{
    T* Data() { return items; }
    const T* Data() const { return items; }
    ///@}
    /// The number of entries.
    int Count() const { return count; }
    /// The number of entries the current store holds before it must grow.
    int Capacity() const { return capacity; }
    /// True when the array holds no entry.
    bool IsEmpty() const { return count == 0; }

  private:
    // Takes other's entries and store over, leaving it empty on its in-object store; this
    // array's own entries are dropped.
    void TakeFrom(GrowArray& other) {
        if (items != inlineItems) delete[] items;
        if (other.items == other.inlineItems) {
            items = inlineItems;
            capacity = N;
            if (other.count > 0)
                std::memcpy(inlineItems, other.inlineItems,
                            sizeof(T) * static_cast<size_t>(other.count));
        } else {
            items = other.items;
            capacity = other.capacity;
        }
        count = other.count;
        other.items = other.inlineItems;
        other.capacity = N;
        other.count = 0;
    }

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

/// The interface through which nodes and attributes give their memory back to the document's
/// pools. Callers never use it: the document creates and destroys every node.
class QUILLON_API MemPoolBase {
  public:
    /// An empty pool.
    MemPoolBase() = default;
    /// Pools may be destroyed through this interface.
    virtual ~MemPoolBase();
    MemPoolBase(const MemPoolBase&) = delete;
    MemPoolBase& operator=(const MemPoolBase&) = delete;

    /// The size in bytes of every item.
    virtual int ItemSize() const = 0;
    /// Hands out one uninitialised item; throws std::bad_alloc when no memory is left.
    virtual void* Alloc() = 0;
    /// Takes an item back (null is ignored); it is the next one handed out.
    virtual void Free(void* item) = 0;
    /// Counts one handed-out item as owned by a tree or an element from now on.
    virtual void SetTracked() = 0;
};

namespace detail {
/// Pool blocks are 4096 bytes, aligned to 4096, and open with a header that names the pool's
/// owner; so any item finds its owner from its own address.
struct PoolBlockHeader {
    /// The size and alignment of a block.
    static constexpr size_t kBlockBytes = 4096;
    /// The bytes a block's header takes before its items.
    static constexpr size_t kHeaderBytes = 16;
    /// What the pool was made for: the document that owns the items.
    void* owner;

    /// The owner of the pool that handed out item.
    static void* OwnerOf(const void* item) {
        const uintptr_t block = reinterpret_cast<uintptr_t>(item) & ~uintptr_t(kBlockBytes - 1);
        return reinterpret_cast<const PoolBlockHeader*>(block)->owner;
    }
};
}  // namespace detail

/// A pool of fixed-size items carved from 4096-byte blocks, with a last-in first-out free list.
/// Items are handed out from the free list first, then carved from the blocks in order. Blocks
/// are allocated in slabs of growing size (1, 2, 4, 8, then 16 blocks; after a seeded block 2, 4,
/// 8, then 16); they are freed only by
/// ReleaseBlocks() or the destructor, and Reset() takes every item back at once. The counters
/// serve tests and diagnostics; the library does not read them.
template <int ITEM_SIZE>
class MemPoolT final : public MemPoolBase {
  public:
    /// The size of one block of items.
    static constexpr int kBlockBytes = static_cast<int>(detail::PoolBlockHeader::kBlockBytes);
    /// How many items one block holds, after the block's header.
    static constexpr int kItemsPerBlock = static_cast<int>(detail::PoolBlockHeader::kBlockBytes -
                                                           detail::PoolBlockHeader::kHeaderBytes) /
                                          ITEM_SIZE;

    /// An empty pool; the first Alloc() allocates its first slab. owner is what
    /// detail::PoolBlockHeader::OwnerOf reports for this pool's items.
    explicit MemPoolT(void* owner = nullptr) : poolOwner(owner) {}
    /// Frees every block, as ReleaseBlocks() does.
    ~MemPoolT() override { ReleaseBlocks(); }

    /// ITEM_SIZE.
    int ItemSize() const override { return ITEM_SIZE; }

    /// The most recently freed item, or the next one never handed out.
    void* Alloc() override {
        Item* item = freeList;
        if (item) {
            freeList = item->next;
        } else {
            item = Carve();
        }
        ++totalAllocations;
        ++untrackedItems;
        return item;
    }

    /// Puts the item at the head of the free list; null is ignored.
    void Free(void* mem) override {
        if (!mem) return;
        // The live count only falls here, so the highest count so far is the highest seen just
        // before a free, or the current one: allocation need not track it.
        const unsigned live = totalAllocations - freedItems;
        if (live > peakBeforeFree) peakBeforeFree = live;
        ++freedItems;
        Item* item = static_cast<Item*>(mem);
        item->next = freeList;
        freeList = item;
    }

    /// Lowers UntrackedItems() by one.
    void SetTracked() override { --untrackedItems; }

    /// Alloc and SetTracked in one: an item that is in use from the start.
    void* AllocTracked() {
        Item* item = freeList;
        if (item) {
            freeList = item->next;
        } else {
            item = Carve();
        }
        ++totalAllocations;
        return item;
    }

    /// Takes every item back at once and keeps the blocks for reuse. Items still handed out
    /// are forgotten, without their destructors.
    void Reset() {
        freeList = nullptr;
        carveBlock = 0;
        carveNext = nullptr;
        carveEnd = nullptr;
        totalAllocations = 0;
        freedItems = 0;
        peakBeforeFree = 0;
        untrackedItems = 0;
    }

    /// Gives the pool a first block that the caller owns: a 4096-byte region aligned to 4096,
    /// carved before any slab is allocated (and again after ReleaseBlocks()). The caller frees
    /// it, after the pool has released or forgotten its items.
    void SeedBlock(void* memory) {
        seededBlock = static_cast<Block*>(memory);
        seededBlock->header.owner = poolOwner;
    }

    /// Frees every block; items still handed out go with them, without their destructors.
    void ReleaseBlocks() {
        while (!slabs.IsEmpty()) {
            ::operator delete(slabs.RemoveLast(),
                              std::align_val_t(detail::PoolBlockHeader::kBlockBytes));
        }
        blocks.Clear();
        Reset();
    }

    /// Exchanges all blocks and items with other; each pool keeps its owner, and every block's
    /// header is made to name its new pool's owner. Allocates nothing.
    void Swap(MemPoolT& other) {
        std::swap(seededBlock, other.seededBlock);
        slabs.Swap(other.slabs);
        blocks.Swap(other.blocks);
        std::swap(freeList, other.freeList);
        std::swap(carveBlock, other.carveBlock);
        std::swap(carveNext, other.carveNext);
        std::swap(carveEnd, other.carveEnd);
        std::swap(totalAllocations, other.totalAllocations);
        std::swap(freedItems, other.freedItems);
        std::swap(peakBeforeFree, other.peakBeforeFree);
        std::swap(untrackedItems, other.untrackedItems);
        RepointBlocks();
        other.RepointBlocks();
    }

    /// Items handed out and not freed.
    int LiveItems() const { return static_cast<int>(totalAllocations - freedItems); }
    /// Items handed out since the pool was created, last Reset() or its blocks released.
    int TotalAllocations() const { return static_cast<int>(totalAllocations); }
    /// The highest LiveItems() since then.
    int PeakLiveItems() const {
        const unsigned live = totalAllocations - freedItems;
        return static_cast<int>(live > peakBeforeFree ? live : peakBeforeFree);
    }
    /// Items handed out and not yet counted as owned by a tree (SetTracked()).
    int UntrackedItems() const { return untrackedItems; }
    /// Blocks that items have been carved from (more may be allocated ahead in a slab).
    int BlockCount() const { return carveBlock; }

  private:
    // 64 KiB: below the C library's usual threshold for mapping an allocation on its own, so
    // slabs come from (and go back to) the heap instead of costing fresh pages each time.
    static constexpr int kMaxSlabBlocks = 16;

    union Item {
        Item* next;
        alignas(alignof(void*)) char storage[ITEM_SIZE];
    };
    struct Block {
        detail::PoolBlockHeader header;
        char padding[detail::PoolBlockHeader::kHeaderBytes - sizeof(detail::PoolBlockHeader)];
        Item items[kItemsPerBlock];
    };
    static_assert(sizeof(Block) <= detail::PoolBlockHeader::kBlockBytes, "a block holds its items");

    void RepointBlocks() {
        if (seededBlock) seededBlock->header.owner = poolOwner;
        for (int i = 0; i < blocks.Count(); ++i)
            blocks[i]->header.owner = poolOwner;
    }

    // The next item never handed out: a bump of the pointer into the block being carved.
    Item* Carve() {
        if (carveNext == carveEnd) EnterNextBlock();
        return carveNext++;
    }

    // Starts carving the next block: the seeded one first, then from a new slab when every
    // block is in use.
    void EnterNextBlock() {
        if (carveBlock == blocks.Count()) {
            if (seededBlock && blocks.IsEmpty()) {
                blocks.Append(seededBlock);
            } else {
                AddSlab();
            }
        }
        Block* block = blocks[carveBlock++];
        carveNext = block->items;
        carveEnd = block->items + kItemsPerBlock;
    }

    void AddSlab() {
        // Each slab doubles the blocks the pool holds, a seeded block counting as the first.
        const int step = slabs.Count() + (seededBlock ? 1 : 0);
        const int count = step < 4 ? 1 << step : kMaxSlabBlocks;
        const size_t bytes = static_cast<size_t>(count) * detail::PoolBlockHeader::kBlockBytes;
        char* slab = static_cast<char*>(
            ::operator new(bytes, std::align_val_t(detail::PoolBlockHeader::kBlockBytes)));
        try {
            slabs.Append(slab);
            Block** added = blocks.AppendMany(count);
            for (int i = 0; i < count; ++i) {
                Block* block =
                    reinterpret_cast<Block*>(slab + i * detail::PoolBlockHeader::kBlockBytes);
                block->header.owner = poolOwner;
                added[i] = block;
            }
        } catch (...) {
            if (!slabs.IsEmpty() && slabs[slabs.Count() - 1] == slab) slabs.RemoveLast();
            ::operator delete(slab, std::align_val_t(detail::PoolBlockHeader::kBlockBytes));
            throw;
        }
    }

    void* poolOwner;
    Block* seededBlock = nullptr;
    GrowArray<char*, 10> slabs;
    GrowArray<Block*, 10> blocks;
    Item* freeList = nullptr;
    int carveBlock = 0;  // blocks entered so far
    Item* carveNext = nullptr;
    Item* carveEnd = nullptr;
    // Counted without sign, so that the live count (their difference) stays right when they wrap.
    unsigned totalAllocations = 0;
    unsigned freedItems = 0;
    unsigned peakBeforeFree = 0;  // the highest live count seen just before a free
    int untrackedItems = 0;
};

/// A text span: a name or a piece of text, and how it is to be decoded. A parsed span points
/// at NUL-terminated raw bytes in the document's own copy of the input and is decoded in place on
/// its first read (GetStr); a span set through the interface holds a private heap copy that is
/// never decoded. Internal to the library; callers see spans only as the strings that Value(),
/// Name() and the like return. The setters that point a span into the parse buffer are the
/// library's own; a span made elsewhere holds owned copies only (SetStr, SetCopy).
///
/// Beside its own flags the span keeps 16 bits for the object that holds it, which stores small
/// fields of its own there. The span is packed to 12 bytes so that nodes and attributes stay
/// small.
///
/// Reading is safe from any number of threads while no thread changes the span. Readers reach
/// the span's own flags only through atomic operations: the first reader of a pending span
/// claims it and decodes it in place, the others wait until it publishes the decoded text, and
/// a decoded span costs one acquire load per read, with no lock. The span's owner, which no
/// reader runs beside, sets the flags with plain stores, so building a span costs what it did.
/// Decoding never touches the holder's bits, so reading them needs nothing special.
#pragma pack(push, 4)
class QUILLON_API StrPair {
  public:
    /// The span's flags: how a pending span is decoded, and whether it owns its text.
    enum : unsigned {
        DECODE_ENTITIES = 0x01,     ///< Replace entity and character references on first read.
        NORMALIZE_NEWLINES = 0x02,  ///< Turn CR LF and a lone CR into one LF each.
        COLLAPSE_SPACES = 0x04,     ///< Trim and fold white space runs into one space.
        /// The document declares entities of its own: where the decoded text holds more
        /// references to other entities than were kept (an escaped ampersand before a name gave
        /// one), none is marked kept, since printing the look-alike as it stands would make it
        /// a reference to the declared entity. Everything is then escaped, and the text reads
        /// back the same.
        DECLARED_ENTITIES = 0x08,
        DECODE_PENDING = 0x100,  ///< Still raw in the parse buffer; the first read decodes.
        OWNS_BUFFER = 0x200,     ///< text is a heap copy that the span releases.
        DECODE_CLAIMED = 0x400,  ///< A reader is decoding the pending span right now.
        /// The decoded text holds references that were kept as written (an entity the parser
        /// did not expand): each '&' that begins `name;` is printed as it stands. Set by the
        /// first read of a pending span, or by the parser and copies for a decoded one.
        KEPT_REFERENCES = 0x800,
        /// The text is its own markup, parsed with entity processing off: printed unescaped.
        AS_WRITTEN = 0x1000,
        KEPT_MARKS = KEPT_REFERENCES | AS_WRITTEN  ///< The marks that travel with copies.
    };

    /// An empty span: GetStr() gives null.
    StrPair() = default;
    /// Releases an owned copy.
    ~StrPair() { Reset(); }
    StrPair(const StrPair&) = delete;
    StrPair& operator=(const StrPair&) = delete;

    /// Releases an owned copy and empties the span; the holder's bits stay.
    void Reset() {
        if (flags & OWNS_BUFFER) delete[] text;
        flags = 0;
        text = nullptr;
    }
    /// Moves this span into other (releasing what other owned) and empties this one. The
    /// holders' bits of both stay where they are.
    void TransferTo(StrPair* other);
    /// Replaces the span by an owned copy of str (not null; it may point into this span's own
    /// text), never decoded. Of extraFlags only the KEPT_MARKS bits are kept, with OWNS_BUFFER
    /// added: the library passes 0 for text set through the interface, and KEPT_MARKS bits for
    /// copies of parsed text. Decoding bits are dropped, since a heap copy has no scan slack
    /// for the decoder's wide loads.
    void SetStr(const char* str, int extraFlags = 0);
    /// Replaces the span by an owned copy of the bytes of str up to its first NUL, never
    /// decoded; str may point into this span's own text.
    void SetCopy(std::string_view str);

    /// The text, decoded once in place if pending; null for a span that was never set. Safe to
    /// call from several threads at once: the acquire load makes the bytes that the decoding
    /// reader wrote visible to this one.
    char* GetStr() { return (LoadFlags() & DECODE_PENDING) ? DecodeOnce() : text; }
    /// True when GetStr() gives null or an empty text. A pending span is decoded first, as
    /// GetStr() decodes it: its raw bytes may be rewritten by a reader at that moment, and
    /// folding white space can empty a text that was not empty. Safe beside other readers.
    bool IsEmpty() const {
        const char* str =
            (LoadFlags() & DECODE_PENDING) ? const_cast<StrPair*>(this)->DecodeOnce() : text;
        return !str || !*str;
    }
    /// The text as it stands, without decoding.
    const char* Raw() const { return text; }
    /// The span's own flags (DECODE_ENTITIES, ..., OWNS_BUFFER).
    unsigned Flags() const { return LoadFlags(); }
    /// The KEPT_MARKS bits: how the printer writes the text back.
    unsigned KeptMarks() const { return LoadFlags() & KEPT_MARKS; }
    /// Adds KEPT_MARKS bits to a span that no reader shares yet (the owner's store).
    void AddKeptMarks(unsigned marks) { SetFlags(LoadFlags() | (marks & KEPT_MARKS)); }

    /// The holder's 16 bits.
    unsigned HolderBits() const { return holderBits; }
    /// Sets the holder's bits in mask to those of bits.
    void SetHolderBits(unsigned mask, unsigned bits) {
        holderBits = static_cast<uint16_t>((holderBits & ~mask) | (bits & mask));
    }

  private:
    friend class XMLNode;
    friend class XMLAttribute;
    friend class XMLDocument;
    friend struct detail::SpanAccess;

    // Replaces the span by str itself, neither copied nor ever released: whoever gives it
    // keeps it alive and unchanged as long as the span uses it. Readers take it as it stands.
    void SetBorrowed(const char* str) {
        Reset();
        text = const_cast<char*>(str);
    }
    // The same with KEPT_MARKS bits, for parsed text in the parse buffer that needs no
    // decoding.
    void SetBorrowed(const char* str, unsigned marks) {
        SetBorrowed(str);
        SetFlags(marks & KEPT_MARKS);
    }
    // Makes the span the NUL-terminated raw text at start, to be decoded on first read with
    // decodeFlags. The decoding loads 16 bytes at a time past the NUL, so start must lie in
    // a buffer that ends in the parse buffer's zeroed scan slack; a heap string does not.
    void SetPending(char* start, unsigned decodeFlags) {
        Reset();
        text = start;
        SetFlags(decodeFlags | DECODE_PENDING);
    }

    // The flags as a reader sees them: after the decoding reader's release store, with the
    // bytes it wrote.
    uint16_t LoadFlags() const { return __atomic_load_n(&flags, __ATOMIC_ACQUIRE); }
    // Set by the span's owner, which no reader runs beside.
    void SetFlags(unsigned spanFlags) { flags = static_cast<uint16_t>(spanFlags); }
    char* DecodeOnce();
    unsigned Decode(unsigned decoding);
    void CollapseWhitespace();

    char* text = nullptr;
    uint16_t flags = 0;  // read and written atomically while readers may share the span
    uint16_t holderBits = 0;
};
#pragma pack(pop)

// ============================================================================================
// Utilities: character rules and the text forms of numbers and booleans
// ============================================================================================

/// Static operations only: the character rules of names and white space, and the text forms of
/// numbers and booleans that every typed operation of the library reads and writes. The
/// character rules are fixed ASCII rules; the number forms are those of the C library's
/// printf/scanf in the "C" locale, whatever locale the process has set. Nothing here allocates,
/// and every operation but SetBoolSerialization may run on any number of threads at once.
class QUILLON_API XMLUtil {
  public:
    XMLUtil() = delete;

    /// True for space, tab, LF, vertical tab, form feed and CR; never for a byte of 0x80 or above.
    static bool IsBlank(unsigned char ch);
    /// True for a byte that can start a name: 0x80 or above, an ASCII letter, '_' or ':'.
    static bool IsNameStart(unsigned char ch);
    /// True for a byte that can continue a name: a name-start byte, a decimal digit, '-' or '.'.
    static bool IsNamePart(unsigned char ch);
    /// Skips IsBlank bytes from p (a NUL-terminated text) and returns the first other position;
    /// adds the LFs passed to *lineCounter when lineCounter is not null.
    ///@{
    static char* SkipBlanks(char* p, int* lineCounter);
    static const char* SkipBlanks(const char* p, int* lineCounter);
    ///@}
    /// The library's one equality for names and values: the same pointer, or the same bytes up
    /// to the NUL. Case-sensitive, nothing trimmed, no namespace handling. Both texts must be
    /// non-null unless they are the same pointer.
    static bool SameText(const char* a, const char* b);
    /// Sets *hasBOM to whether the NUL-terminated text p starts with the UTF-8 byte-order mark
    /// (EF BB BF); returns the position after the mark, or p.
    static const char* ReadBOM(const char* p, bool* hasBOM);
    /// Decodes the numeric character reference at p, which points at '&' (`&#65;` or
    /// `&#x41;`; only a lower-case x selects hexadecimal), into UTF-8 bytes in value (room for
    /// 4 needed, no NUL written) and sets *length to their number. Returns the position after
    /// the ';'. Returns p + 1 with *length 0 when no '#' follows the '&' or the text ends after
    /// `&#`. Returns null when the reference is malformed: no digits, a bad digit, no ';', or
    /// a value that is 0, a surrogate (D800 to DFFF) or above 10FFFF.
    static const char* GetCharacterRef(const char* p, char* value, int* length);
    /// Encodes a code point as UTF-8 into output (room for 4 bytes, no NUL written) and sets
    /// *length to the number of bytes; writes nothing and sets *length to 0 from 0x200000 on.
    static void ConvertUTF32ToUTF8(unsigned long codePoint, char* output, int* length);

    /// Writes a value's text into buffer, cut as snprintf cuts it: at most bufferSize - 1
    /// characters and a NUL; nothing when bufferSize is 0 or less. The forms: int "%d",
    /// unsigned "%u", int64_t "%lld", uint64_t "%llu", double "%.17g" (reads back exactly),
    /// float "%.8g" of the value, or "%.9g" when 8 digits would not read back as the same float,
    /// bool the installed true or false text (SetBoolSerialization). 200 characters hold any
    /// number.
    ///@{
    static void ToStr(int v, char* buffer, int bufferSize);
    static void ToStr(unsigned v, char* buffer, int bufferSize);
    static void ToStr(bool v, char* buffer, int bufferSize);
    static void ToStr(float v, char* buffer, int bufferSize);
    static void ToStr(double v, char* buffer, int bufferSize);
    static void ToStr(int64_t v, char* buffer, int bufferSize);
    static void ToStr(uint64_t v, char* buffer, int bufferSize);
    ///@}

    /// Reads a NUL-terminated text (not null) as a value. True, with *value written, when the
    /// text converts; false, with *value untouched, otherwise. Leading white space (IsBlank) is
    /// skipped and trailing text ignored: 42abc gives 42, and 3.9 read as an integer gives 3.
    /// Integers: decimal with an optional sign, or hexadecimal after "0x" or "0X" (a sign makes
    /// the text decimal, so -0x10 reads as 0). A value outside the type's range fails, except
    /// that an unsigned type also takes a negative number down to the signed minimum of its
    /// width as its two's complement (-1 gives 4294967295), and hexadecimal text is a bit
    /// pattern of the type's width (0xFFFFFFFF read as int gives -1). Floating point: decimal
    /// or "0x" hexadecimal forms, and inf, infinity and nan in any letter case, with an optional
    /// sign; a finite number that would round to infinity, or a nonzero one that would round to
    /// zero, fails. Booleans: an integer as ToInt reads it (true when it is not 0), else exactly
    /// one of the words true, True, TRUE, false, False, FALSE with nothing around them. The
    /// point is always '.', whatever the locale.
    ///@{
    static bool ToInt(const char* str, int* value);
    static bool ToUnsigned(const char* str, unsigned* value);
    static bool ToInt64(const char* str, int64_t* value);
    static bool ToUnsigned64(const char* str, uint64_t* value);
    static bool ToBool(const char* str, bool* value);
    static bool ToFloat(const char* str, float* value);
    static bool ToDouble(const char* str, double* value);
    ///@}

    /// Sets the texts that every typed writer (attributes, element text, the printer) writes for
    /// true and false; null restores "true" or "false" for its side. The texts are not copied:
    /// they must stay valid and unchanged while installed. The readers keep accepting only
    /// their six words. Process-wide and not synchronised: call it at start-up, before
    /// documents or printers are used on several threads.
    static void SetBoolSerialization(const char* writeTrue, const char* writeFalse);

  private:
    static const char* writeBoolTrue;
    static const char* writeBoolFalse;
};

// ============================================================================================
// Nodes
// ============================================================================================

/// The base of every tree node: XMLDocument, XMLElement, XMLText, XMLComment, XMLDeclaration
/// and XMLUnknown. Children form a doubly linked list; every child's parent is the node that
/// holds it. Nodes are made only by their document (XMLDocument::NewElement and the like, or
/// parsing) and belong to it: a node pointer stays valid until the node is deleted or its
/// document is cleared, reparsed or destroyed.
class QUILLON_API XMLNode {
    friend class XMLDocument;
    friend class XMLElement;
    friend class XMLParentNode;
    friend class XMLPrinter;
    friend struct DocumentProbe;

  public:
    /// The document that created this node (for a document, itself). Never changes.
    ///@{
    const XMLDocument* OwnerDocument() const { return Document(); }
    XMLDocument* OwnerDocument() { return Document(); }
    ///@}

    /// This node as its own kind, or null when it is of another kind; the way to tell the kind
    /// of a node and to reach the members of that kind.
    ///@{
    XMLElement* ToElement();
    XMLText* ToText();
    XMLComment* ToComment();
    XMLDocument* ToDocument();
    XMLDeclaration* ToDeclaration();
    XMLUnknown* ToUnknown();
    const XMLElement* ToElement() const;
    const XMLText* ToText() const;
    const XMLComment* ToComment() const;
    const XMLDocument* ToDocument() const;
    const XMLDeclaration* ToDeclaration() const;
    const XMLUnknown* ToUnknown() const;
    ///@}

    /// The node's value: an element's name, a text node's text, a comment's content, the
    /// content of a declaration between `<?` and `?>` or of other markup between `<!` and `>`;
    /// null for a document. Parsed text is decoded on its first read (references, line ends,
    /// white space as the document's settings say), which writes into the document; a value
    /// that was set reads back exactly as it was passed. The string belongs to the node and
    /// lives until the value is set again, the node is deleted, or the document is cleared,
    /// reparsed or destroyed.
    const char* Value() const { return Kind() == KIND_DOCUMENT ? nullptr : value.GetStr(); }
    /// Sets the value to a copy of str (not null), or, with borrowed true, to str itself, which
    /// the caller then keeps alive and unchanged while the node uses it. The value is stored as
    /// given and escaped only when printed. For an element this is its name.
    void SetValue(const char* str, bool borrowed = false);

    /// The parent, or null for the document and for a node that is not in a tree.
    ///@{
    const XMLNode* ParentNode() const;
    XMLNode* ParentNode();
    ///@}
    /// The first child of any kind, or null.
    ///@{
    const XMLNode* FirstChildNode() const;
    XMLNode* FirstChildNode();
    ///@}
    /// The last child of any kind, or null.
    ///@{
    const XMLNode* LastChildNode() const;
    XMLNode* LastChildNode();
    ///@}
    /// The previous node with the same parent, of any kind, or null.
    ///@{
    const XMLNode* PreviousSiblingNode() const;
    XMLNode* PreviousSiblingNode();
    ///@}
    /// The next node with the same parent, of any kind, or null.
    ///@{
    const XMLNode* NextSiblingNode() const { return nextSibling; }
    XMLNode* NextSiblingNode() { return nextSibling; }
    ///@}
    /// True when the node has at least one child.
    bool HasChildren() const { return FirstChildNode() != nullptr; }
    /// The input line on which the node starts (its `<`, or for text its first byte that is not
    /// white space), counting LFs from 1; 0 for nodes that were made rather than parsed, and 1
    /// for a document after a parse.
    int LineNumber() const { return lineNumber; }

    /// The first child element, or with a name the first one of exactly that name; null when
    /// there is none. Names match byte for byte (case-sensitive, no namespace handling); text,
    /// comments and other nodes are passed over. None of these lookups descends into children.
    ///@{
    const XMLElement* FirstChildElement(const char* name = nullptr) const;
    XMLElement* FirstChildElement(const char* name = nullptr);
    ///@}
    /// The last child element, optionally of exactly that name; null when there is none.
    ///@{
    const XMLElement* LastChildElement(const char* name = nullptr) const;
    XMLElement* LastChildElement(const char* name = nullptr);
    ///@}
    /// The next sibling element, optionally of exactly that name; null when there is none.
    ///@{
    const XMLElement* NextSiblingElement(const char* name = nullptr) const;
    XMLElement* NextSiblingElement(const char* name = nullptr);
    ///@}
    /// The previous sibling element, optionally of exactly that name; null when there is none.
    ///@{
    const XMLElement* PreviousSiblingElement(const char* name = nullptr) const;
    XMLElement* PreviousSiblingElement(const char* name = nullptr);
    ///@}
    /// This node as an element if it is one and, for a non-null name, has exactly that name;
    /// else null.
    ///@{
    const XMLElement* ToElementWithName(const char* name) const;
    XMLElement* ToElementWithName(const char* name);
    ///@}

    /// Makes node (not null, made by this node's document) the last child. A node not yet in a
    /// tree now belongs to the tree; a node already in one is moved with its subtree, also
    /// within the same parent. Returns node, or null (and changes nothing) when node belongs to
    /// another document, is a document, or is this node or one of its ancestors (which would
    /// cut the subtree off into a loop). Only a node with children is looked for among the
    /// ancestors, so inserting a node without children takes constant time.
    XMLNode* InsertEndChild(XMLNode* node);
    /// Makes node the first child; otherwise as InsertEndChild.
    XMLNode* InsertFirstChild(XMLNode* node);
    /// Puts node directly after afterThis, which must be a child of this node; otherwise as
    /// InsertEndChild. Returns node, or null (and changes nothing) when InsertEndChild would
    /// refuse node or afterThis is not a child of this node.
    XMLNode* InsertAfterChild(XMLNode* afterThis, XMLNode* node);
    /// Destroys every child with its subtree, first to last. Pointers into them become invalid.
    void DeleteChildren();
    /// Unlinks and destroys child, which must be a child of this node, with its subtree.
    /// Pointers into it become invalid.
    void DeleteChild(XMLNode* child);

    /// A copy of this node alone, without children (an element keeps its attributes), owned by
    /// document, or by this node's own document when document is null. The copy is not in any
    /// tree: insert it, or it is freed when its document is cleared or destroyed. Values are
    /// copied as Value() gives them, so the copy outlives this node and its document. Null for
    /// a document (see XMLDocument::DeepCopy). The target document is changed, so a copy into
    /// this node's own document is a change of it, even though this function is const.
    XMLNode* ShallowClone(XMLDocument* document) const;
    /// A copy of this node with its whole subtree, owned as ShallowClone's copy is; null for a
    /// document. Works without recursion, so a tree of any depth can be copied.
    XMLNode* DeepClone(XMLDocument* document) const;
    /// Compares this node alone (not its children) with another node of any document: the kind
    /// and the value, byte for byte; for elements also the attribute values pairwise in order
    /// (not their names); for text not the CDATA flag. False for a document (even against
    /// itself) and for a null node.
    bool ShallowEqual(const XMLNode* compare) const;
    /// Walks this node and its subtree with a visitor, depth first, in document order; returns
    /// what the visitor's last call for this node returned (see XMLVisitor for the rules). The
    /// walk keeps no stack, so a tree of any depth can be visited. Reading values during the
    /// walk may decode them in place.
    bool Accept(XMLVisitor* visitor) const;

    /// Puts the element children into the order of the list, whose entries are the addresses
    /// of this node's element children (an XMLElement* converts to const void*), each exactly
    /// once, in the order wanted. Other children keep their places among them. On success the
    /// list is emptied; a list that is empty or is not exactly this node's element children
    /// changes neither the children nor the list.
    void RearrangeChildren(std::list<const void*>& order);

    /// A free slot for the caller, null when the node is made; the library never reads or
    /// writes it, and copies do not take it over. A node's slot goes with the node. A
    /// document's own slot stays through Clear(), every Parse (successful or not), LoadFile and
    /// DeepCopy onto it, and moves with the document's content. Null empties the slot.
    void SetCallerData(void* data);
    /// The pointer last given to SetCallerData, or null.
    void* CallerData() const;

    // --- node kind, ranges and std::string_view forms ---------------------------------------

    /// The node's kind: one switch instead of trying each To...() in turn.
    NodeType Type() const { return static_cast<NodeType>(Kind()); }

    /// The child elements in order, all of them (also for a null name) or those of exactly that
    /// name, for range-for: `for (XMLElement& item : list->ChildElements("item"))`. The name is
    /// not copied: its text must stay valid while the range is used, so a temporary std::string
    /// (which a range-for would destroy before the loop runs) is refused at compile time.
    ///@{
    XMLRange<XMLElement> ChildElements() { return {FirstChildElement(), std::string_view()}; }
    XMLRange<const XMLElement> ChildElements() const {
        return {FirstChildElement(), std::string_view()};
    }
    XMLRange<XMLElement> ChildElements(const char* name) {
        return ChildElements(name ? std::string_view(name) : std::string_view());
    }
    XMLRange<const XMLElement> ChildElements(const char* name) const {
        return ChildElements(name ? std::string_view(name) : std::string_view());
    }
    XMLRange<XMLElement> ChildElements(std::string_view name) {
        return {FirstChildElement(name), name};
    }
    XMLRange<const XMLElement> ChildElements(std::string_view name) const {
        return {FirstChildElement(name), name};
    }
    XMLRange<XMLElement> ChildElements(std::string&& name) = delete;
    XMLRange<const XMLElement> ChildElements(std::string&& name) const = delete;
    ///@}
    /// The child nodes of every kind in order, for range-for.
    ///@{
    XMLRange<XMLNode> ChildNodes() { return {FirstChildNode(), std::string_view()}; }
    XMLRange<const XMLNode> ChildNodes() const { return {FirstChildNode(), std::string_view()}; }
    ///@}

    /// The element lookups with the name as a std::string_view, so that a std::string needs no
    /// c_str(); the name need not be NUL-terminated, and one that holds a NUL byte matches
    /// nothing. A string_view with null data (a default-made one) matches every element. They
    /// never allocate.
    ///@{
    const XMLElement* FirstChildElement(std::string_view name) const;
    XMLElement* FirstChildElement(std::string_view name);
    const XMLElement* LastChildElement(std::string_view name) const;
    XMLElement* LastChildElement(std::string_view name);
    const XMLElement* NextSiblingElement(std::string_view name) const;
    XMLElement* NextSiblingElement(std::string_view name);
    const XMLElement* PreviousSiblingElement(std::string_view name) const;
    XMLElement* PreviousSiblingElement(std::string_view name);
    const XMLElement* ToElementWithName(std::string_view name) const;
    XMLElement* ToElementWithName(std::string_view name);
    ///@}
    /// Sets the value to a copy of the bytes of str (a NUL byte among them ends the text).
    void SetValue(std::string_view str);

  protected:
    /// Small fields kept in the holder bits of `value`: the kind and a few flags.
    enum NodeBits : unsigned {
        KIND_MASK = 0x7,
        KIND_DOCUMENT = 1,
        KIND_ELEMENT = 2,
        KIND_TEXT = 3,
        KIND_COMMENT = 4,
        KIND_DECLARATION = 5,
        KIND_UNKNOWN = 6,
        NODE_PARENT = 0x8,        // a document or an element: it can hold children
        NODE_DETACHED = 0x10,     // listed in the document's detached list, at detachedSlot
        NODE_CALLER_DATA = 0x20,  // the document's caller-data table holds an entry for it
        TEXT_CDATA = 0x40,        // a text node that is a CDATA section
        CLOSING_SHIFT = 7,        // an element's TagKind, two bits
        CLOSING_MASK = 0x3 << 7,
        // An element whose name the parse ended by overwriting the line feed after it.
        NAME_ENDS_LINE = 0x200,
    };

    /// Nodes are made only by their document; bits hold the kind.
    explicit XMLNode(unsigned bits) { value.SetHolderBits(0xFFFF, bits); }
    ~XMLNode();
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    /// The node's kind, one of the KIND_ values.
    unsigned Kind() const { return value.HolderBits() & KIND_MASK; }
    /// Whether any of the bits is set.
    bool HasBits(unsigned bits) const { return (value.HolderBits() & bits) != 0; }
    /// Sets the node bits in mask to those of bits.
    void SetBits(unsigned mask, unsigned bits) { value.SetHolderBits(mask, bits); }
    /// Whether the node can hold children (a document or an element).
    bool IsParent() const { return HasBits(NODE_PARENT); }
    /// The owning document: the node itself for a document, else the owner of its pool block.
    XMLDocument* Document() const;

    /// The parent, or null.
    XMLParentNode* parentNode = nullptr;
    union {
        /// The previous sibling; the first child's is the last child, so both ends are at hand.
        XMLNode* previousSibling = nullptr;
        /// While NODE_DETACHED (the node has no parent): its index in the detached list.
        intptr_t detachedSlot;
    };
    /// The next sibling; null for the last child.
    XMLNode* nextSibling = nullptr;
    /// The value span (see Value()); its holder bits are the node's NodeBits.
    mutable StrPair value;
    /// See LineNumber().
    int lineNumber = 0;

  private:
    // Destroys a node that is in no tree (its subtree with it) and gives its item back.
    static void DeleteNode(XMLNode* node);
};

/// The part of a document or an element that holds its children. Not used on its own.
class QUILLON_API XMLParentNode : public XMLNode {
    friend class XMLNode;
    friend class XMLDocument;
    friend class XMLElement;
    friend struct DocumentProbe;

  protected:
    /// Made as part of a document or an element.
    explicit XMLParentNode(unsigned bits) : XMLNode(bits | NODE_PARENT) {}
    ~XMLParentNode();

    /// The first child, or null; its previousSibling is the last child.
    XMLNode* firstChild = nullptr;

  private:
    // The links of the child ring, without any checks.
    void LinkEnd(XMLNode* node) {
        node->parentNode = this;
        node->nextSibling = nullptr;
        if (firstChild) {
            XMLNode* last = firstChild->previousSibling;
            last->nextSibling = node;
            node->previousSibling = last;
            firstChild->previousSibling = node;
        } else {
            firstChild = node;
            node->previousSibling = node;
        }
    }
    void LinkFirst(XMLNode* node);
    void LinkAfter(XMLNode* afterThis, XMLNode* node);
    void Unlink(XMLNode* child);
    // Takes node out of its old place before an insert.
    void InsertChildPreamble(XMLNode* node) const;
    // Frees the subtree below this node without recursion, children first.
    void DestroySubtree();
};

/// Character data: plain text or a CDATA section. Its value (Value()) is the text: parsed text
/// decoded as its document's settings say, a CDATA section's content as written (line ends
/// normalised to LF), a text that was set exactly as it was passed.
class QUILLON_API XMLText final : public XMLNode {
    friend class XMLDocument;
    friend class XMLNode;

  public:
    /// True when the text is a CDATA section: parsed from `<![CDATA[...]]>`, or marked so.
    bool IsCDataSection() const { return HasBits(TEXT_CDATA); }
    /// Marks the text as a CDATA section or as plain text. A CDATA section prints between
    /// `<![CDATA[` and `]]>` unescaped, so a text that holds `]]>` no longer parses back.
    void SetCDataSection(bool isCData) { SetBits(TEXT_CDATA, isCData ? TEXT_CDATA : 0u); }

    /// A copy of this node alone in document (or in this node's document when it is null).
    XMLNode* ShallowClone(XMLDocument* document) const;
    /// True when compare is of the same kind with the same value.
    bool ShallowEqual(const XMLNode* compare) const;
    /// Calls the visitor's Visit for this kind and returns its result.
    bool Accept(XMLVisitor* visitor) const;

  private:
    explicit XMLText(XMLDocument* /*document*/) : XMLNode(KIND_TEXT) {}
    ~XMLText() = default;
};

/// A comment; its value is the text between `<!--` and `-->`, as written (line ends normalised
/// to LF). It is printed unchanged, so a comment set to hold "--" or `-->` does not parse back.
class QUILLON_API XMLComment final : public XMLNode {
    friend class XMLDocument;
    friend class XMLNode;

  public:
    /// A copy of this node alone in document (or in this node's document when it is null).
    XMLNode* ShallowClone(XMLDocument* document) const;
    /// True when compare is of the same kind with the same value.
    bool ShallowEqual(const XMLNode* compare) const;
    /// Calls the visitor's Visit for this kind and returns its result.
    bool Accept(XMLVisitor* visitor) const;

  private:
    explicit XMLComment(XMLDocument* /*document*/) : XMLNode(KIND_COMMENT) {}
    ~XMLComment() = default;
};

/// Markup of the form `<?...?>`: the XML declaration or a processing instruction. Its value is
/// the text between `<?` and `?>`, as written, such as xml version="1.0". When parsing, the XML
/// declaration (xml, in any letter case, then white space or `?>`) must come before every node
/// but other declarations, at the top level; other processing instructions may stand anywhere.
class QUILLON_API XMLDeclaration final : public XMLNode {
    friend class XMLDocument;
    friend class XMLNode;

  public:
    /// A copy of this node alone in document (or in this node's document when it is null).
    XMLNode* ShallowClone(XMLDocument* document) const;
    /// True when compare is of the same kind with the same value.
    bool ShallowEqual(const XMLNode* compare) const;
    /// Calls the visitor's Visit for this kind and returns its result.
    bool Accept(XMLVisitor* visitor) const;

  private:
    explicit XMLDeclaration(XMLDocument* /*document*/) : XMLNode(KIND_DECLARATION) {}
    ~XMLDeclaration() = default;
};

/// Any other markup that begins with `<!`, such as a DOCTYPE; its value is the text between `<!`
/// and the closing `>`, as written, such as DOCTYPE html. A DOCTYPE ends at the `>` after its
/// internal subset ("[...]"), in which quoted literals, comments and processing instructions are
/// skipped whole; other such markup ends at its first `>`. The content is not interpreted.
class QUILLON_API XMLUnknown final : public XMLNode {
    friend class XMLDocument;
    friend class XMLNode;

  public:
    /// A copy of this node alone in document (or in this node's document when it is null).
    XMLNode* ShallowClone(XMLDocument* document) const;
    /// True when compare is of the same kind with the same value.
    bool ShallowEqual(const XMLNode* compare) const;
    /// Calls the visitor's Visit for this kind and returns its result.
    bool Accept(XMLVisitor* visitor) const;

  private:
    explicit XMLUnknown(XMLDocument* /*document*/) : XMLNode(KIND_UNKNOWN) {}
    ~XMLUnknown() = default;
};

// ============================================================================================
// Attributes
// ============================================================================================

/// A name and a value belonging to one element; not a node. Attributes are created and
/// destroyed only by their element (XMLElement::SetAttribute, FindOrCreateAttribute,
/// DeleteAttribute); a pointer to one stays valid until it is deleted or its element is, or the
/// document is cleared, reparsed or destroyed. The text forms of the typed values are
/// XMLUtil's.
class QUILLON_API XMLAttribute {
    friend class XMLElement;
    friend class XMLDocument;
    friend class XMLPrinter;

  public:
    /// The attribute's name. The string belongs to the attribute.
    const char* Name() const { return name; }
    /// The attribute's value without its quotes; parsed values are decoded on first read
    /// (references when the document processes entities, and line ends to LF). The empty text,
    /// never null, for an attribute that has a name but no value yet. The string belongs to the
    /// attribute and lives until the value is set again or the attribute is deleted.
    const char* Value() const {
        const char* text = value.GetStr();
        return text ? text : "";
    }
    /// The input line of the attribute's name; 0 for attributes that were not parsed.
    int LineNumber() const { return lineNumber; }
    /// The next attribute of the same element (in document order, then in the order they were
    /// added), or null.
    const XMLAttribute* NextAttribute() const { return nextAttribute; }

    /// The value converted (XMLUtil::ToInt and its kin), or defaultValue when it does not
    /// convert.
    ///@{
    int IntValue(int defaultValue = 0) const;
    unsigned UnsignedValue(unsigned defaultValue = 0) const;
    int64_t Int64Value(int64_t defaultValue = 0) const;
    uint64_t Unsigned64Value(uint64_t defaultValue = 0) const;
    bool BoolValue(bool defaultValue = false) const;
    double DoubleValue(double defaultValue = 0) const;
    float FloatValue(float defaultValue = 0) const;
    ///@}

    /// Converts the value (XMLUtil::ToInt and its kin): XML_SUCCESS with *value (not null)
    /// written, or XML_WRONG_ATTRIBUTE_TYPE with *value untouched. Never XML_NO_ATTRIBUTE.
    ///@{
    XMLError QueryIntValue(int* value) const;
    XMLError QueryUnsignedValue(unsigned* value) const;
    XMLError QueryInt64Value(int64_t* value) const;
    XMLError QueryUnsigned64Value(uint64_t* value) const;
    XMLError QueryBoolValue(bool* value) const;
    XMLError QueryDoubleValue(double* value) const;
    XMLError QueryFloatValue(float* value) const;
    ///@}

    /// Replaces the value by a copy of the text (not null; it may point into the current value),
    /// stored as passed: never decoded, escaped only when printed. The typed forms store the
    /// text XMLUtil::ToStr writes, for bool the installed true or false text. Name, line number
    /// and place in the element stay as they were.
    ///@{
    void SetAttribute(const char* value);
    void SetAttribute(int value);
    void SetAttribute(unsigned value);
    void SetAttribute(int64_t value);
    void SetAttribute(uint64_t value);
    void SetAttribute(bool value);
    void SetAttribute(double value);
    void SetAttribute(float value);
    ///@}

    /// Renames the attribute to a copy of name (not null; it may point into the current name).
    /// Value, line number and place in the element stay. The new name is not checked against
    /// the element's other attributes: renaming to a name the element already has makes a
    /// duplicate, which lookups by name pass over (they find the first) and which prints as
    /// markup that does not parse back. The caller must avoid it.
    void SetName(const char* name);

    /// SetAttribute and SetName with a std::string_view (a NUL byte in it ends the text), and
    /// the setters for the other 64-bit integer type (long or long long, whichever int64_t is
    /// not), so that any integer literal picks one overload.
    ///@{
    void SetAttribute(std::string_view value);
    void SetAttribute(detail::OtherInt64 v) { SetAttribute(static_cast<int64_t>(v)); }
    void SetAttribute(detail::OtherUint64 v) { SetAttribute(static_cast<uint64_t>(v)); }
    void SetName(std::string_view name);
    ///@}
    /// QueryInt64Value and QueryUnsigned64Value into a long long or unsigned long long where
    /// int64_t is long (and the other way round), so that either 64-bit type can be read.
    ///@{
    template <class T, detail::IfOtherInt64<T> = 0>
    XMLError QueryInt64Value(T* result) const {
        int64_t read = 0;
        const XMLError error = QueryInt64Value(&read);
        if (error == XML_SUCCESS) *result = read;
        return error;
    }
    template <class T, detail::IfOtherUint64<T> = 0>
    XMLError QueryUnsigned64Value(T* result) const {
        uint64_t read = 0;
        const XMLError error = QueryUnsigned64Value(&read);
        if (error == XML_SUCCESS) *result = read;
        return error;
    }
    ///@}

  private:
    // Holder bits of `value`.
    enum : unsigned { OWNS_NAME = 0x1 };  // name is a heap copy that the attribute releases

    XMLAttribute() = default;
    // A parsed attribute: NUL-terminated name and raw value in the parse buffer.
    XMLAttribute(char* parsedName, char* rawValue, unsigned decodeFlags, int line)
        : name(parsedName), lineNumber(line) {
        if (decodeFlags & ~StrPair::KEPT_MARKS) {
            value.SetPending(rawValue, decodeFlags);
        } else {
            value.SetBorrowed(rawValue, decodeFlags);
        }
    }
    ~XMLAttribute();
    XMLAttribute(const XMLAttribute&) = delete;
    XMLAttribute& operator=(const XMLAttribute&) = delete;

    // Replaces the value by a heap copy of text; the document then owns memory.
    void SetOwnedValue(const char* text);
    void SetOwnedValue(std::string_view text);
    // Replaces the name by a copy of length bytes of text, NUL-terminated.
    void SetNameCopy(const char* text, size_t length);

    // The name is NUL-terminated: in the parse buffer (names are never decoded), or a copy.
    char* name = nullptr;
    mutable StrPair value;
    int lineNumber = 0;
    XMLAttribute* nextAttribute = nullptr;
};

// ============================================================================================
// Elements
// ============================================================================================

/// A named node with attributes and children. Attributes are looked up by their exact name
/// (byte for byte, case-sensitive; a prefix such as x: is part of the name); name arguments
/// must not be null. An element's text is the value of a text child (see GetText and QueryIntText
/// for which child counts).
class QUILLON_API XMLElement final : public XMLParentNode {
    friend class XMLDocument;
    friend class XMLNode;
    friend class XMLParentNode;

  public:
    /// The element's name (its Value()). The string belongs to the element.
    const char* Name() const { return value.GetStr(); }
    /// Renames the element: a copy of name (not null), or with borrowed true name itself, which
    /// the caller keeps alive and unchanged while the element uses it.
    void SetName(const char* name, bool borrowed = false) { SetValue(name, borrowed); }

    /// How the element's tag was closed in the input: TAG_OPEN or TAG_SELF_CLOSED; TAG_OPEN
    /// for elements that were not parsed.
    TagKind ClosingKind() const {
        return static_cast<TagKind>((value.HolderBits() & CLOSING_MASK) >> CLOSING_SHIFT);
    }

    // --- attributes by name -----------------------------------------------------------------

    /// The first attribute, or null; follow NextAttribute() for the others, in document order.
    const XMLAttribute* AttributeList() const { return attributeList; }
    /// The attribute with exactly this name, or null.
    const XMLAttribute* FindAttribute(const char* name) const;
    /// The value of the attribute with this name, or null when there is none. With a non-null
    /// value: the attribute's own value if it equals value byte for byte, else null. The
    /// string belongs to the attribute.
    const char* Attribute(const char* name, const char* value = nullptr) const;
    /// The attribute with this name; when there is none, a new one (name copied, empty value,
    /// line number 0) appended at the end of the list. Never null.
    XMLAttribute* FindOrCreateAttribute(const char* name);
    /// Removes and destroys the attribute with this name, if there is one; pointers to it
    /// become invalid. The other attributes keep their order.
    void DeleteAttribute(const char* name);

    /// Converts the value of the attribute with this name: XML_SUCCESS with *value (not null)
    /// written; XML_NO_ATTRIBUTE when there is no such attribute, or XML_WRONG_ATTRIBUTE_TYPE
    /// when its value does not convert (also when it has no value yet), both with *value
    /// untouched. The text forms are XMLUtil's.
    ///@{
    XMLError QueryIntAttribute(const char* name, int* value) const;
    XMLError QueryUnsignedAttribute(const char* name, unsigned* value) const;
    XMLError QueryInt64Attribute(const char* name, int64_t* value) const;
    XMLError QueryUnsigned64Attribute(const char* name, uint64_t* value) const;
    XMLError QueryBoolAttribute(const char* name, bool* value) const;
    XMLError QueryDoubleAttribute(const char* name, double* value) const;
    XMLError QueryFloatAttribute(const char* name, float* value) const;
    ///@}

    /// The value of the attribute with this name converted, or defaultValue when there is no
    /// such attribute or its value does not convert (the queries tell the two apart).
    ///@{
    int IntAttribute(const char* name, int defaultValue = 0) const;
    unsigned UnsignedAttribute(const char* name, unsigned defaultValue = 0) const;
    int64_t Int64Attribute(const char* name, int64_t defaultValue = 0) const;
    uint64_t Unsigned64Attribute(const char* name, uint64_t defaultValue = 0) const;
    bool BoolAttribute(const char* name, bool defaultValue = false) const;
    double DoubleAttribute(const char* name, double defaultValue = 0) const;
    float FloatAttribute(const char* name, float defaultValue = 0) const;
    ///@}

    /// Sets the value of the attribute with this name, as XMLAttribute::SetAttribute does: a
    /// copy of the text (not null), or the text form of the number or boolean. An existing
    /// attribute keeps its place and line number; a new one is appended, with line number 0.
    ///@{
    void SetAttribute(const char* name, const char* value);
    void SetAttribute(const char* name, int value);
    void SetAttribute(const char* name, unsigned value);
    void SetAttribute(const char* name, int64_t value);
    void SetAttribute(const char* name, uint64_t value);
    void SetAttribute(const char* name, bool value);
    void SetAttribute(const char* name, double value);
    void SetAttribute(const char* name, float value);
    ///@}

    // --- text -------------------------------------------------------------------------------

    /// The text of the first child that is not a comment, if that child is text (plain or
    /// CDATA); else null. Leading comments are passed over; text after a child element is
    /// never found. The string belongs to the text node and lives until its value changes or
    /// it is deleted.
    const char* GetText() const;
    /// Sets the element's text. When the very first child is text, its value becomes a copy of
    /// text (not null); the node keeps its place and its CDATA flag. Otherwise a new text
    /// child is inserted first, before any comment; no child is removed. The text is stored as
    /// passed and escaped when printed. The typed forms store the text XMLUtil::ToStr writes.
    ///@{
    void SetText(const char* text);
    void SetText(int value);
    void SetText(unsigned value);
    void SetText(int64_t value);
    void SetText(uint64_t value);
    void SetText(bool value);
    void SetText(double value);
    void SetText(float value);
    ///@}

    /// Converts the text of the very first child: XML_SUCCESS with *value (not null) written;
    /// XML_NO_TEXT_NODE when there is no child or the first one is not text (a leading comment
    /// gives it too, unlike for GetText), or XML_CAN_NOT_CONVERT_TEXT, both with *value
    /// untouched.
    /// The text forms are XMLUtil's. No error is recorded in the document.
    ///@{
    XMLError QueryIntText(int* value) const;
    XMLError QueryUnsignedText(unsigned* value) const;
    XMLError QueryInt64Text(int64_t* value) const;
    XMLError QueryUnsigned64Text(uint64_t* value) const;
    XMLError QueryBoolText(bool* value) const;
    XMLError QueryDoubleText(double* value) const;
    XMLError QueryFloatText(float* value) const;
    ///@}

    /// The text of the very first child converted, or defaultValue when QueryIntText and its kin
    /// would fail.
    ///@{
    int IntText(int defaultValue = 0) const;
    unsigned UnsignedText(unsigned defaultValue = 0) const;
    int64_t Int64Text(int64_t defaultValue = 0) const;
    uint64_t Unsigned64Text(uint64_t defaultValue = 0) const;
    bool BoolText(bool defaultValue = false) const;
    double DoubleText(double defaultValue = 0) const;
    float FloatText(float defaultValue = 0) const;
    ///@}

    // --- insertion shortcuts: create in this element's document and append -----------------

    /// Creates a node in this element's own document from a copy of the string (not null) and
    /// appends it as the last child; returns the new node, which belongs to the tree.
    ///@{
    XMLElement* InsertNewChildElement(const char* name);
    XMLComment* InsertNewComment(const char* comment);
    XMLText* InsertNewText(const char* text);
    ///@}
    /// Appends a new declaration as InsertNewChildElement appends an element; a null text
    /// gives xml version="1.0" encoding="UTF-8".
    XMLDeclaration* InsertNewDeclaration(const char* text = nullptr);
    /// Appends new other markup (`<!text>`) as InsertNewChildElement appends an element.
    XMLUnknown* InsertNewUnknown(const char* text);

    /// A copy of this element and its attributes (no children) in document, or in this
    /// element's document when it is null.
    XMLNode* ShallowClone(XMLDocument* document) const;
    /// True when compare is an element with the same name and the same attribute values in the
    /// same order (attribute names and children are not compared).
    bool ShallowEqual(const XMLNode* compare) const;
    /// Walks this element and its subtree with the visitor.
    bool Accept(XMLVisitor* visitor) const;

    // --- defaults, ranges and std::string_view forms -----------------------------------------

    /// The value of the attribute with this name, or defaultValue when there is none: for a
    /// caller who wants a string, not a null. The string belongs to the attribute.
    ///@{
    const char* StringAttribute(const char* name, const char* defaultValue = "") const;
    const char* StringAttribute(std::string_view name, const char* defaultValue = "") const;
    ///@}
    /// GetText(), or defaultValue where GetText() gives null.
    const char* StringText(const char* defaultValue = "") const;

    /// The attributes in order, for range-for: `for (const XMLAttribute& a : e->Attributes())`.
    ///@{
    XMLRange<const XMLAttribute> Attributes() const { return {attributeList, std::string_view()}; }
    XMLRange<XMLAttribute> Attributes() { return {attributeList, std::string_view()}; }
    ///@}

    /// The lookups by name with a std::string_view (see XMLNode::FirstChildElement): a
    /// std::string needs no c_str(), and a lookup never allocates.
    ///@{
    const XMLAttribute* FindAttribute(std::string_view name) const;
    const char* Attribute(std::string_view name, const char* value = nullptr) const;
    const char* Attribute(std::string_view name, std::string_view value) const;
    XMLError QueryIntAttribute(std::string_view name, int* result) const {
        return QueryFound(FindAttribute(name), result, &XMLAttribute::QueryIntValue);
    }
    XMLError QueryUnsignedAttribute(std::string_view name, unsigned* result) const {
        return QueryFound(FindAttribute(name), result, &XMLAttribute::QueryUnsignedValue);
    }
    XMLError QueryInt64Attribute(std::string_view name, int64_t* result) const {
        return QueryFound(FindAttribute(name), result, &XMLAttribute::QueryInt64Value);
    }
    XMLError QueryUnsigned64Attribute(std::string_view name, uint64_t* result) const {
        return QueryFound(FindAttribute(name), result, &XMLAttribute::QueryUnsigned64Value);
    }
    XMLError QueryBoolAttribute(std::string_view name, bool* result) const {
        return QueryFound(FindAttribute(name), result, &XMLAttribute::QueryBoolValue);
    }
    XMLError QueryDoubleAttribute(std::string_view name, double* result) const {
        return QueryFound(FindAttribute(name), result, &XMLAttribute::QueryDoubleValue);
    }
    XMLError QueryFloatAttribute(std::string_view name, float* result) const {
        return QueryFound(FindAttribute(name), result, &XMLAttribute::QueryFloatValue);
    }
    int IntAttribute(std::string_view name, int defaultValue = 0) const {
        QueryIntAttribute(name, &defaultValue);
        return defaultValue;
    }
    unsigned UnsignedAttribute(std::string_view name, unsigned defaultValue = 0) const {
        QueryUnsignedAttribute(name, &defaultValue);
        return defaultValue;
    }
    int64_t Int64Attribute(std::string_view name, int64_t defaultValue = 0) const {
        QueryInt64Attribute(name, &defaultValue);
        return defaultValue;
    }
    uint64_t Unsigned64Attribute(std::string_view name, uint64_t defaultValue = 0) const {
        QueryUnsigned64Attribute(name, &defaultValue);
        return defaultValue;
    }
    bool BoolAttribute(std::string_view name, bool defaultValue = false) const {
        QueryBoolAttribute(name, &defaultValue);
        return defaultValue;
    }
    double DoubleAttribute(std::string_view name, double defaultValue = 0) const {
        QueryDoubleAttribute(name, &defaultValue);
        return defaultValue;
    }
    float FloatAttribute(std::string_view name, float defaultValue = 0) const {
        QueryFloatAttribute(name, &defaultValue);
        return defaultValue;
    }
    XMLAttribute* FindOrCreateAttribute(std::string_view name);
    void DeleteAttribute(std::string_view name);
    ///@}

    /// The 64-bit queries into the other 64-bit type (see XMLAttribute::QueryInt64Value).
    ///@{
    template <class T, detail::IfOtherInt64<T> = 0>
    XMLError QueryInt64Attribute(const char* name, T* result) const {
        const XMLAttribute* a = FindAttribute(name);
        return a ? a->QueryInt64Value(result) : XML_NO_ATTRIBUTE;
    }
    template <class T, detail::IfOtherInt64<T> = 0>
    XMLError QueryInt64Attribute(std::string_view name, T* result) const {
        const XMLAttribute* a = FindAttribute(name);
        return a ? a->QueryInt64Value(result) : XML_NO_ATTRIBUTE;
    }
    template <class T, detail::IfOtherUint64<T> = 0>
    XMLError QueryUnsigned64Attribute(const char* name, T* result) const {
        const XMLAttribute* a = FindAttribute(name);
        return a ? a->QueryUnsigned64Value(result) : XML_NO_ATTRIBUTE;
    }
    template <class T, detail::IfOtherUint64<T> = 0>
    XMLError QueryUnsigned64Attribute(std::string_view name, T* result) const {
        const XMLAttribute* a = FindAttribute(name);
        return a ? a->QueryUnsigned64Value(result) : XML_NO_ATTRIBUTE;
    }
    template <class T, detail::IfOtherInt64<T> = 0>
    XMLError QueryInt64Text(T* result) const {
        int64_t read = 0;
        const XMLError error = QueryInt64Text(&read);
        if (error == XML_SUCCESS) *result = read;
        return error;
    }
    template <class T, detail::IfOtherUint64<T> = 0>
    XMLError QueryUnsigned64Text(T* result) const {
        uint64_t read = 0;
        const XMLError error = QueryUnsigned64Text(&read);
        if (error == XML_SUCCESS) *result = read;
        return error;
    }
    ///@}

    /// The setters with std::string_view names and values (a NUL byte in a value ends its
    /// text), and for the other 64-bit integer type (long or long long, whichever int64_t is
    /// not), so that SetAttribute("n", 5LL) and SetText(5L) pick one overload everywhere.
    ///@{
    void SetAttribute(const char* name, std::string_view value);
    void SetAttribute(const char* name, detail::OtherInt64 v) {
        SetAttribute(name, static_cast<int64_t>(v));
    }
    void SetAttribute(const char* name, detail::OtherUint64 v) {
        SetAttribute(name, static_cast<uint64_t>(v));
    }
    void SetAttribute(std::string_view name, std::string_view value);
    void SetAttribute(std::string_view name, const char* text) {
        SetAttribute(name, std::string_view(text));
    }
    void SetAttribute(std::string_view name, int value);
    void SetAttribute(std::string_view name, unsigned value);
    void SetAttribute(std::string_view name, int64_t value);
    void SetAttribute(std::string_view name, uint64_t value);
    void SetAttribute(std::string_view name, detail::OtherInt64 v) {
        SetAttribute(name, static_cast<int64_t>(v));
    }
    void SetAttribute(std::string_view name, detail::OtherUint64 v) {
        SetAttribute(name, static_cast<uint64_t>(v));
    }
    void SetAttribute(std::string_view name, bool value);
    void SetAttribute(std::string_view name, double value);
    void SetAttribute(std::string_view name, float value);
    void SetText(std::string_view text);
    void SetText(detail::OtherInt64 v) { SetText(static_cast<int64_t>(v)); }
    void SetText(detail::OtherUint64 v) { SetText(static_cast<uint64_t>(v)); }
    void SetName(std::string_view name) { SetValue(name); }
    ///@}

    /// The insertion shortcuts with a std::string_view.
    ///@{
    XMLElement* InsertNewChildElement(std::string_view name);
    XMLComment* InsertNewComment(std::string_view comment);
    XMLText* InsertNewText(std::string_view text);
    XMLDeclaration* InsertNewDeclaration(std::string_view text);
    XMLUnknown* InsertNewUnknown(std::string_view text);
    ///@}

  private:
    explicit XMLElement(XMLDocument* /*document*/) : XMLParentNode(KIND_ELEMENT) {}
    ~XMLElement();
    void SetClosingKind(TagKind kind) {
        SetBits(CLOSING_MASK, static_cast<unsigned>(kind) << CLOSING_SHIFT);
    }
    // A new attribute in this element's document, in no list yet.
    XMLAttribute* CreateAttribute();
    // Destroys an attribute that is in no list and gives its item back.
    void DestroyAttribute(XMLAttribute* attribute);
    // A new attribute with a copy of name and, unless it is null, of text; in no list yet.
    // Nothing is left behind when a copy fails.
    XMLAttribute* NewAttribute(const char* name, const char* text);
    // Links attribute after last (the list's last attribute, or null for an empty list).
    XMLAttribute* AppendAttribute(XMLAttribute* last, XMLAttribute* attribute);
    // As NewAttribute, from views; the value is set only when hasText is true.
    XMLAttribute* NewAttribute(std::string_view name, std::string_view text, bool hasText);
    template <class T>
    static XMLError QueryFound(const XMLAttribute* a, T* result,
                               XMLError (XMLAttribute::*query)(T*) const) {
        return a ? (a->*query)(result) : XML_NO_ATTRIBUTE;
    }
    void DeleteAllAttributes();

    XMLAttribute* attributeList = nullptr;
};

// ============================================================================================
// The document
// ============================================================================================

/// The root of a tree and the owner of all its memory: every node and attribute it makes, its
/// own copy of the parsed text, and its error state. Its top-level children are the
/// declarations, comments, DOCTYPE and elements of the input (several elements, and text
/// before the first one, are accepted). Not copyable; use DeepCopy. Const operations may run on
/// many threads at once while no thread changes the document; a change needs it to itself.
class QUILLON_API XMLDocument : public XMLParentNode {
    friend class XMLNode;
    friend class XMLParentNode;
    friend class XMLElement;
    friend class XMLText;
    friend class XMLComment;
    friend class XMLDeclaration;
    friend class XMLUnknown;
    friend class XMLAttribute;
    friend class XMLPrinter;
    friend struct DocumentProbe;

  public:
    /// An empty document. processEntities: parsed text and attribute values have the five
    /// entities (\&lt; \&gt; \&amp; \&quot; \&apos;) and numeric character references
    /// decoded; when false, references stay as written. Either way, parsed text keeps what
    /// the parser left as written (an undeclared or external entity's reference, or all of
    /// it with processing off) and prints it back as read, while text that was set is
    /// escaped when printed.
    /// whitespace: WHITESPACE_KEEP, WHITESPACE_COLLAPSE or WHITESPACE_PRESERVE for parsed text,
    /// and for printing the document (XMLPrinter::WhitespaceSetting). Both settings are
    /// fixed for the document's life.
    explicit XMLDocument(bool processEntities = true, Whitespace whitespace = WHITESPACE_KEEP);
    /// Destroys every node and releases all memory; every pointer into the document becomes
    /// invalid.
    virtual ~XMLDocument();
    XMLDocument(const XMLDocument&) = delete;
    XMLDocument& operator=(const XMLDocument&) = delete;
    /// Takes other's whole content over: its nodes, attributes, parsed text, error, settings,
    /// byte-order mark and caller data. Every pointer into other's tree stays valid and now
    /// points into this document. other is left empty, as after Clear(), with its settings and
    /// no caller data.
    /// Allocates nothing; the cost grows with the number of top-level nodes and pool blocks,
    /// not with the size of the tree.
    XMLDocument(XMLDocument&& other) noexcept;
    /// Clears this document, then takes other's content over as the move constructor does;
    /// other is left empty, with its settings and no caller data. Nothing happens when other is
    /// this document.
    XMLDocument& operator=(XMLDocument&& other) noexcept;

    // --- parsing and files --------------------------------------------------------------------

    /// Parses length bytes of text, or with the default length the whole NUL-terminated text,
    /// into this document, replacing its content (Clear() runs first). The text is copied, so
    /// the caller's buffer may go at once; parsing stops at a NUL inside the length. The text
    /// may come in any encoding that Encoding() can name (text in UTF-16 or UTF-32 needs its
    /// length, since it holds zero bytes): it is turned into UTF-8 once, and everything read
    /// from the tree is UTF-8. A byte-order mark at the start (after white space at most) is
    /// skipped and recorded (ByteOrderMark()). Returns ErrorCode(): XML_SUCCESS,
    /// XML_ERROR_EMPTY_DOCUMENT for a null or empty text or one of white space only,
    /// XML_ERROR_ENCODING when the text is not valid in its encoding or names one this build
    /// cannot read, or the code of the first fault, whose line and message ErrorLine() and
    /// ErrorStr() give. After a failure the document has no children.
    XMLError Parse(const char* text, size_t length = static_cast<size_t>(-1));
    /// Loads and parses the file at path, opened for reading in binary mode; the bytes are
    /// parsed as Parse parses them. Returns ErrorCode(): XML_ERROR_FILE_COULD_NOT_BE_OPENED for a
    /// null path (the tree is then kept), XML_ERROR_FILE_NOT_FOUND, with the detail
    /// `filename=<path>`, when the file cannot be opened for any reason (the document is then
    /// empty), else what LoadFile(FILE*) returns. Unlike Parse, a failed parse keeps the
    /// top-level nodes completed before the fault.
    XMLError LoadFile(const char* path);
    /// Loads and parses a stream (not null). A stream that can seek is read whole from its
    /// start, whatever its position; one that cannot (a pipe, a terminal) is read from where it
    /// stands to its end. The stream is neither closed nor repositioned afterwards. The
    /// document is cleared first. Returns ErrorCode(): XML_ERROR_EMPTY_DOCUMENT for 0 bytes,
    /// XML_ERROR_FILE_READ_ERROR when reading fails or fewer bytes arrive than the file's
    /// length said, or the result of the parse (as for LoadFile(const char*)).
    XMLError LoadFile(FILE* stream);
    /// Loads and parses what the input stream holds from its position to its end, as
    /// LoadFile(FILE*) does; XML_ERROR_FILE_READ_ERROR when the stream fails (badbit).
    XMLError LoadFile(std::istream& in);
    /// Writes the document into the file at path, created or truncated, indented or compact,
    /// in Encoding() (see SaveFile(FILE*, bool)). Returns ErrorCode(): XML_SUCCESS (which
    /// clears an earlier error); XML_ERROR_FILE_COULD_NOT_BE_OPENED for a null path (detail
    /// `filename=<null>`) or a file that cannot be created (`filename=<path>`);
    /// XML_ERROR_FILE_WRITE_ERROR (`filename=<path>`) when writing or closing fails, so a full
    /// disk never passes for success; XML_ERROR_ENCODING when the document cannot be written in
    /// its encoding, and then the file is not touched. The tree is not changed.
    XMLError SaveFile(const char* path, bool compact = false);
    /// Writes the document into an open stream (not null) and flushes it; the stream is not
    /// closed. In UTF-8 the stream receives exactly what Print gives. In any other encoding
    /// the printed text is converted: the byte-order mark becomes that encoding's own (or is
    /// left out where the encoding has none), the XML declaration names the encoding written
    /// (its encoding is rewritten or added, and a declaration is added where there is none), and
    /// a character the encoding lacks becomes a character reference (`&#xE9;`) in text and
    /// attribute values. Where no reference can stand (names, comments, processing
    /// instructions, CDATA sections, a DOCTYPE) the save fails with XML_ERROR_ENCODING, its
    /// detail naming the character, and nothing is written. Returns XML_ERROR_FILE_WRITE_ERROR
    /// (no detail) when the flush fails or the stream's error indicator is set afterwards, else
    /// XML_SUCCESS (which clears an earlier error).
    XMLError SaveFile(FILE* stream, bool compact = false);
    /// As SaveFile(FILE*, bool), with the layout of printer, a memory-mode printer of the
    /// caller's (not null; a subclass with its own indentation, say): the document is printed
    /// into it, and its output (all of OutputText()) is written to stream in Encoding().
    XMLError SaveFile(FILE* stream, XMLPrinter* printer);
    /// Writes the document into an output stream as SaveFile(FILE*, bool) does; the stream is
    /// flushed. XML_ERROR_FILE_WRITE_ERROR when the stream fails.
    XMLError SaveFile(std::ostream& out, bool compact = false);

    /// The processEntities setting given to the constructor.
    bool DecodesEntities() const { return decodeEntities; }
    /// The whitespace setting given to the constructor.
    Whitespace WhitespaceSetting() const { return whitespace; }
    /// Whether the last parse found a byte-order mark (in any of the UTF forms); printing the
    /// document writes the UTF-8 one first when it is set, and SaveFile that of Encoding().
    /// Clear() keeps it; every parse sets it anew.
    bool ByteOrderMark() const { return byteOrderMark; }
    /// Chooses whether printing the document writes a byte-order mark first.
    void SetByteOrderMark(bool useBOM) { byteOrderMark = useBOM; }
    /// The name of the encoding the last parse read the text in: "UTF-8" (also without a parse,
    /// and for text that names no encoding), "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE",
    /// "ISO-8859-1", "US-ASCII" and "windows-1252", which are built in, or the name the XML
    /// declaration gave for one read through the platform's iconv ("Shift_JIS", "KOI8-R").
    /// SaveFile writes this encoding. Clear() keeps it; every parse sets it anew. The string
    /// belongs to the document and lives until the encoding changes.
    const char* Encoding() const { return encoding; }
    /// Chooses the encoding that SaveFile writes, by any name Encoding() can give or an alias
    /// ("latin1", "cp1252", "utf16": UTF-16 without a byte order means UTF-16BE). With
    /// SetByteOrderMark the UTF forms are written with their byte-order mark. Returns
    /// XML_SUCCESS, or XML_ERROR_ENCODING (nothing changed, and no error recorded) for a name
    /// this build cannot write.
    XMLError SetEncoding(const char* name);

    /// Bounds how deeply a parse nests elements. The document's content is at depth 1 and an
    /// element's content one deeper than the element; a parse fails with
    /// XML_ELEMENT_DEPTH_EXCEEDED ("Element nesting is too deep.") when content would begin at
    /// the limit. With the default of 100, elements nest 99 levels deep and one on level 99
    /// must be empty (`<e/>`). The parser keeps its open elements on the heap, not on the C++
    /// stack, so the limit can be raised to 100,000 and far beyond (the memory of a parse then
    /// grows with the depth of the input); printing, copying and destroying a tree never
    /// recurse either. A limit below 1 is taken as 1. The setting applies from the next parse
    /// and is kept by Clear().
    void SetNestingLimit(int limit);
    /// The limit that SetNestingLimit set; 100 unless changed.
    int NestingLimit() const { return nestingLimit; }
    /// Strict parsing (off by default): every violation of XML 1.0 well-formedness is an error,
    /// with the line of the offending byte and a detail that names the fault. Namespaces are
    /// not checked. Without it the parser is lenient and accepts much that is not XML. Applies
    /// to the next Parse or LoadFile; Clear() keeps it.
    void SetStrict(bool on) { strict = on; }
    /// Whether parsing is strict (SetStrict).
    bool Strict() const { return strict; }
    /// Whether the default values that the internal subset's ATTLIST declarations give are
    /// added to parsed elements that lack those attributes (off by default, so that a document
    /// is saved as it was read). Applies to the next Parse or LoadFile; Clear() keeps it.
    void SetAttributeDefaults(bool on) { attributeDefaults = on; }
    /// Whether attribute defaults are applied (SetAttributeDefaults).
    bool AttributeDefaults() const { return attributeDefaults; }

    /// The first top-level element, or null when there is none.
    ///@{
    XMLElement* RootElement() { return FirstChildElement(); }
    const XMLElement* RootElement() const { return FirstChildElement(); }
    ///@}

    // --- printing -----------------------------------------------------------------------------

    /// Prints the document through printer, or indented to standard output when printer is
    /// null. Parsed text and attribute values print as they were read (see the constructor)
    /// and text that was set is escaped; a byte-order mark comes first when ByteOrderMark() is
    /// set; no declaration is added.
    void Print(XMLPrinter* printer = nullptr) const;
    /// Prints the document into an output stream as UTF-8, indented or compact, as Print with
    /// an XMLPrinter gives it; stream failures are the stream's to report.
    void Print(std::ostream& out, bool compact = false) const;
    /// Walks the whole document with a visitor; see XMLNode::Accept and XMLVisitor.
    bool Accept(XMLVisitor* visitor) const;

    // --- creating and deleting nodes ----------------------------------------------------------

    /// Creates a node owned by this document with a copy of the string (not null) as its
    /// value, not yet in the tree: insert it with XMLNode::InsertEndChild or its kin. A node
    /// that is never inserted is freed by Clear() or the destructor.
    ///@{
    XMLElement* NewElement(const char* name);
    XMLComment* NewComment(const char* comment);
    XMLText* NewText(const char* text);
    ///@}
    /// Creates a declaration as NewElement creates an element; a null text gives
    /// xml version="1.0" encoding="UTF-8".
    XMLDeclaration* NewDeclaration(const char* text = nullptr);
    /// Creates other markup (`<!text>`) as NewElement creates an element.
    XMLUnknown* NewUnknown(const char* text);
    /// The factories with a std::string_view (a NUL byte in it ends the text).
    ///@{
    XMLElement* NewElement(std::string_view name);
    XMLComment* NewComment(std::string_view comment);
    XMLText* NewText(std::string_view text);
    XMLDeclaration* NewDeclaration(std::string_view text);
    XMLUnknown* NewUnknown(std::string_view text);
    ///@}

    /// Destroys a node of this document wherever it is (through its parent when it has one,
    /// also when it was never inserted), with its subtree; null does nothing. Pointers into it
    /// become invalid.
    void DeleteNode(XMLNode* node);

    /// Deletes every node (also those never inserted), the error and the parsed text; every
    /// pointer into the document becomes invalid. The settings, ByteOrderMark() and the
    /// document's own CallerData() stay.
    void Clear();

    /// Replaces target's content by a copy of this document's children: target's old content
    /// goes as with Clear() (every pointer into it becomes invalid); its settings, byte-order
    /// mark and own caller data stay. The copy is made first, so running out of memory leaves
    /// target as it was. Nothing happens when target is this document or null.
    void DeepCopy(XMLDocument* target) const;

    // --- errors -------------------------------------------------------------------------------

    /// True when an error is recorded (ErrorCode() is not XML_SUCCESS).
    bool HasError() const { return errorCode != XML_SUCCESS; }
    /// The recorded error: the result of the last parse, load or save, or XML_SUCCESS.
    XMLError ErrorCode() const { return errorCode; }
    /// The name of the current error code, such as "XML_ERROR_PARSING_ELEMENT".
    const char* ErrorName() const;
    /// The message of the recorded error, "Error=NAME ErrorID=N (0xHEX) Line number=L", then
    /// ": " and a detail when there is one, for example
    /// "Error=XML_ERROR_MISMATCHED_ELEMENT ErrorID=14 (0xe) Line number=3: XMLElement name=item";
    /// cut to 999 characters; "" when no error is recorded. The string belongs to the document
    /// and lives until the error changes.
    const char* ErrorStr() const;
    /// Writes ErrorStr() and a line feed to standard output.
    void PrintError() const;
    /// The input line of the recorded error; 0 for errors that have no line (empty document,
    /// files) and when no error is recorded.
    int ErrorLine() const { return errorLine; }
    /// The column of the recorded parse error on ErrorLine(), 1-based and counted in
    /// characters: every UTF-8 sequence (and every other byte that does not continue one)
    /// counts one, a tab counts one, a byte-order mark counts none, and only LF starts a new
    /// line. The position is where the faulty markup starts: the "<" of a tag, comment or
    /// declaration, the first byte of text, or the name of a faulty attribute. A strict parse
    /// (SetStrict) counts lines as XML ends them, at LF, CR LF and a CR alone, in ErrorLine()
    /// too, and its position is the byte where the document stops being well-formed (the end
    /// of the input for what it leaves open, the reference for a fault in an entity's text). 0 when
    /// ErrorLine() is 0, and for XML_ERROR_ENCODING, which gives its line alone. In a document
    /// read in another encoding than UTF-8 the characters are those of the text as stored.
    int ErrorColumn() const { return errorColumn; }
    /// The byte offset of the recorded parse error's position (the one ErrorColumn() counts)
    /// from the first byte of the parsed text; a byte-order mark and leading white space count.
    /// In a document read in another encoding than UTF-8 the parsed text is the text decoded
    /// to UTF-8. 0 when ErrorLine() is 0, and for XML_ERROR_ENCODING.
    size_t ErrorOffset() const { return errorOffset; }
    /// Forgets the recorded error; the tree is not changed.
    void ClearError();
    /// The name of a code, such as "XML_SUCCESS"; "XML_ERROR_UNKNOWN" for a value that is not
    /// a code.
    static const char* ErrorIDToName(XMLError error);

    /// Null: a document is copied with DeepCopy.
    XMLNode* ShallowClone(XMLDocument*) const { return nullptr; }
    /// False, even against itself.
    bool ShallowEqual(const XMLNode*) const { return false; }

  private:
    struct CallerDataTable;

    // Parses sourceText, which the caller has set; no clearing before, and no cleanup after a
    // failed parse (the callers differ there), but none of the tree is left when an allocation
    // throws. ParseSource is the parse itself. ParseWithOriginal is Parse for text whose
    // original (what sourceText was read from) stays readable for the parse: a strict parse
    // then checks as it builds.
    void Parse() { ParseWithOriginal(nullptr, 0); }
    void ParseWithOriginal(const char* original, size_t originalLength);
    void ParseSource(const char* original, size_t originalLength);
    // Makes sourceText the UTF-8 form of length bytes (which may be sourceText itself) and sets
    // the encoding; false, with the error recorded, when they cannot be decoded.
    bool ReadSource(const char* bytes, size_t length);
    // An element whose content the parse is reading.
    struct OpenElement;
    // The parse steps; each returns the position after what it consumed, or null on failure.
    // With kStrict they also check what they read, noting in strictUnsure what they leave to
    // the full check.
    template <bool kStrict>
    void ParseContent(char* p);
    template <bool kStrict>
    char* ParseElement(XMLParentNode* parent, char* p, int line, OpenElement* opened);
    template <bool kStrict>
    char* ParseEndTag(char* p, int line, char** name);
    template <bool kStrict>
    char* ParseAttributes(XMLElement* element, char* p, char* nameEnd, bool endTag);
    template <bool kStrict>
    char* ParseText(XMLParentNode* parent, char* p, int line);
    template <bool kStrict>
    char* ParseMarkup(XMLParentNode* parent, char* p, int line);
    template <class NodeType, int POOL_ITEM_SIZE>
    NodeType* NewParsedNode(XMLParentNode* parent, MemPoolT<POOL_ITEM_SIZE>& pool, int line);
    char* FailChild(XMLNode* child, int line);

    // The internal subset and the entities it declares (src/dtd); strict checks (src/wellformed).
    bool ReadDoctype(char* start, char* end, int line);
    char* ExpandText(XMLParentNode* parent, char* start, char* end, int line);
    bool ExpandAttribute(XMLAttribute* attribute);
    bool ApplyAttributeDefaults(XMLElement* element, const char* at = nullptr);
    // With root, checks only what comes before the root element and sets *root to its '<'.
    bool CheckWellFormed(const char** root = nullptr);
    // Records a strict parse's error at a position in sourceText (as read, before any parse
    // wrote into it), on the line and column that XML's line ends give.
    void SetStrictErrorAt(const char* at, XMLError error, const char* detail);
    void RelineStrictError(const char* original, size_t originalLength);
    void ReleaseDoctype();
    void SetError(XMLError error, int line, const char* format, ...) QUILLON_PRINTF_LIKE(4, 5);
    // SetError for a parse error at a position in sourceText on the given line.
    void SetErrorAt(const char* at, XMLError error, int line, const char* format, ...)
        QUILLON_PRINTF_LIKE(5, 6);
    // Terminates a name in sourceText; a line feed overwritten so is remembered, so that the
    // column of a later error is still counted from the right line start.
    void EndNameAt(char* nameEnd) {
        if (*nameEnd == '\n') NoteErasedLineFeed(nameEnd);
        *nameEnd = 0;
    }
    void NoteErasedLineFeed(const char* at);
    // Terminates a parsed element's own name at nameEnd; a line feed overwritten so is marked
    // on the element rather than listed, since a document may break the line after every
    // element name.
    void EndElementNameAt(XMLElement* element, char* nameEnd);
    // The name of the tag ParseAttributes reads: an end tag's (in a scratch element that is in
    // no tree) is listed, a start tag's marked on its element.
    void EndTagName(XMLElement* element, char* nameEnd, bool endTag) {
        if (endTag) {
            EndNameAt(nameEnd);
        } else {
            EndElementNameAt(element, nameEnd);
        }
    }
    // The last line feed before at that the parse overwrote to end a name, or null.
    const char* ErasedLineFeedBefore(const char* at) const;
    // Takes node out of detachedNodes if it is there.
    void MarkInUse(XMLNode* node);
    // Replaces sourceText by a buffer for length bytes, a NUL and zeroed scan slack.
    char* AllocateSourceText(size_t length);
    void ReleaseSourceText();
    void ReleaseAllBlocks();
    void SeedPools();
    template <class NodeType, int POOL_ITEM_SIZE>
    NodeType* CreateUnlinkedNode(MemPoolT<POOL_ITEM_SIZE>& pool);
    void SetValueOrDelete(XMLNode* node, const char* text);
    void SetValueOrDelete(XMLNode* node, std::string_view text);
    // Exchanges the tree and everything it uses (nodes, pools, parsed text, error, the nodes'
    // caller data) with other; the settings, the byte-order mark and the document's own
    // caller data stay where they are.
    void SwapContent(XMLDocument& other) noexcept;
    // Gives a destroyed node's item back to the pool of its kind.
    void FreeNodeItem(unsigned kind, void* item);
    void SetTrackedFor(unsigned kind);
    void EraseCallerData(const XMLNode* node);

    // Each field that belongs to the content rather than the settings must be exchanged by
    // SwapContent, which moving and DeepCopy rely on.
    bool byteOrderMark = false;
    // The encoding's name: registered names are far shorter than this.
    char encoding[48] = "UTF-8";
    bool decodeEntities;
    // Some node or attribute holds a heap copy, or a factory made a node (which may still be
    // in detachedNodes): Clear must then destroy node by node. A tree that was only parsed owns
    // no memory of its own and is dropped whole. Caller data does not count: its table is
    // deleted with the tree either way.
    bool ownsMemory = false;
    // While parsing: white space between markup becomes text in the content being read.
    bool keepBlankText = false;
    XMLError errorCode = XML_SUCCESS;
    Whitespace whitespace;
    StrPair errorText;
    int errorLine = 0;
    int errorColumn = 0;
    size_t errorOffset = 0;
    char* sourceText = nullptr;
    size_t sourceLength = 0;     // bytes of input in sourceText, before its NUL
    void* seedBlocks = nullptr;  // each pool's first block, in one allocation
    int currentLine = 0;
    int nestingDepth = 0;  // of the content being parsed; 0 between parses
    // Deeper documents are rare, and the default keeps a hostile one from building a tree
    // that every later walk would find that deep.
    int nestingLimit = 100;
    unsigned textFlags = 0;       // decoding of parsed text, from the settings
    unsigned attributeFlags = 0;  // decoding of parsed attribute values
    // While parsing: the name signatures of the last start tag's attributes, one bit each (all
    // bits for a tag with many), so that most tags are known to hold no xml:space at once.
    uint64_t attributeSignatures = 0;
    CallerDataTable* callerData = nullptr;  // the nodes' caller data
    void* ownCallerData = nullptr;          // the document's own caller data
    detail::Doctype* doctype = nullptr;     // only while a document with a DOCTYPE is parsed
    bool strict = false;
    bool attributeDefaults = false;
    // While a strict parse checks as it builds: the root element's '<', and whether something
    // was read that the full check must decide.
    const char* strictRoot = nullptr;
    bool strictUnsure = false;

    GrowArray<XMLNode*, 10> detachedNodes;
    GrowArray<const char*, 4> erasedLineFeeds;  // line feeds after names, overwritten to end them
    MemPoolT<sizeof(XMLElement)> elementStore;
    MemPoolT<sizeof(XMLAttribute)> attributeStore;
    MemPoolT<sizeof(XMLText)> textStore;
    MemPoolT<sizeof(XMLComment)> miscStore;

    static const char* const errorNames[XML_ERROR_COUNT];
};

// ============================================================================================
// Null-safe handles
// ============================================================================================

/// A node pointer that may be null, with navigation that gives an empty handle instead of null
/// and accessors that take defaults: a chain of lookups reads as one expression and never
/// dereferences null, such as
/// `XMLConstHandle(doc).FirstChildElement("config").FirstChildElement("timeout").IntText(30)`.
/// XMLHandle wraps XMLNode*, XMLConstHandle const XMLNode* (an XMLHandle converts to one). A
/// handle is a plain pointer: it owns nothing and is valid as long as its node.
template <class Node>
class XMLBasicHandle {
    template <class T>
    using Same = std::conditional_t<std::is_const<Node>::value, const T, T>;

  public:
    /// The element and text types a handle gives, const when Node is.
    ///@{
    using Element = Same<XMLElement>;
    using Text = Same<XMLText>;
    ///@}

    /// An empty handle.
    XMLBasicHandle() = default;
    /// A handle of target, which may be null.
    XMLBasicHandle(Node* target) : node(target) {}
    /// A handle of target.
    XMLBasicHandle(Node& target) : node(&target) {}
    /// An XMLHandle converts to an XMLConstHandle.
    template <class Other, class = std::enable_if_t<std::is_convertible<Other*, Node*>::value>>
    XMLBasicHandle(const XMLBasicHandle<Other>& other) : node(other.ToNode()) {}

    /// True when the handle holds a node.
    explicit operator bool() const { return node != nullptr; }

    /// The navigation of XMLNode, giving an empty handle where XMLNode gives null (and for an
    /// empty handle).
    ///@{
    XMLBasicHandle Parent() const { return node ? node->ParentNode() : nullptr; }
    XMLBasicHandle FirstChild() const { return node ? node->FirstChildNode() : nullptr; }
    XMLBasicHandle LastChild() const { return node ? node->LastChildNode() : nullptr; }
    XMLBasicHandle PreviousSibling() const { return node ? node->PreviousSiblingNode() : nullptr; }
    XMLBasicHandle NextSibling() const { return node ? node->NextSiblingNode() : nullptr; }
    XMLBasicHandle FirstChildElement(const char* name = nullptr) const {
        return node ? node->FirstChildElement(name) : nullptr;
    }
    XMLBasicHandle FirstChildElement(std::string_view name) const {
        return node ? node->FirstChildElement(name) : nullptr;
    }
    XMLBasicHandle LastChildElement(const char* name = nullptr) const {
        return node ? node->LastChildElement(name) : nullptr;
    }
    XMLBasicHandle LastChildElement(std::string_view name) const {
        return node ? node->LastChildElement(name) : nullptr;
    }
    XMLBasicHandle PreviousSiblingElement(const char* name = nullptr) const {
        return node ? node->PreviousSiblingElement(name) : nullptr;
    }
    XMLBasicHandle PreviousSiblingElement(std::string_view name) const {
        return node ? node->PreviousSiblingElement(name) : nullptr;
    }
    XMLBasicHandle NextSiblingElement(const char* name = nullptr) const {
        return node ? node->NextSiblingElement(name) : nullptr;
    }
    XMLBasicHandle NextSiblingElement(std::string_view name) const {
        return node ? node->NextSiblingElement(name) : nullptr;
    }
    ///@}

    /// The node, or null; as an element or text node, or null when it is none.
    ///@{
    Node* ToNode() const { return node; }
    Element* ToElement() const { return node ? node->ToElement() : nullptr; }
    Text* ToText() const { return node ? node->ToText() : nullptr; }
    ///@}

    /// The element's text and attributes as XMLElement gives them with a default, or the
    /// default when the handle holds no element.
    ///@{
    const char* StringText(const char* defaultValue = "") const {
        Element* e = ToElement();
        return e ? e->StringText(defaultValue) : defaultValue;
    }
    int IntText(int defaultValue = 0) const { return Get(&XMLElement::IntText, defaultValue); }
    unsigned UnsignedText(unsigned defaultValue = 0) const {
        return Get(&XMLElement::UnsignedText, defaultValue);
    }
    int64_t Int64Text(int64_t defaultValue = 0) const {
        return Get(&XMLElement::Int64Text, defaultValue);
    }
    uint64_t Unsigned64Text(uint64_t defaultValue = 0) const {
        return Get(&XMLElement::Unsigned64Text, defaultValue);
    }
    bool BoolText(bool defaultValue = false) const {
        return Get(&XMLElement::BoolText, defaultValue);
    }
    double DoubleText(double defaultValue = 0) const {
        return Get(&XMLElement::DoubleText, defaultValue);
    }
    float FloatText(float defaultValue = 0) const {
        return Get(&XMLElement::FloatText, defaultValue);
    }
    const char* StringAttribute(std::string_view name, const char* defaultValue = "") const {
        Element* e = ToElement();
        return e ? e->StringAttribute(name, defaultValue) : defaultValue;
    }
    int IntAttribute(std::string_view name, int defaultValue = 0) const {
        Element* e = ToElement();
        return e ? e->IntAttribute(name, defaultValue) : defaultValue;
    }
    unsigned UnsignedAttribute(std::string_view name, unsigned defaultValue = 0) const {
        Element* e = ToElement();
        return e ? e->UnsignedAttribute(name, defaultValue) : defaultValue;
    }
    int64_t Int64Attribute(std::string_view name, int64_t defaultValue = 0) const {
        Element* e = ToElement();
        return e ? e->Int64Attribute(name, defaultValue) : defaultValue;
    }
    uint64_t Unsigned64Attribute(std::string_view name, uint64_t defaultValue = 0) const {
        Element* e = ToElement();
        return e ? e->Unsigned64Attribute(name, defaultValue) : defaultValue;
    }
    bool BoolAttribute(std::string_view name, bool defaultValue = false) const {
        Element* e = ToElement();
        return e ? e->BoolAttribute(name, defaultValue) : defaultValue;
    }
    double DoubleAttribute(std::string_view name, double defaultValue = 0) const {
        Element* e = ToElement();
        return e ? e->DoubleAttribute(name, defaultValue) : defaultValue;
    }
    float FloatAttribute(std::string_view name, float defaultValue = 0) const {
        Element* e = ToElement();
        return e ? e->FloatAttribute(name, defaultValue) : defaultValue;
    }
    ///@}

    /// Handles are equal when they hold the same node (or are both empty).
    ///@{
    friend bool operator==(const XMLBasicHandle& a, const XMLBasicHandle& b) {
        return a.node == b.node;
    }
    friend bool operator!=(const XMLBasicHandle& a, const XMLBasicHandle& b) {
        return a.node != b.node;
    }
    ///@}

  private:
    template <class T>
    T Get(T (XMLElement::*read)(T) const, T defaultValue) const {
        Element* e = ToElement();
        return e ? (e->*read)(defaultValue) : defaultValue;
    }

    Node* node = nullptr;
};

/// A null-safe handle that can reach the tree for changes (see XMLBasicHandle).
using XMLHandle = XMLBasicHandle<XMLNode>;
/// A null-safe handle for reading (see XMLBasicHandle).
using XMLConstHandle = XMLBasicHandle<const XMLNode>;

// ============================================================================================
// Visitors and printing
// ============================================================================================

/// The traversal interface that every node's Accept calls back: derive from it and override
/// what you need. Every operation defaults to returning true (visit everything). VisitEnter
/// returning false skips the node's children (VisitExit is still called); VisitExit or Visit
/// returning false stops the parent before the node's following siblings, and the parent's
/// VisitExit is still called. The nodes passed in belong to the tree being walked; a visitor
/// must not delete nodes during the walk.
class QUILLON_API XMLVisitor {
  public:
    /// Visitors may be destroyed through this interface.
    virtual ~XMLVisitor() = default;

    /// Called first when a whole document is walked; false skips all its children.
    virtual bool VisitEnter(const XMLDocument& /*document*/) { return true; }
    /// Called last when a whole document is walked; its result is what Accept returns.
    virtual bool VisitExit(const XMLDocument& /*document*/) { return true; }
    /// Called before an element's children; firstAttribute is its first attribute (follow
    /// NextAttribute()), or null. False skips the children.
    virtual bool VisitEnter(const XMLElement& /*element*/, const XMLAttribute* /*firstAttribute*/) {
        return true;
    }
    /// Called after an element's children, also when they were skipped; false stops the
    /// element's following siblings.
    virtual bool VisitExit(const XMLElement& /*element*/) { return true; }
    /// Called for each leaf node of that kind; false stops the node's following siblings.
    ///@{
    virtual bool Visit(const XMLDeclaration& /*declaration*/) { return true; }
    virtual bool Visit(const XMLText& /*text*/) { return true; }
    virtual bool Visit(const XMLComment& /*comment*/) { return true; }
    virtual bool Visit(const XMLUnknown& /*unknown*/) { return true; }
    ///@}
};

namespace detail {
/// Where the printer's line layout stands; an internal of XMLPrinter.
struct LayoutState {
    /// The nesting level: the starting level plus the open elements.
    int level;
    /// The level of the element that last received text while it is open, else -1: no layout
    /// is written inside it.
    int textLevel;
    /// No node has been started in indented mode yet: the first gets no newline before it.
    bool firstNode;
    /// A start tag waits for its `>` (or `/>`).
    bool startTagOpen;
};
}  // namespace detail

/// Writes XML text to a memory buffer (no stream) or to an open stream, indented with four
/// spaces per level or compact. As a visitor it prints a tree (XMLDocument::Print); driven
/// directly (OpenElement, PushAttribute, PushText, CloseElement, ...) it writes a document
/// without building one. Every byte passes through the virtual Write and Putc, and indentation
/// through PrintSpace, so a subclass can redirect output or change the layout. Names and texts
/// are written byte for byte (only text and attribute values are escaped); a null string is
/// written as the empty one. Text and values of a printed tree that the parser kept as
/// written (references to entities it did not expand, or everything read with entity
/// processing off) are written back as they were read; all other text is escaped.
///
/// Layout when not compact: every node starts on a new line, indented four spaces per open
/// element, except the very first node; a top-level element's end tag ends its line. Once text
/// has been written into an element, nothing more is broken or indented until that element is
/// closed, so mixed content stays on one line. Nothing checks that the calls make well-formed
/// XML: each OpenElement needs exactly one CloseElement, and attributes come right after
/// OpenElement. Failures of the stream are not reported (check it with ferror afterwards).
class QUILLON_API XMLPrinter : public XMLVisitor {
  public:
    /// stream: the output, which the printer never opens, flushes or closes; what one operation
    /// writes reaches it (in a few large fwrite calls) before the operation returns. Null
    /// selects memory mode (OutputText()). compact: no newlines or indentation. startLevel: added
    /// to every indentation (with it above 0, the last line gets no newline).
    explicit XMLPrinter(FILE* stream = nullptr, bool compact = false, int startLevel = 0);
    /// Releases the memory output; the stream stays open and unflushed.
    ~XMLPrinter() override;
    XMLPrinter(const XMLPrinter&) = delete;
    XMLPrinter& operator=(const XMLPrinter&) = delete;

    /// Writes the UTF-8 byte-order mark when writeBOM is set, then the declaration
    /// `<?xml version="1.0"?>` when writeDeclaration is set.
    void PushHeader(bool writeBOM, bool writeDeclaration);
    /// Starts an element: `<` and the name; the start tag stays open for attributes. The name
    /// is copied, so the caller's text may go at once. compactMode: no newline and indentation
    /// before this start tag.
    void OpenElement(const char* name, bool compactMode = false);
    /// Adds an attribute to the start tag just opened (before any content): name="value",
    /// with & < > " ' and TAB, LF, CR of the value escaped. The typed forms write the text
    /// XMLUtil::ToStr writes; a float is written in the shortest form that reads back as the
    /// same float. An attribute xml:space="preserve" makes the element's content keep its
    /// white space: no newline or indentation is written inside it, up to an element with
    /// xml:space="default".
    ///@{
    void PushAttribute(const char* name, const char* value);
    void PushAttribute(const char* name, int value);
    void PushAttribute(const char* name, unsigned value);
    void PushAttribute(const char* name, int64_t value);
    void PushAttribute(const char* name, uint64_t value);
    void PushAttribute(const char* name, bool value);
    void PushAttribute(const char* name, float value);
    void PushAttribute(const char* name, double value);
    ///@}
    /// The 64-bit forms for the other 64-bit integer type (long or long long, whichever
    /// int64_t is not), so that `PushAttribute("n", 5LL)`, `PushText(5L)` and their unsigned
    /// forms pick one overload on every platform.
    ///@{
    void PushAttribute(const char* name, detail::OtherInt64 value) {
        PushAttribute(name, static_cast<int64_t>(value));
    }
    void PushAttribute(const char* name, detail::OtherUint64 value) {
        PushAttribute(name, static_cast<uint64_t>(value));
    }
    void PushText(detail::OtherInt64 value) { PushText(static_cast<int64_t>(value)); }
    void PushText(detail::OtherUint64 value) { PushText(static_cast<uint64_t>(value)); }
    ///@}
    /// How the output will be read back, which decides how text of white space only is
    /// written: raw where that reading keeps it (WHITESPACE_PRESERVE, or inside
    /// xml:space="preserve"), else as character references, so that it is not dropped. In
    /// WHITESPACE_PRESERVE no newline or indentation is written inside an element printed from
    /// a tree that has text among its children. Printing a document sets it from the
    /// document's WhitespaceSetting(). Default: WHITESPACE_KEEP.
    ///@{
    void SetWhitespace(Whitespace mode) { whitespaceMode = mode; }
    Whitespace WhitespaceSetting() const { return whitespaceMode; }
    ///@}
    /// Closes the innermost open element: `/>` when it got no content, else the end tag, on a
    /// new line unless compactMode is set or text was written into the element. With no element
    /// open it writes nothing.
    virtual void CloseElement(bool compactMode = false);
    /// Writes text into the open element with & < > and CR escaped (quotes stay), or with
    /// cdata set as a CDATA section, unchanged except that each `]]>` inside splits it into two
    /// sections and each CR (which a reader would take for a line end) is written between two
    /// sections as `&#13;`. Text of white space only is written as WhitespaceSetting() says. Text
    /// never gets a newline or indentation before it. The typed forms write the text XMLUtil::ToStr
    /// writes, never as CDATA.
    ///@{
    void PushText(const char* text, bool cdata = false);
    void PushText(int64_t value);
    void PushText(uint64_t value);
    void PushText(int value);
    void PushText(unsigned value);
    void PushText(bool value);
    void PushText(float value);
    void PushText(double value);
    ///@}
    /// Writes a comment, `<!--comment-->`, unchanged, as a node of its own (on a new line unless
    /// the printer is compact).
    void PushComment(const char* comment);
    /// Writes a declaration or processing instruction, `<?value?>`, unchanged, as PushComment
    /// writes a comment.
    void PushDeclaration(const char* value);
    /// Writes other markup, `<!value>`, unchanged (such as DOCTYPE html), as PushComment writes a
    /// comment.
    void PushUnknown(const char* value);

    /// Starts printing a document: WhitespaceSetting() takes its white-space setting from now
    /// on (also for later pushes), and the byte-order mark is written when the document has
    /// one.
    bool VisitEnter(const XMLDocument& document) override;
    /// Writes nothing.
    bool VisitExit(const XMLDocument& document) override;
    /// Opens the element and writes its attributes; a child element asks CompactMode of its
    /// parent element, a top-level element follows the printer's setting. In WHITESPACE_PRESERVE
    /// an element with a text child gets no layout inside.
    bool VisitEnter(const XMLElement& element, const XMLAttribute* firstAttribute) override;
    /// Closes the element as CompactMode(element) says.
    bool VisitExit(const XMLElement& element) override;
    /// Writes the text, as CDATA when it is a CDATA section.
    bool Visit(const XMLText& text) override;
    /// Writes the comment.
    bool Visit(const XMLComment& comment) override;
    /// Writes the declaration.
    bool Visit(const XMLDeclaration& declaration) override;
    /// Writes the other markup.
    bool Visit(const XMLUnknown& unknown) override;

    /// Formatted output with printf conventions, for text of the caller's own; written as it
    /// stands, without escaping or layout. In memory mode a format the C library cannot render
    /// writes nothing.
    virtual void Print(const char* format, ...) QUILLON_PRINTF_LIKE(2, 3);

    /// The text written so far in memory mode, NUL-terminated; "" in stream mode. The string
    /// belongs to the printer and is valid until the next output, ResetOutput() or the
    /// printer's destruction.
    const char* OutputText() const { return output.Data(); }
    /// The size of OutputText() including its NUL (1 when nothing was written to memory).
    int OutputSize() const { return output.Count(); }
    /// Empties the memory output. When no element is open, the printer also starts afresh as
    /// for a new document: its next node gets no newline before it.
    void ResetOutput();

  protected:
    /// Whether element's children and end tag are printed compact: a child element's start tag
    /// asks its parent, an end tag asks its own element. Comments, declarations and other markup
    /// follow the printer's own setting. Default: the printer's own setting; override it to
    /// print chosen elements on one line.
    virtual bool CompactMode(const XMLElement& element);
    /// Writes the indentation for levels levels: four spaces each through Write; nothing for 0
    /// or less.
    virtual void PrintSpace(int levels);
    /// Writes size bytes (not NUL-terminated, they may hold NULs) to the stream or the memory
    /// output. Every byte of output passes here or through Putc.
    virtual void Write(const char* data, size_t size);
    /// Writes one byte to the stream or the memory output.
    virtual void Putc(char ch);

    /// Writes text escaped for element text (textContent: & < > and CR) or for an attribute
    /// value (& < > " ', TAB, LF and CR).
    void PrintString(const char* text, bool textContent);
    /// Writes the pending '>' of a start tag, if any.
    void SealElementIfJustOpened();
    /// Writes what must precede a new node: the pending '>', then newline and indentation
    /// unless compactMode is set or text was written into the open element.
    void PrepareForNewNode(bool compactMode);

  private:
    // The memory output: the text written so far and its NUL, in an in-object store of 20 bytes
    // and then on the heap, where growth to twice the size needed extends the block in place
    // when the allocator can (realloc), instead of copying the text each time.
    class OutputBuffer {
      public:
        OutputBuffer() = default;
        ~OutputBuffer();
        OutputBuffer(const OutputBuffer&) = delete;
        OutputBuffer& operator=(const OutputBuffer&) = delete;

        // Adds n bytes at the end and returns the first of them for the caller to fill.
        char* AppendMany(int n) {
            if (n < 0 || n > capacity - count) Grow(n);
            char* first = items + count;
            count += n;
            return first;
        }
        void Shrink(int n) { count -= n; }
        void Clear() { count = 0; }
        char* Data() { return items; }
        const char* Data() const { return items; }
        int Count() const { return count; }

        // Makes room for n more bytes, exactly: for a size known ahead, where Grow would double.
        void Reserve(int n);

      private:
        void Grow(int n);
        void Resize(int newCapacity);

        char* items = inlineItems;
        char inlineItems[20];
        int capacity = 20;
        int count = 0;
    };

    // How the library's own operations write (src/output/emit.h): straight into the memory
    // output or the stream when this object is a plain XMLPrinter, whose hooks are then known,
    // and through the virtual Write, Putc and PrintSpace for any subclass. While one operation
    // of a plain printer runs, its bytes go into room reserved at the end of the output,
    // [roomAt, roomEnd), which is given back when the operation ends (OutputScope). In stream
    // mode the output is the printer's own buffer, handed to the stream in large writes
    // (SendOutput) and always by the end of the operation.
    class OutputScope;
    // The layout's sink for the push operations: the Emit functions below.
    class EmitSink;
    bool DirectOutput();
    void Emit(const char* data, size_t size);
    void EmitString(const char* text);
    void EmitByte(char ch);
    void EmitSpace(int levels);
    void EmitEntity(char ch);
    void AppendToMemory(const char* data, size_t size);
    void OpenRoom(size_t size);
    void CloseRoom();
    void MoreRoom(size_t size, size_t step);
    void EnsureRoom(size_t size);
    void CopyToRoom(const char* text, unsigned char stops);
    void SendOutput();

    // A plain printer prints a whole tree in one pass (src/output/tree_writer.cpp); the Accept
    // functions of documents and elements hand the tree over.
    class TreeWriter;
    friend class XMLDocument;
    friend class XMLElement;
    static XMLPrinter* PlainPrinter(XMLVisitor* visitor);
    bool PrintTree(const XMLNode& top);

    // An open element: where its name stands in openNames, and how its content treats white
    // space (the bits of src/output/layout.h).
    struct OpenEntry {
        int nameOffset;
        int nameLength;
        unsigned char space;
    };
    // The white-space bits of the innermost open element, or of the top level.
    unsigned char OpenSpace() const;
    void WriteBlankText(const char* text);
    // Parsed text keeps its KEPT_MARKS (see StrPair): the printer writes such text back as it
    // was read, through PrintString while keptMarks holds them.
    static unsigned KeptMarksOf(const XMLText& text);
    static unsigned KeptMarksOf(const XMLAttribute& attribute);
    void PrintKept(const char* text, bool textContent);
    class KeptScope;

    // 0 until the first output settles the path, then 1 for direct output, -1 for the hooks.
    signed char outputPath = 0;
    Whitespace whitespaceMode = WHITESPACE_KEEP;
    GrowArray<OpenEntry, 10> openElements;
    // The names of the open elements, one after another, each with a NUL.
    GrowArray<char, 128> openNames;
    FILE* stream;
    // The line layout (src/output/layout.h).
    detail::LayoutState layout;
    unsigned keptMarks = 0;  // of the parsed text being printed
    bool compact;
    char* roomAt = nullptr;
    char* roomEnd = nullptr;
    OutputBuffer output;
};

// ============================================================================================
// XPath 1.0 queries
// ============================================================================================

/// The kind of an XPath result (XMLXPathResult::Type).
enum XPathType : int {
    /// A set of nodes, in document order without duplicates.
    XPATH_NODE_SET = 0,
    /// true or false.
    XPATH_BOOLEAN = 1,
    /// A double.
    XPATH_NUMBER = 2,
    /// A string.
    XPATH_STRING = 3
};

/// One member of a node-set: a tree node, or an attribute together with its element (an
/// attribute's parent in XPath). The pointers are borrowed from the tree, as every node
/// pointer is.
struct XMLXPathItem {
    /// The node; for an attribute, its element.
    const XMLNode* node;
    /// The attribute, or null when the item is node itself.
    const XMLAttribute* attribute;
};

/// The XPath compiler and evaluator behind XMLXPath; not for callers.
namespace detail::xpath {
struct Program;
struct Value;
struct Variables;
}  // namespace detail::xpath

/// What evaluating an XPath expression gave: a node-set, a boolean, a number or a string.
/// Reuse one result for many evaluations to keep its storage. A string that ItemString or
/// StringValue returns lives until the next call of either, the next evaluation into the
/// result, or its destruction; copy it to keep it longer.
class QUILLON_API XMLXPathResult {
    friend class XMLXPath;

  public:
    /// An empty node-set.
    XMLXPathResult();
    ~XMLXPathResult();
    XMLXPathResult(const XMLXPathResult&) = delete;
    XMLXPathResult& operator=(const XMLXPathResult&) = delete;

    /// The kind of the value.
    XPathType Type() const;
    /// The number of nodes of a node-set; 0 for the other kinds.
    int Count() const;
    /// Node i (0 to Count() - 1) of a node-set, in document order.
    XMLXPathItem Item(int i) const;
    /// The string-value of node i: an attribute's value, the text of a text node, all the
    /// descendant text of an element or document, a comment's or processing instruction's text.
    const char* ItemString(int i) const;

    /// The value converted as XPath's boolean() does (a node-set: not empty).
    bool BooleanValue() const;
    /// The value converted as XPath's number() does (NaN when it is no number).
    double NumberValue() const;
    /// The value converted as XPath's string() does (numbers: "12", "0.5", "NaN",
    /// "-Infinity", never an exponent; a node-set: its first node's string-value).
    const char* StringValue() const;

    /// Why the last evaluation into this result failed; empty after a success.
    const char* ErrorMessage() const;

  private:
    detail::xpath::Value* value;
    mutable char* text = nullptr;  // the last string handed out
    char* error = nullptr;
    void SetText(const char* data, size_t length) const;
    void SetError(const char* message);
};

/// A compiled XPath 1.0 expression (the W3C Recommendation: all 13 axes, with an empty
/// namespace axis; every operator; the 27 core functions). Compile once, evaluate against any
/// node many times.
///
/// The data model over the tree: the document is the root node; elements, text (plain text
/// and CDATA sections alike, each tree text node being one XPath text node), comments and
/// processing instructions are nodes; the XML declaration and DOCTYPE markup are not. An
/// element's attributes, except the namespace declarations xmlns and xmlns:*, are its
/// attribute nodes. Names are compared as written (qualified names, no namespace processing);
/// local-name(), name() and namespace-uri() resolve the xmlns attributes in scope. id() finds
/// elements by their xml:id attribute, there being no DTD types.
///
/// Evaluation keeps no state in the expression beyond its variables, so one XMLXPath may be
/// evaluated from several threads at once as long as the documents allow it (see the header's
/// note on threads) and no variable is set meanwhile.
class QUILLON_API XMLXPath {
  public:
    /// An expression that is not compiled yet.
    XMLXPath();
    /// Compiles expression (see Compile).
    explicit XMLXPath(const char* expression);
    ~XMLXPath();
    XMLXPath(const XMLXPath&) = delete;
    XMLXPath& operator=(const XMLXPath&) = delete;

    /// Compiles expression (null counts as empty). Returns false when it is not a valid
    /// expression: ErrorOffset and ErrorMessage then say where and what is wrong, and the
    /// expression cannot be evaluated until a compile succeeds. Variables stay bound.
    bool Compile(const char* expression);
    /// True after a successful Compile.
    bool IsCompiled() const { return program != nullptr; }
    /// The byte offset in the expression at which the last Compile found a fault; -1 when it
    /// succeeded.
    int ErrorOffset() const { return errorOffset; }
    /// What the last Compile found wrong; empty when it succeeded.
    const char* ErrorMessage() const;

    /// Binds the variable $name (a qualified name, without '$') to a value, replacing any
    /// earlier binding. A node-set is copied: its nodes must outlive the evaluations.
    ///@{
    void SetVariable(const char* name, double value);
    void SetVariable(const char* name, bool value);
    void SetVariable(const char* name, const char* value);
    void SetVariable(const char* name, const XMLXPathResult& value);
    ///@}
    /// Binds $name to the node-set of the count items (sorted into document order, duplicates
    /// dropped); the nodes must outlive the evaluations.
    void SetVariable(const char* name, const XMLXPathItem* items, int count);
    /// Removes every variable binding.
    void ClearVariables();

    /// Evaluates the expression with context as the context node (position and size 1) and
    /// puts the value into result. Returns false, with result->ErrorMessage() saying why, when
    /// the expression is not compiled, context is null, a variable is not bound, or a value has
    /// the wrong kind (a node-set is needed for '/', '|', a predicate's filter, count() and the
    /// like). Text read from the tree may be decoded in place, as reading it always is.
    ///@{
    bool Evaluate(const XMLNode* context, XMLXPathResult* result) const;
    bool Evaluate(const XMLXPathItem& context, XMLXPathResult* result) const;
    ///@}

    /// Compiles expression and evaluates it at context in one call, for a query that runs
    /// once. Returns false when the expression does not compile (result->ErrorMessage() then
    /// reads "at byte N: what is wrong") or its evaluation fails, as Evaluate does.
    static bool Query(const char* expression, const XMLNode* context, XMLXPathResult* result);

  private:
    detail::xpath::Program* program = nullptr;
    detail::xpath::Variables* variables = nullptr;
    char* errorText = nullptr;
    int errorOffset = -1;
};

// ============================================================================================
// Inline definitions of the node links and kind tests
// ============================================================================================

inline XMLDocument* XMLNode::Document() const {
    if (Kind() == KIND_DOCUMENT) return static_cast<XMLDocument*>(const_cast<XMLNode*>(this));
    return static_cast<XMLDocument*>(detail::PoolBlockHeader::OwnerOf(this));
}
inline const XMLNode* XMLNode::ParentNode() const {
    return parentNode;
}
inline XMLNode* XMLNode::ParentNode() {
    return parentNode;
}
inline const XMLNode* XMLNode::FirstChildNode() const {
    return IsParent() ? static_cast<const XMLParentNode*>(this)->firstChild : nullptr;
}
inline XMLNode* XMLNode::FirstChildNode() {
    return IsParent() ? static_cast<XMLParentNode*>(this)->firstChild : nullptr;
}
inline const XMLNode* XMLNode::LastChildNode() const {
    const XMLNode* first = FirstChildNode();
    return first ? first->previousSibling : nullptr;
}
inline XMLNode* XMLNode::LastChildNode() {
    XMLNode* first = FirstChildNode();
    return first ? first->previousSibling : nullptr;
}
inline const XMLNode* XMLNode::PreviousSiblingNode() const {
    return parentNode && parentNode->firstChild != this ? previousSibling : nullptr;
}
inline XMLNode* XMLNode::PreviousSiblingNode() {
    return parentNode && parentNode->firstChild != this ? previousSibling : nullptr;
}

/// Defines the two forms of one kind test (an internal helper, undefined right after use).
#define QUILLON_KIND_TEST(Type, Name, KIND)                               \
    inline Type* XMLNode::Name() {                                        \
        return Kind() == KIND ? static_cast<Type*>(this) : nullptr;       \
    }                                                                     \
    inline const Type* XMLNode::Name() const {                            \
        return Kind() == KIND ? static_cast<const Type*>(this) : nullptr; \
    }
QUILLON_KIND_TEST(XMLElement, ToElement, KIND_ELEMENT)
QUILLON_KIND_TEST(XMLText, ToText, KIND_TEXT)
QUILLON_KIND_TEST(XMLComment, ToComment, KIND_COMMENT)
QUILLON_KIND_TEST(XMLDocument, ToDocument, KIND_DOCUMENT)
QUILLON_KIND_TEST(XMLDeclaration, ToDeclaration, KIND_DECLARATION)
QUILLON_KIND_TEST(XMLUnknown, ToUnknown, KIND_UNKNOWN)
#undef QUILLON_KIND_TEST

inline XMLElement* detail::StepToNext(XMLElement* item, std::string_view name) {
    return item->NextSiblingElement(name);
}
inline const XMLElement* detail::StepToNext(const XMLElement* item, std::string_view name) {
    return item->NextSiblingElement(name);
}
inline XMLNode* detail::StepToNext(XMLNode* item, std::string_view) {
    return item->NextSiblingNode();
}
inline const XMLNode* detail::StepToNext(const XMLNode* item, std::string_view) {
    return item->NextSiblingNode();
}
inline XMLAttribute* detail::StepToNext(XMLAttribute* item, std::string_view) {
    return const_cast<XMLAttribute*>(item->NextAttribute());
}
inline const XMLAttribute* detail::StepToNext(const XMLAttribute* item, std::string_view) {
    return item->NextAttribute();
}

}  // namespace quillon

#endif  // QUILLON_H
