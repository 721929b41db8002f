// Node links, insertion, deletion, and the life of nodes and attributes.
#include <new>

#include "quillon.h"

namespace quillon {

MemPoolBase::~MemPoolBase() = default;

// ---- XMLNode -------------------------------------------------------------------------------

XMLNode::XMLNode(XMLDocument* document) : ownerDocument(document) {}

// Children go first, without recursion (a tree built through the API can be arbitrarily deep).
XMLNode::~XMLNode() {
    DestroySubtree();
    if (parentNode) parentNode->Unlink(this);
}

const char* XMLNode::Value() const {
    if (static_cast<const XMLNode*>(ownerDocument) == this) return nullptr;
    return value.GetStr();
}

void XMLNode::SetValue(const char* str, bool borrowed) {
    if (borrowed) {
        value.SetBorrowed(str);
    } else {
        value.SetStr(str);
    }
}

void XMLNode::Unlink(XMLNode* child) {
    if (firstChild == child) firstChild = firstChild->nextSibling;
    if (lastChild == child) lastChild = lastChild->previousSibling;
    if (child->previousSibling) child->previousSibling->nextSibling = child->nextSibling;
    if (child->nextSibling) child->nextSibling->previousSibling = child->previousSibling;
    child->parentNode = nullptr;
    child->previousSibling = nullptr;
    child->nextSibling = nullptr;
}

void XMLNode::InsertChildPreamble(XMLNode* insertThis) const {
    if (insertThis->parentNode) {
        insertThis->parentNode->Unlink(insertThis);
    } else {
        ownerDocument->MarkInUse(insertThis);
        insertThis->ownerPool->SetTracked();
    }
}

XMLNode* XMLNode::InsertEndChild(XMLNode* node) {
    if (node->ownerDocument != ownerDocument) return nullptr;
    InsertChildPreamble(node);
    if (lastChild) {
        lastChild->nextSibling = node;
        node->previousSibling = lastChild;
        lastChild = node;
    } else {
        firstChild = lastChild = node;
        node->previousSibling = nullptr;
    }
    node->nextSibling = nullptr;
    node->parentNode = this;
    return node;
}

XMLNode* XMLNode::InsertFirstChild(XMLNode* node) {
    if (node->ownerDocument != ownerDocument) return nullptr;
    InsertChildPreamble(node);
    if (firstChild) {
        firstChild->previousSibling = node;
        node->nextSibling = firstChild;
        firstChild = node;
    } else {
        firstChild = lastChild = node;
        node->nextSibling = nullptr;
    }
    node->previousSibling = nullptr;
    node->parentNode = this;
    return node;
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* afterThis, XMLNode* node) {
    if (node->ownerDocument != ownerDocument) return nullptr;
    if (afterThis->parentNode != this) return nullptr;
    if (afterThis == node) return node;
    if (afterThis->nextSibling == node) return node;
    if (!afterThis->nextSibling) return InsertEndChild(node);
    InsertChildPreamble(node);
    node->previousSibling = afterThis;
    node->nextSibling = afterThis->nextSibling;
    afterThis->nextSibling->previousSibling = node;
    afterThis->nextSibling = node;
    node->parentNode = this;
    return node;
}

void XMLNode::DeleteChildren() {
    while (firstChild)
        DeleteChild(firstChild);
}

void XMLNode::DeleteChild(XMLNode* child) {
    Unlink(child);
    DeleteNode(child);
}

void XMLNode::DeleteNode(XMLNode* node) {
    if (!node) return;
    if (!node->ToDocument()) node->ownerDocument->MarkInUse(node);
    MemPoolBase* pool = node->ownerPool;
    node->~XMLNode();
    pool->Free(node);
}

// Post-order walk: descend to a leaf, free it, climb to its parent, repeat. An element's
// attributes are freed when the walk first reaches it, as its own destructor would do first.
void XMLNode::DestroySubtree() {
    XMLNode* current = this;
    for (;;) {
        if (XMLNode* child = current->firstChild) {
            if (XMLElement* element = child->ToElement()) element->DeleteAllAttributes();
            current = child;
            continue;
        }
        if (current == this) break;
        XMLNode* parent = current->parentNode;
        parent->Unlink(current);
        DeleteNode(current);
        current = parent;
    }
}

// ---- XMLElement: attribute storage -----------------------------------------------------------

XMLElement::~XMLElement() {
    DeleteAllAttributes();
}

void XMLElement::DeleteAllAttributes() {
    while (attributeList) {
        XMLAttribute* next = attributeList->nextAttribute;
        DeleteAttribute(attributeList);
        attributeList = next;
    }
}

XMLAttribute* XMLElement::CreateAttribute() {
    auto& pool = ownerDocument->attributeStore;  // the concrete pool: no virtual calls
    XMLAttribute* attribute = new (pool.Alloc()) XMLAttribute();
    attribute->ownerPool = &pool;
    pool.SetTracked();
    return attribute;
}

void XMLElement::DeleteAttribute(XMLAttribute* attribute) {
    if (!attribute) return;
    MemPoolBase* pool = attribute->ownerPool;
    attribute->~XMLAttribute();
    pool->Free(attribute);
}

// ---- XMLAttribute: name and text -------------------------------------------------------------

const char* XMLAttribute::Name() const {
    return name.GetStr();
}

const char* XMLAttribute::Value() const {
    const char* text = value.GetStr();
    return text ? text : "";
}

void XMLAttribute::SetName(const char* newName) {
    name.SetStr(newName);
}

}  // namespace quillon
