// Node links, insertion, deletion, and the life of nodes and attributes.
//
// The children of a document or an element form a ring in one direction: each child's
// previousSibling is the one before it, and the first child's is the last child, so both ends
// are reached at once; nextSibling runs forward and is null after the last child.
#include <cstring>
#include <new>

#include "caller_data.h"
#include "quillon.h"

namespace quillon {

MemPoolBase::~MemPoolBase() = default;

// ---- XMLNode -------------------------------------------------------------------------------

XMLNode::~XMLNode() = default;

void XMLNode::SetValue(const char* str, bool borrowed) {
    if (borrowed) {
        value.SetBorrowed(str);
    } else {
        value.SetStr(str);
        Document()->ownsMemory = true;
    }
}

// The document keeps its own slot in a field of its own: the table holds the nodes' entries
// only, and goes with them when the document is cleared, while the document's slot stays.
void XMLNode::SetCallerData(void* data) {
    XMLDocument* doc = Document();
    if (Kind() == KIND_DOCUMENT) {
        doc->ownCallerData = data;
        return;
    }
    if (!data) {
        if (HasBits(NODE_CALLER_DATA)) doc->EraseCallerData(this);
        return;
    }
    if (!doc->callerData) doc->callerData = new XMLDocument::CallerDataTable();
    doc->callerData->entries[this] = data;
    SetBits(NODE_CALLER_DATA, NODE_CALLER_DATA);
}

void* XMLNode::CallerData() const {
    if (Kind() == KIND_DOCUMENT) return static_cast<const XMLDocument*>(this)->ownCallerData;
    if (!HasBits(NODE_CALLER_DATA)) return nullptr;
    return Document()->callerData->entries.find(this)->second;
}

void XMLDocument::EraseCallerData(const XMLNode* node) {
    if (callerData) callerData->entries.erase(node);
    const_cast<XMLNode*>(node)->SetBits(NODE_CALLER_DATA, 0);
}

namespace {

// Whether linking node under parent would put node inside its own subtree: node is parent
// itself or one of its ancestors. Only a node with children can be an ancestor, so inserting a
// leaf costs no walk, and building a deep chain stays linear.
bool IsSelfOrAncestor(const XMLNode* node, const XMLNode* parent) {
    if (node == parent) return true;
    if (!node->FirstChildNode()) return false;
    for (const XMLNode* up = parent->ParentNode(); up; up = up->ParentNode()) {
        if (up == node) return true;
    }
    return false;
}

}  // namespace

XMLNode* XMLNode::InsertEndChild(XMLNode* node) {
    if (!IsParent() || node->Document() != Document() || node->Kind() == KIND_DOCUMENT ||
        IsSelfOrAncestor(node, this)) {
        return nullptr;
    }
    XMLParentNode* self = static_cast<XMLParentNode*>(this);
    self->InsertChildPreamble(node);
    self->LinkEnd(node);
    return node;
}

XMLNode* XMLNode::InsertFirstChild(XMLNode* node) {
    if (!IsParent() || node->Document() != Document() || node->Kind() == KIND_DOCUMENT ||
        IsSelfOrAncestor(node, this)) {
        return nullptr;
    }
    XMLParentNode* self = static_cast<XMLParentNode*>(this);
    self->InsertChildPreamble(node);
    self->LinkFirst(node);
    return node;
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* afterThis, XMLNode* node) {
    if (!IsParent() || node->Document() != Document() || node->Kind() == KIND_DOCUMENT) {
        return nullptr;
    }
    if (afterThis->parentNode != this) return nullptr;
    if (afterThis == node) return node;
    if (afterThis->nextSibling == node) return node;
    if (IsSelfOrAncestor(node, this)) return nullptr;
    if (!afterThis->nextSibling) return InsertEndChild(node);
    XMLParentNode* self = static_cast<XMLParentNode*>(this);
    self->InsertChildPreamble(node);
    self->LinkAfter(afterThis, node);
    return node;
}

void XMLNode::DeleteChildren() {
    if (!IsParent()) return;
    XMLParentNode* self = static_cast<XMLParentNode*>(this);
    while (self->firstChild)
        DeleteChild(self->firstChild);
}

void XMLNode::DeleteChild(XMLNode* child) {
    if (child->parentNode != this) return;
    static_cast<XMLParentNode*>(this)->Unlink(child);
    DeleteNode(child);
}

void XMLNode::DeleteNode(XMLNode* node) {
    if (!node) return;
    XMLDocument* doc = node->Document();
    doc->MarkInUse(node);
    if (node->HasBits(NODE_CALLER_DATA)) doc->EraseCallerData(node);
    const unsigned kind = node->Kind();
    switch (kind) {
        case KIND_ELEMENT:
            static_cast<XMLElement*>(node)->~XMLElement();
            break;
        case KIND_TEXT:
            static_cast<XMLText*>(node)->~XMLText();
            break;
        case KIND_COMMENT:
            static_cast<XMLComment*>(node)->~XMLComment();
            break;
        case KIND_DECLARATION:
            static_cast<XMLDeclaration*>(node)->~XMLDeclaration();
            break;
        case KIND_UNKNOWN:
            static_cast<XMLUnknown*>(node)->~XMLUnknown();
            break;
        default:
            return;  // a document is never deleted as a node
    }
    doc->FreeNodeItem(kind, node);
}

// ---- XMLParentNode: the child ring -----------------------------------------------------------

XMLParentNode::~XMLParentNode() {
    DestroySubtree();
}

void XMLParentNode::LinkFirst(XMLNode* node) {
    node->parentNode = this;
    if (firstChild) {
        node->previousSibling = firstChild->previousSibling;
        firstChild->previousSibling = node;
    } else {
        node->previousSibling = node;
    }
    node->nextSibling = firstChild;
    firstChild = node;
}

void XMLParentNode::LinkAfter(XMLNode* afterThis, XMLNode* node) {
    node->parentNode = this;
    node->previousSibling = afterThis;
    node->nextSibling = afterThis->nextSibling;
    afterThis->nextSibling->previousSibling = node;
    afterThis->nextSibling = node;
}

void XMLParentNode::Unlink(XMLNode* child) {
    XMLNode* next = child->nextSibling;
    if (child == firstChild) {
        firstChild = next;
        if (next) next->previousSibling = child->previousSibling;  // the ring's link to the last
    } else {
        XMLNode* previous = child->previousSibling;
        previous->nextSibling = next;
        if (next) {
            next->previousSibling = previous;
        } else {
            firstChild->previousSibling = previous;  // the child was the last
        }
    }
    child->parentNode = nullptr;
    child->previousSibling = nullptr;
    child->nextSibling = nullptr;
}

void XMLParentNode::InsertChildPreamble(XMLNode* node) const {
    if (node->parentNode) {
        node->parentNode->Unlink(node);
    } else {
        Document()->MarkInUse(node);
        Document()->SetTrackedFor(node->Kind());
    }
}

// Post-order walk: descend to a leaf, free it, climb to its parent, repeat. An element's
// attributes are freed when the walk first reaches it, as its own destructor would do first.
void XMLParentNode::DestroySubtree() {
    XMLParentNode* current = this;
    for (;;) {
        XMLNode* child = current->firstChild;
        if (!child) {
            if (current == this) return;
            XMLParentNode* parent = current->parentNode;
            parent->Unlink(current);
            DeleteNode(current);
            current = parent;
            continue;
        }
        if (child->IsParent()) {
            if (child->Kind() == KIND_ELEMENT)
                static_cast<XMLElement*>(child)->DeleteAllAttributes();
            current = static_cast<XMLParentNode*>(child);
            continue;
        }
        current->Unlink(child);
        DeleteNode(child);
    }
}

// ---- XMLElement: attribute storage -----------------------------------------------------------

XMLElement::~XMLElement() {
    DeleteAllAttributes();
}

void XMLElement::DeleteAllAttributes() {
    while (attributeList) {
        XMLAttribute* next = attributeList->nextAttribute;
        DestroyAttribute(attributeList);
        attributeList = next;
    }
}

// Attributes made through the interface get copies of their name and value, so the document
// then owns memory that only destroying the attribute gives back.
XMLAttribute* XMLElement::CreateAttribute() {
    auto& pool = Document()->attributeStore;
    XMLAttribute* attribute = new (pool.Alloc()) XMLAttribute();
    pool.SetTracked();
    Document()->ownsMemory = true;
    return attribute;
}

void XMLElement::DestroyAttribute(XMLAttribute* attribute) {
    if (!attribute) return;
    attribute->~XMLAttribute();
    Document()->attributeStore.Free(attribute);
}

// ---- XMLAttribute: name and text -------------------------------------------------------------

XMLAttribute::~XMLAttribute() {
    if (value.HolderBits() & OWNS_NAME) delete[] name;
}

// Every owned copy is recorded with the document (found through the attribute's pool block),
// which then destroys its tree attribute by attribute instead of dropping it whole.
void XMLAttribute::SetOwnedValue(const char* text) {
    value.SetStr(text);
    static_cast<XMLDocument*>(detail::PoolBlockHeader::OwnerOf(this))->ownsMemory = true;
}

void XMLAttribute::SetName(const char* newName) {
    SetNameCopy(newName, std::strlen(newName));
}

// The copy is made before the old name is released, so text may point into the current name.
void XMLAttribute::SetNameCopy(const char* text, size_t length) {
    char* copy = new char[length + 1];
    if (length) std::memcpy(copy, text, length);
    copy[length] = '\0';
    if (value.HolderBits() & OWNS_NAME) delete[] name;
    name = copy;
    value.SetHolderBits(OWNS_NAME, OWNS_NAME);
    static_cast<XMLDocument*>(detail::PoolBlockHeader::OwnerOf(this))->ownsMemory = true;
}

}  // namespace quillon
