// The document: construction, node factories, deletion, clearing and the parse buffer.
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "caller_data.h"
#include "quillon.h"
#include "scan.h"

namespace quillon {

static_assert(sizeof(XMLDeclaration) == sizeof(XMLComment) &&
                  sizeof(XMLUnknown) == sizeof(XMLComment),
              "comments, declarations and other markup share one pool");

namespace {

constexpr size_t kSeedBlockCount = 4;
constexpr size_t kSeedBytes = kSeedBlockCount * detail::PoolBlockHeader::kBlockBytes;
// A parse buffer up to this size shares one allocation with the seed blocks when a document
// parses for the first time: one allocation instead of two is most of what a small document
// costs beyond its bytes. A larger buffer gains little from it, and the shared room stays
// allocated until the document goes (a later parse gets a buffer of its own), so the room kept
// so is bounded by the seed blocks' own size.
constexpr size_t kSharedTextLimit = kSeedBytes;
// The seed allocation is aligned to a block, so its lowest address bit is free to tell that
// the parse buffer's room follows the blocks in it.
constexpr uintptr_t kSharesText = 1;

char* SeedBase(void* seedBlocks) {
    return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(seedBlocks) & ~kSharesText);
}

// Whether text is the buffer that shares the seed allocation (and goes with it).
bool IsSharedText(void* seedBlocks, const char* text) {
    return (reinterpret_cast<uintptr_t>(seedBlocks) & kSharesText) &&
           text == SeedBase(seedBlocks) + kSeedBytes;
}

char* NewSeedBlocks(size_t extraBytes) {
    return static_cast<char*>(::operator new(
        kSeedBytes + extraBytes, std::align_val_t(detail::PoolBlockHeader::kBlockBytes)));
}

// A buffer this large is mapped on its own by the C library (glibc's default maps every
// allocation of 32 MiB and more so), and each parse writes it from its first byte to its last,
// so its fresh pages cost a fault each: on Linux it asks for huge pages, which take about half
// the time off copying the text in. The advice goes with the mapping when the buffer is freed.
constexpr size_t kHugePageTextBytes = size_t{32} << 20;

void AdviseLargeBuffer(char* buffer, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < kHugePageTextBytes) return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const uintptr_t page = static_cast<uintptr_t>(pageSize);
    const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(page - 1);
    // Only advice: a kernel without huge pages refuses it, and the buffer works as it is.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}

template <class Pool0, class Pool1, class Pool2, class Pool3>
void SeedEach(char* blocks, Pool0& pool0, Pool1& pool1, Pool2& pool2, Pool3& pool3) {
    constexpr size_t kBlock = detail::PoolBlockHeader::kBlockBytes;
    pool0.SeedBlock(blocks);
    pool1.SeedBlock(blocks + kBlock);
    pool2.SeedBlock(blocks + 2 * kBlock);
    pool3.SeedBlock(blocks + 3 * kBlock);
}

}  // namespace

XMLDocument::XMLDocument(bool processEntities, Whitespace whitespaceMode)
    : XMLParentNode(KIND_DOCUMENT),
      decodeEntities(processEntities),
      whitespace(whitespaceMode),
      elementStore(static_cast<void*>(this)),
      attributeStore(static_cast<void*>(this)),
      textStore(static_cast<void*>(this)),
      miscStore(static_cast<void*>(this)) {}

// What Clear does, less what the members' destructors do anyway (the pools forget their
// items, the error text frees its copy).
XMLDocument::~XMLDocument() {
    if (ownsMemory) {
        DeleteChildren();
        while (!detachedNodes.IsEmpty())
            DeleteNode(detachedNodes[0]);
    }
    firstChild = nullptr;  // the base class finds no tree to walk
    delete callerData;
    if (doctype) ReleaseDoctype();
    ReleaseSourceText();
    // The pools only forget the seeded blocks; nothing touches them from here on.
    ::operator delete(SeedBase(seedBlocks), std::align_val_t(detail::PoolBlockHeader::kBlockBytes));
    // The pools, the detached list and the error text are released by their destructors, in
    // that order.
}

XMLDocument::XMLDocument(XMLDocument&& other) noexcept
    : XMLDocument(other.decodeEntities, other.whitespace) {
    nestingLimit = other.nestingLimit;
    strict = other.strict;
    attributeDefaults = other.attributeDefaults;
    byteOrderMark = other.byteOrderMark;
    ownCallerData = other.ownCallerData;
    other.ownCallerData = nullptr;
    lineNumber = other.lineNumber;
    SwapContent(other);
}

XMLDocument& XMLDocument::operator=(XMLDocument&& other) noexcept {
    if (&other == this) return *this;
    Clear();
    decodeEntities = other.decodeEntities;
    whitespace = other.whitespace;
    nestingLimit = other.nestingLimit;
    strict = other.strict;
    attributeDefaults = other.attributeDefaults;
    byteOrderMark = other.byteOrderMark;
    ownCallerData = other.ownCallerData;
    other.ownCallerData = nullptr;
    lineNumber = other.lineNumber;
    SwapContent(other);
    return *this;
}

// Nodes find their document through their pool block's header, and top-level nodes through
// their parent link: those are the only pointers to the document object, so the pools' swap
// re-points the headers and the top-level children are re-pointed here.
void XMLDocument::SwapContent(XMLDocument& other) noexcept {
    std::swap(firstChild, other.firstChild);
    std::swap(ownsMemory, other.ownsMemory);
    std::swap(errorCode, other.errorCode);
    std::swap(errorLine, other.errorLine);
    std::swap(errorColumn, other.errorColumn);
    std::swap(errorOffset, other.errorOffset);
    {
        StrPair held;
        errorText.TransferTo(&held);
        other.errorText.TransferTo(&errorText);
        held.TransferTo(&other.errorText);
    }
    std::swap(sourceText, other.sourceText);
    std::swap(sourceLength, other.sourceLength);
    std::swap(seedBlocks, other.seedBlocks);
    std::swap(currentLine, other.currentLine);
    std::swap(nestingDepth, other.nestingDepth);
    std::swap(textFlags, other.textFlags);
    std::swap(attributeFlags, other.attributeFlags);
    std::swap(keepBlankText, other.keepBlankText);
    std::swap(doctype, other.doctype);
    std::swap(callerData, other.callerData);
    erasedLineFeeds.Swap(other.erasedLineFeeds);  // they point into sourceText
    detachedNodes.Swap(other.detachedNodes);
    elementStore.Swap(other.elementStore);
    attributeStore.Swap(other.attributeStore);
    textStore.Swap(other.textStore);
    miscStore.Swap(other.miscStore);
    for (XMLNode* child = firstChild; child; child = child->nextSibling)
        child->parentNode = this;
    for (XMLNode* child = other.firstChild; child; child = child->nextSibling)
        child->parentNode = &other;
}

template <class NodeType, int POOL_ITEM_SIZE>
NodeType* XMLDocument::CreateUnlinkedNode(MemPoolT<POOL_ITEM_SIZE>& pool) {
    static_assert(sizeof(NodeType) <= POOL_ITEM_SIZE, "pool items too small");
    // The slot is reserved first so that a failed allocation leaves nothing behind.
    detachedNodes.Append(nullptr);
    void* memory;
    try {
        memory = pool.Alloc();
    } catch (...) {
        detachedNodes.RemoveLast();
        throw;
    }
    NodeType* node = new (memory) NodeType(this);
    node->SetBits(NODE_DETACHED, NODE_DETACHED);
    node->detachedSlot = detachedNodes.Count() - 1;
    detachedNodes[detachedNodes.Count() - 1] = node;
    ownsMemory = true;
    return node;
}

// A factory's node takes its value or goes: a copy that runs out of memory leaves no node behind.
void XMLDocument::SetValueOrDelete(XMLNode* node, const char* text) {
    try {
        node->SetValue(text, false);
    } catch (...) {
        DeleteNode(node);
        throw;
    }
}

XMLElement* XMLDocument::NewElement(const char* name) {
    XMLElement* element = CreateUnlinkedNode<XMLElement>(elementStore);
    SetValueOrDelete(element, name);
    return element;
}

XMLComment* XMLDocument::NewComment(const char* comment) {
    XMLComment* node = CreateUnlinkedNode<XMLComment>(miscStore);
    SetValueOrDelete(node, comment);
    return node;
}

XMLText* XMLDocument::NewText(const char* text) {
    XMLText* node = CreateUnlinkedNode<XMLText>(textStore);
    SetValueOrDelete(node, text);
    return node;
}

XMLDeclaration* XMLDocument::NewDeclaration(const char* text) {
    XMLDeclaration* node = CreateUnlinkedNode<XMLDeclaration>(miscStore);
    SetValueOrDelete(node, text ? text : "xml version=\"1.0\" encoding=\"UTF-8\"");
    return node;
}

XMLUnknown* XMLDocument::NewUnknown(const char* text) {
    XMLUnknown* node = CreateUnlinkedNode<XMLUnknown>(miscStore);
    SetValueOrDelete(node, text);
    return node;
}

// The factories with a view: as the const char* forms, from the bytes up to the first NUL.
void XMLDocument::SetValueOrDelete(XMLNode* node, std::string_view text) {
    try {
        node->SetValue(text);
    } catch (...) {
        DeleteNode(node);
        throw;
    }
}

XMLElement* XMLDocument::NewElement(std::string_view name) {
    XMLElement* element = CreateUnlinkedNode<XMLElement>(elementStore);
    SetValueOrDelete(element, name);
    return element;
}
XMLComment* XMLDocument::NewComment(std::string_view comment) {
    XMLComment* node = CreateUnlinkedNode<XMLComment>(miscStore);
    SetValueOrDelete(node, comment);
    return node;
}
XMLText* XMLDocument::NewText(std::string_view text) {
    XMLText* node = CreateUnlinkedNode<XMLText>(textStore);
    SetValueOrDelete(node, text);
    return node;
}
XMLDeclaration* XMLDocument::NewDeclaration(std::string_view text) {
    XMLDeclaration* node = CreateUnlinkedNode<XMLDeclaration>(miscStore);
    SetValueOrDelete(node, text);
    return node;
}
XMLUnknown* XMLDocument::NewUnknown(std::string_view text) {
    XMLUnknown* node = CreateUnlinkedNode<XMLUnknown>(miscStore);
    SetValueOrDelete(node, text);
    return node;
}

void XMLDocument::DeleteNode(XMLNode* node) {
    if (!node || node->Kind() == KIND_DOCUMENT) return;
    if (node->parentNode) {
        node->parentNode->DeleteChild(node);
    } else {
        SetTrackedFor(node->Kind());
        XMLNode::DeleteNode(node);
    }
}

// Each entry knows its slot, so taking one out is a swap with the last entry, not a search.
void XMLDocument::MarkInUse(XMLNode* node) {
    if (!node->HasBits(NODE_DETACHED)) return;
    const int slot = static_cast<int>(node->detachedSlot);
    detachedNodes.RemoveBySwap(slot);
    if (slot < detachedNodes.Count()) detachedNodes[slot]->detachedSlot = slot;
    node->SetBits(NODE_DETACHED, 0);
    node->previousSibling = nullptr;
}

void XMLDocument::FreeNodeItem(unsigned kind, void* item) {
    switch (kind) {
        case KIND_ELEMENT:
            elementStore.Free(item);
            break;
        case KIND_TEXT:
            textStore.Free(item);
            break;
        default:
            miscStore.Free(item);
            break;
    }
}

void XMLDocument::SetTrackedFor(unsigned kind) {
    switch (kind) {
        case KIND_ELEMENT:
            elementStore.SetTracked();
            break;
        case KIND_TEXT:
            textStore.SetTracked();
            break;
        default:
            miscStore.SetTracked();
            break;
    }
}

// A tree that was only parsed holds no memory of its own (every span points into sourceText),
// so it is dropped whole: the pools take all their items back at once. Anything made or set
// through the interface is destroyed node by node first.
//
// A document that holds nothing (a new one, as every parse finds it first) has nothing to give
// back: pool items go only to a parse, which leaves its buffer in sourceText, or to the
// interface, which sets ownsMemory.
void XMLDocument::Clear() {
    if (!ownsMemory && !sourceText && !firstChild && !callerData && !doctype &&
        errorCode == XML_SUCCESS) {
        nestingDepth = 0;
        return;
    }
    if (ownsMemory) {
        DeleteChildren();
        while (!detachedNodes.IsEmpty())
            DeleteNode(detachedNodes[0]);
        ownsMemory = false;
    }
    firstChild = nullptr;
    delete callerData;
    callerData = nullptr;
    elementStore.Reset();
    attributeStore.Reset();
    textStore.Reset();
    miscStore.Reset();
    // Most documents have no error and no DOCTYPE: those are asked first, as they cost a call
    // each otherwise.
    if (errorCode != XML_SUCCESS) ClearError();
    ReleaseSourceText();
    if (doctype) ReleaseDoctype();
    nestingDepth = 0;
}

void XMLDocument::SetNestingLimit(int limit) {
    nestingLimit = limit < 1 ? 1 : limit;
}

char* XMLDocument::AllocateSourceText(size_t length) {
    ReleaseSourceText();
    if (length > static_cast<size_t>(-1) - 1 - detail::kScanSlack) throw std::bad_alloc();
    const size_t size = length + 1 + detail::kScanSlack;
    if (!seedBlocks && size <= kSharedTextLimit) {
        char* blocks = NewSeedBlocks(size);
        seedBlocks = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(blocks) | kSharesText);
        SeedEach(blocks, elementStore, attributeStore, textStore, miscStore);
        sourceText = blocks + kSeedBytes;
    } else {
        sourceText = new char[size];
        AdviseLargeBuffer(sourceText, size);
    }
    sourceLength = length;
    std::memset(sourceText + length, 0, 1 + detail::kScanSlack);
    return sourceText;
}

void XMLDocument::ReleaseSourceText() {
    if (!IsSharedText(seedBlocks, sourceText)) delete[] sourceText;
    sourceText = nullptr;
    sourceLength = 0;
}

// A parse needs a block from most pools at once; one aligned allocation for all four first
// blocks costs less than four. The first parse's buffer usually came with them already.
void XMLDocument::SeedPools() {
    if (seedBlocks) return;
    char* blocks = NewSeedBlocks(0);
    seedBlocks = blocks;
    SeedEach(blocks, elementStore, attributeStore, textStore, miscStore);
}

void XMLDocument::ReleaseAllBlocks() {
    elementStore.ReleaseBlocks();
    attributeStore.ReleaseBlocks();
    textStore.ReleaseBlocks();
    miscStore.ReleaseBlocks();
}

}  // namespace quillon
