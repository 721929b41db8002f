// The document: construction, node factories, deletion, clearing and the parse buffer.
#include <cstring>
#include <new>

#include "quillon.h"
#include "scan.h"

namespace quillon {

static_assert(sizeof(XMLDeclaration) == sizeof(XMLComment) &&
                  sizeof(XMLUnknown) == sizeof(XMLComment),
              "comments, declarations and other markup share one pool");

XMLDocument::XMLDocument(bool processEntities, Whitespace whitespaceMode)
    : XMLNode(nullptr), decodeEntities(processEntities), whitespace(whitespaceMode) {
    ownerDocument = this;
}

XMLDocument::~XMLDocument() {
    Clear();
    // The pools, the detached list and the error text are released by their destructors, in
    // that order.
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
    node->ownerPool = &pool;
    node->detachedSlot = detachedNodes.Count() - 1;
    detachedNodes[node->detachedSlot] = node;
    return node;
}

// Explicit instantiations for the parser, which lives in another file.
template XMLElement* XMLDocument::CreateUnlinkedNode<XMLElement>(MemPoolT<sizeof(XMLElement)>&);
template XMLText* XMLDocument::CreateUnlinkedNode<XMLText>(MemPoolT<sizeof(XMLText)>&);
template XMLComment* XMLDocument::CreateUnlinkedNode<XMLComment>(MemPoolT<sizeof(XMLComment)>&);
template XMLDeclaration* XMLDocument::CreateUnlinkedNode<XMLDeclaration>(
    MemPoolT<sizeof(XMLComment)>&);
template XMLUnknown* XMLDocument::CreateUnlinkedNode<XMLUnknown>(MemPoolT<sizeof(XMLComment)>&);

XMLElement* XMLDocument::NewElement(const char* name) {
    XMLElement* element = CreateUnlinkedNode<XMLElement>(elementStore);
    element->SetValue(name, false);
    return element;
}

XMLComment* XMLDocument::NewComment(const char* comment) {
    XMLComment* node = CreateUnlinkedNode<XMLComment>(miscStore);
    node->SetValue(comment, false);
    return node;
}

XMLText* XMLDocument::NewText(const char* text) {
    XMLText* node = CreateUnlinkedNode<XMLText>(textStore);
    node->SetValue(text, false);
    return node;
}

XMLDeclaration* XMLDocument::NewDeclaration(const char* text) {
    XMLDeclaration* node = CreateUnlinkedNode<XMLDeclaration>(miscStore);
    node->SetValue(text ? text : "xml version=\"1.0\" encoding=\"UTF-8\"", false);
    return node;
}

XMLUnknown* XMLDocument::NewUnknown(const char* text) {
    XMLUnknown* node = CreateUnlinkedNode<XMLUnknown>(miscStore);
    node->SetValue(text, false);
    return node;
}

void XMLDocument::DeleteNode(XMLNode* node) {
    if (!node) return;
    if (node->parentNode) {
        node->parentNode->DeleteChild(node);
    } else {
        node->ownerPool->SetTracked();
        XMLNode::DeleteNode(node);
    }
}

// Each entry knows its slot, so taking one out is a swap with the last entry, not a search.
void XMLDocument::MarkInUse(const XMLNode* constNode) {
    XMLNode* node = const_cast<XMLNode*>(constNode);
    const int slot = node->detachedSlot;
    if (slot < 0) return;
    detachedNodes.RemoveBySwap(slot);
    if (slot < detachedNodes.Count()) detachedNodes[slot]->detachedSlot = slot;
    node->detachedSlot = -1;
}

void XMLDocument::Clear() {
    DeleteChildren();
    while (!detachedNodes.IsEmpty())
        DeleteNode(detachedNodes[0]);
    ClearError();
    ReleaseSourceText();
    nestingDepth = 0;
}

char* XMLDocument::AllocateSourceText(size_t length) {
    ReleaseSourceText();
    if (length > static_cast<size_t>(-1) - 1 - detail::kScanSlack) throw std::bad_alloc();
    const size_t size = length + 1 + detail::kScanSlack;
    sourceText = new char[size];
    std::memset(sourceText + length, 0, 1 + detail::kScanSlack);
    return sourceText;
}

void XMLDocument::ReleaseSourceText() {
    delete[] sourceText;
    sourceText = nullptr;
}

void XMLDocument::ReleaseAllBlocks() {
    elementStore.ReleaseBlocks();
    attributeStore.ReleaseBlocks();
    textStore.ReleaseBlocks();
    miscStore.ReleaseBlocks();
}

}  // namespace quillon
