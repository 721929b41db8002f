// Element navigation among children and siblings, and the shortcuts that create and append.
//
// A null name matches every element; otherwise names match exactly (XMLUtil::SameText). The
// scans follow sibling links only and never descend.
#include "quillon.h"

namespace quillon {

namespace {

const XMLElement* AsElementNamed(const XMLNode* node, const char* name) {
    const XMLElement* element = node->ToElement();
    if (!element) return nullptr;
    if (!name || XMLUtil::SameText(element->Name(), name)) return element;
    return nullptr;
}

// Scans from start along next (forward) or previous (backward) siblings.
template <bool kForward>
const XMLElement* ScanSiblings(const XMLNode* start, const char* name) {
    for (const XMLNode* node = start; node;
         node = kForward ? node->NextSiblingNode() : node->PreviousSiblingNode()) {
        if (const XMLElement* element = AsElementNamed(node, name)) return element;
    }
    return nullptr;
}

// The node's own document made the node, so the insertion is never refused.
template <class Node>
Node* AppendNew(XMLElement* parent, Node* node) {
    return parent->InsertEndChild(node) ? node : nullptr;
}

}  // namespace

const XMLElement* XMLNode::FirstChildElement(const char* name) const {
    return ScanSiblings<true>(FirstChildNode(), name);
}
XMLElement* XMLNode::FirstChildElement(const char* name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->FirstChildElement(name));
}

const XMLElement* XMLNode::LastChildElement(const char* name) const {
    return ScanSiblings<false>(LastChildNode(), name);
}
XMLElement* XMLNode::LastChildElement(const char* name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->LastChildElement(name));
}

const XMLElement* XMLNode::NextSiblingElement(const char* name) const {
    return ScanSiblings<true>(NextSiblingNode(), name);
}
XMLElement* XMLNode::NextSiblingElement(const char* name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->NextSiblingElement(name));
}

const XMLElement* XMLNode::PreviousSiblingElement(const char* name) const {
    return ScanSiblings<false>(PreviousSiblingNode(), name);
}
XMLElement* XMLNode::PreviousSiblingElement(const char* name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->PreviousSiblingElement(name));
}

const XMLElement* XMLNode::ToElementWithName(const char* name) const {
    return AsElementNamed(this, name);
}
XMLElement* XMLNode::ToElementWithName(const char* name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->ToElementWithName(name));
}

XMLElement* XMLElement::InsertNewChildElement(const char* name) {
    return AppendNew(this, Document()->NewElement(name));
}
XMLComment* XMLElement::InsertNewComment(const char* comment) {
    return AppendNew(this, Document()->NewComment(comment));
}
XMLText* XMLElement::InsertNewText(const char* text) {
    return AppendNew(this, Document()->NewText(text));
}
XMLDeclaration* XMLElement::InsertNewDeclaration(const char* text) {
    return AppendNew(this, Document()->NewDeclaration(text));
}
XMLUnknown* XMLElement::InsertNewUnknown(const char* text) {
    return AppendNew(this, Document()->NewUnknown(text));
}

}  // namespace quillon
