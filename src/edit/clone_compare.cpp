// Copies of nodes and subtrees, within a document or into another, and node comparison.
//
// Copies never share memory with their source: names, values and attributes are copied as
// Value() gives them (decoded), so they are never decoded again and outlive the source.
#include "quillon.h"

namespace quillon {

namespace {

XMLDocument* TargetOf(XMLDocument* target, const XMLNode* source) {
    return target ? target : const_cast<XMLDocument*>(source->OwnerDocument());
}

}  // namespace

// ---- by node kind --------------------------------------------------------------------------

XMLNode* XMLNode::ShallowClone(XMLDocument* document) const {
    switch (Kind()) {
        case KIND_ELEMENT:
            return static_cast<const XMLElement*>(this)->ShallowClone(document);
        case KIND_TEXT:
            return static_cast<const XMLText*>(this)->ShallowClone(document);
        case KIND_COMMENT:
            return static_cast<const XMLComment*>(this)->ShallowClone(document);
        case KIND_DECLARATION:
            return static_cast<const XMLDeclaration*>(this)->ShallowClone(document);
        case KIND_UNKNOWN:
            return static_cast<const XMLUnknown*>(this)->ShallowClone(document);
        default:
            return nullptr;  // a document is copied with DeepCopy
    }
}

bool XMLNode::ShallowEqual(const XMLNode* compare) const {
    switch (Kind()) {
        case KIND_ELEMENT:
            return static_cast<const XMLElement*>(this)->ShallowEqual(compare);
        case KIND_TEXT:
            return static_cast<const XMLText*>(this)->ShallowEqual(compare);
        case KIND_COMMENT:
            return static_cast<const XMLComment*>(this)->ShallowEqual(compare);
        case KIND_DECLARATION:
            return static_cast<const XMLDeclaration*>(this)->ShallowEqual(compare);
        case KIND_UNKNOWN:
            return static_cast<const XMLUnknown*>(this)->ShallowEqual(compare);
        default:
            return false;  // a document equals nothing
    }
}

// ---- shallow copies ------------------------------------------------------------------------

// Attributes are appended in turn, so the copy keeps the source's order. The source's names
// are distinct, so each copy goes straight to the end of the list instead of being looked up
// first: cloning stays linear in the number of attributes. A copy that runs out of memory is
// destroyed before the failure goes on to the caller.
XMLNode* XMLElement::ShallowClone(XMLDocument* document) const {
    XMLDocument* target = TargetOf(document, this);
    XMLElement* copy = target->NewElement(Name());
    try {
        XMLAttribute* last = nullptr;
        for (const XMLAttribute* a = attributeList; a; a = a->nextAttribute) {
            XMLAttribute* attribute = copy->NewAttribute(a->Name(), a->Value());
            // What the parser kept as written stays so in the copy.
            attribute->value.AddKeptMarks(a->value.KeptMarks());
            last = copy->AppendAttribute(last, attribute);
        }
    } catch (...) {
        target->DeleteNode(copy);
        throw;
    }
    return copy;
}

XMLNode* XMLText::ShallowClone(XMLDocument* document) const {
    XMLText* copy = TargetOf(document, this)->NewText(Value());
    copy->value.AddKeptMarks(value.KeptMarks());
    copy->SetCDataSection(IsCDataSection());
    return copy;
}

XMLNode* XMLComment::ShallowClone(XMLDocument* document) const {
    return TargetOf(document, this)->NewComment(Value());
}

XMLNode* XMLDeclaration::ShallowClone(XMLDocument* document) const {
    return TargetOf(document, this)->NewDeclaration(Value());
}

XMLNode* XMLUnknown::ShallowClone(XMLDocument* document) const {
    return TargetOf(document, this)->NewUnknown(Value());
}

// ---- comparison ----------------------------------------------------------------------------

// Names and the attribute values pairwise in order; attribute names and children are not
// compared.
bool XMLElement::ShallowEqual(const XMLNode* compare) const {
    const XMLElement* other = compare ? compare->ToElement() : nullptr;
    if (!other || !XMLUtil::SameText(Name(), other->Name())) return false;
    const XMLAttribute* a = attributeList;
    const XMLAttribute* b = other->attributeList;
    for (; a && b; a = a->nextAttribute, b = b->nextAttribute) {
        if (!XMLUtil::SameText(a->Value(), b->Value())) return false;
    }
    return !a && !b;
}

// The CDATA flag is not compared.
bool XMLText::ShallowEqual(const XMLNode* compare) const {
    const XMLText* other = compare ? compare->ToText() : nullptr;
    return other && XMLUtil::SameText(Value(), other->Value());
}

bool XMLComment::ShallowEqual(const XMLNode* compare) const {
    const XMLComment* other = compare ? compare->ToComment() : nullptr;
    return other && XMLUtil::SameText(Value(), other->Value());
}

bool XMLDeclaration::ShallowEqual(const XMLNode* compare) const {
    const XMLDeclaration* other = compare ? compare->ToDeclaration() : nullptr;
    return other && XMLUtil::SameText(Value(), other->Value());
}

bool XMLUnknown::ShallowEqual(const XMLNode* compare) const {
    const XMLUnknown* other = compare ? compare->ToUnknown() : nullptr;
    return other && XMLUtil::SameText(Value(), other->Value());
}

// ---- deep copies ---------------------------------------------------------------------------

// A pre-order walk along the source's links, with copyParent the copy of the source node's
// parent. There is no recursion, so a tree of any depth built through the API can be copied.
// A pre-order walk along the source's links, with copyParent the copy of the source node's
// parent. There is no recursion, so a tree of any depth built through the API can be copied.
// Each copied node is linked as soon as it is whole, so a failure part way destroys the partial
// copy with its root.
XMLNode* XMLNode::DeepClone(XMLDocument* document) const {
    XMLDocument* target = TargetOf(document, this);
    XMLNode* copy = ShallowClone(target);
    if (!copy) return nullptr;
    try {
        const XMLNode* source = FirstChildNode();
        XMLNode* copyParent = copy;
        while (source) {
            XMLNode* child = source->ShallowClone(target);
            copyParent->InsertEndChild(child);
            if (const XMLNode* first = source->FirstChildNode()) {
                source = first;
                copyParent = child;
                continue;
            }
            while (!source->NextSiblingNode()) {
                source = source->ParentNode();
                if (source == this) return copy;
                copyParent = copyParent->ParentNode();
            }
            source = source->NextSiblingNode();
        }
    } catch (...) {
        target->DeleteNode(copy);
        throw;
    }
    return copy;
}

// The copy is built in a document of its own and then exchanged with the target's content, so
// a copy that runs out of memory leaves the target as it was.
void XMLDocument::DeepCopy(XMLDocument* target) const {
    if (!target || target == this) return;
    XMLDocument copy(target->decodeEntities, target->whitespace);
    for (const XMLNode* child = FirstChildNode(); child; child = child->NextSiblingNode()) {
        copy.InsertEndChild(child->DeepClone(&copy));
    }
    target->SwapContent(copy);
}

}  // namespace quillon
