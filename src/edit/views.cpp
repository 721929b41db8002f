// The std::string_view forms of names and values: lookups, setters and shortcuts.
//
// A view need not be NUL-terminated. Lookups compare it byte for byte with the stored name and
// never allocate; a view that holds a NUL byte matches no name. Setters copy the bytes up to
// the first NUL, as the const char* forms copy a C string.
#include <cstring>

#include "quillon.h"
#include "values/value_text.h"

namespace quillon {

namespace {

// Whether the NUL-terminated stored text is exactly the bytes of name. The stored text is read
// no further than its NUL, and a NUL inside name never matches (stored text ends there).
bool SameName(const char* stored, std::string_view name) {
    const size_t length = name.size();
    // The loop rejects a stored name that is too short: stored "id" against "idx" stops at i = 2,
    // where NUL differs from 'x'. The separate NUL test is for a view that has a NUL at the same
    // place; without it both sides would agree and the loop would read past the end of the stored
    // text.
    for (size_t i = 0; i < length; ++i) {
        if (stored[i] != name[i] || stored[i] == '\0') return false;
    }
    // Rejects a stored name that is longer than the view: stored "idx" against "id" passes the
    // loop, but stored[2] is 'x'.
    return stored[length] == '\0';
}

// The length of the text a setter stores: the view up to its first NUL.
size_t TextLength(std::string_view text) {
    // An empty view may have null data, which must not reach memchr. The five bytes of "ab", NUL,
    // "cd" give length 2.
    const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
}

// A view with null data matches every element.
const XMLElement* AsElementNamed(const XMLNode* node, std::string_view name) {
    const XMLElement* element = node->ToElement();
    if (!element) return nullptr;
    // Null data is the wildcard, not zero length: a default-constructed view matches every
    // element, while a view of "" has non-null data and matches only an empty name.
    if (!name.data() || SameName(element->Name(), name)) return element;
    return nullptr;
}

// The start node is itself tested, so sibling lookups pass in the neighbour and child lookups the
// first or last child. The walk ends only at null. Since the first child's raw back link holds the
// last child, the backward walk relies on PreviousSiblingNode to return null at the front.
template <bool kForward>
const XMLElement* ScanSiblings(const XMLNode* start, std::string_view name) {
    for (const XMLNode* node = start; node;
         node = kForward ? node->NextSiblingNode() : node->PreviousSiblingNode()) {
        if (const XMLElement* element = AsElementNamed(node, name)) return element;
    }
    return nullptr;
}

// Hands the node back under its own type, so the shortcuts below need no cast; null means the
// insertion was refused.
template <class Node>
Node* AppendNew(XMLElement* parent, Node* node) {
    return parent->InsertEndChild(node) ? node : nullptr;
}

}  // namespace

// ---- spans -----------------------------------------------------------------------------------

void StrPair::SetCopy(std::string_view str) {
    const size_t length = TextLength(str);
    // The copy is complete before Reset runs, because str may view the text this pair holds now.
    // If the allocation throws, the pair has not been touched.
    char* copy = new char[length + 1];
    // A zero length can come with a null data pointer, so memcpy is skipped.
    if (length) std::memcpy(copy, str.data(), length);
    copy[length] = '\0';
    Reset();
    text = copy;
    SetFlags(OWNS_BUFFER);
}

// ---- element lookups -------------------------------------------------------------------------

const XMLElement* XMLNode::FirstChildElement(std::string_view name) const {
    return ScanSiblings<true>(FirstChildNode(), name);
}
XMLElement* XMLNode::FirstChildElement(std::string_view name) {
    // The cast to const selects the const overload; without it this function would call itself.
    // Casting const away afterwards is sound because the caller reached the tree through a
    // non-const node. The other non-const lookups work the same way.
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->FirstChildElement(name));
}
const XMLElement* XMLNode::LastChildElement(std::string_view name) const {
    return ScanSiblings<false>(LastChildNode(), name);
}
XMLElement* XMLNode::LastChildElement(std::string_view name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->LastChildElement(name));
}
const XMLElement* XMLNode::NextSiblingElement(std::string_view name) const {
    return ScanSiblings<true>(NextSiblingNode(), name);
}
XMLElement* XMLNode::NextSiblingElement(std::string_view name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->NextSiblingElement(name));
}
const XMLElement* XMLNode::PreviousSiblingElement(std::string_view name) const {
    return ScanSiblings<false>(PreviousSiblingNode(), name);
}
XMLElement* XMLNode::PreviousSiblingElement(std::string_view name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->PreviousSiblingElement(name));
}
const XMLElement* XMLNode::ToElementWithName(std::string_view name) const {
    return AsElementNamed(this, name);
}
XMLElement* XMLNode::ToElementWithName(std::string_view name) {
    return const_cast<XMLElement*>(static_cast<const XMLNode*>(this)->ToElementWithName(name));
}

// ---- values and names ------------------------------------------------------------------------

void XMLNode::SetValue(std::string_view str) {
    value.SetCopy(str);
    // Reached only once the copy has been made; when SetCopy throws, the old value and this flag
    // both stay as they were.
    Document()->ownsMemory = true;
}

void XMLAttribute::SetOwnedValue(std::string_view text) {
    value.SetCopy(text);
    // The document is found through the header of the pool block that holds the attribute, not
    // through an element. NewAttribute depends on this, as it sets the value before the attribute
    // is linked.
    static_cast<XMLDocument*>(detail::PoolBlockHeader::OwnerOf(this))->ownsMemory = true;
}

void XMLAttribute::SetAttribute(std::string_view text) {
    SetOwnedValue(text);
}

void XMLAttribute::SetName(std::string_view newName) {
    SetNameCopy(newName.data(), TextLength(newName));
}

// ---- attributes by name ----------------------------------------------------------------------

const XMLAttribute* XMLElement::FindAttribute(std::string_view name) const {
    // The first match in list order wins. Unlike the element lookups there is no wildcard here: a
    // view with null data has length zero and matches only an empty name.
    for (const XMLAttribute* a = attributeList; a; a = a->nextAttribute) {
        if (SameName(a->Name(), name)) return a;
    }
    return nullptr;
}

const char* XMLElement::Attribute(std::string_view name, const char* text) const {
    const XMLAttribute* a = FindAttribute(name);
    if (!a) return nullptr;
    // A null text accepts whatever value the attribute has. The pointer returned is the
    // attribute's stored value, not the argument.
    if (!text || XMLUtil::SameText(a->Value(), text)) return a->Value();
    return nullptr;
}

const char* XMLElement::Attribute(std::string_view name, std::string_view text) const {
    const XMLAttribute* a = FindAttribute(name);
    // A null-data text is no wildcard in this form; it matches only an empty value.
    if (!a || !SameName(a->Value(), text)) return nullptr;
    return a->Value();
}

// Builds an attribute that is not yet in the list. hasText tells a value that was not given from
// one that is empty, so an empty text is still stored.
XMLAttribute* XMLElement::NewAttribute(std::string_view name, std::string_view text, bool hasText) {
    XMLAttribute* created = CreateAttribute();
    try {
        created->SetName(name);
        if (hasText) created->SetOwnedValue(text);
    } catch (...) {
        // No list refers to the attribute yet, so it has to be destroyed here before the exception
        // goes on.
        DestroyAttribute(created);
        throw;
    }
    return created;
}

XMLAttribute* XMLElement::FindOrCreateAttribute(std::string_view name) {
    XMLAttribute* last = nullptr;
    for (XMLAttribute* a = attributeList; a; a = a->nextAttribute) {
        if (SameName(a->Name(), name)) return a;
        last = a;
    }
    // last is the tail, or null when the element has no attributes. NewAttribute runs first, so if
    // it throws the list is unchanged. The new attribute has a name but no value set.
    return AppendAttribute(last, NewAttribute(name, std::string_view(), false));
}

void XMLElement::DeleteAttribute(std::string_view name) {
    XMLAttribute* previous = nullptr;
    // previous takes the old a before a moves on, so it trails by one and is null only at the
    // head. Just the first match is removed; without a match nothing changes.
    for (XMLAttribute* a = attributeList; a; previous = a, a = a->nextAttribute) {
        if (SameName(a->Name(), name)) {
            if (previous) {
                previous->nextAttribute = a->nextAttribute;
            } else {
                attributeList = a->nextAttribute;
            }
            // Destroyed only after unlinking, which still reads its next link.
            DestroyAttribute(a);
            return;
        }
    }
}

// As the const char* form: an existing value is replaced by a copy made first, a new attribute
// is linked once whole, so running out of memory changes nothing.
void XMLElement::SetAttribute(std::string_view name, std::string_view text) {
    XMLAttribute* last = nullptr;
    for (XMLAttribute* a = attributeList; a; a = a->nextAttribute) {
        if (SameName(a->Name(), name)) {
            a->SetOwnedValue(text);
            return;
        }
        last = a;
    }
    // The value is copied before the link is made. Going through FindOrCreateAttribute instead
    // would leave an attribute without its value in the list if that copy threw.
    AppendAttribute(last, NewAttribute(name, text, true));
}

void XMLElement::SetAttribute(const char* name, std::string_view text) {
    // The explicit view selects the overload above; passing name as it is would call this function
    // again. The name must not be null, since string_view measures it as a C string.
    SetAttribute(std::string_view(name), text);
}
void XMLElement::SetAttribute(std::string_view name, int v) {
    // The ValueText temporary lives until the whole call ends, by which time the text has been
    // copied. The explicit view matters because a bare const char* converts to bool more readily
    // than to a string_view. The other typed setters do the same.
    SetAttribute(name, std::string_view(detail::ValueText(v).Text()));
}
void XMLElement::SetAttribute(std::string_view name, unsigned v) {
    SetAttribute(name, std::string_view(detail::ValueText(v).Text()));
}
void XMLElement::SetAttribute(std::string_view name, int64_t v) {
    SetAttribute(name, std::string_view(detail::ValueText(v).Text()));
}
void XMLElement::SetAttribute(std::string_view name, uint64_t v) {
    SetAttribute(name, std::string_view(detail::ValueText(v).Text()));
}
void XMLElement::SetAttribute(std::string_view name, bool v) {
    SetAttribute(name, std::string_view(detail::ValueText(v).Text()));
}
void XMLElement::SetAttribute(std::string_view name, double v) {
    SetAttribute(name, std::string_view(detail::ValueText(v).Text()));
}
void XMLElement::SetAttribute(std::string_view name, float v) {
    SetAttribute(name, std::string_view(detail::ValueText(v).Text()));
}

// ---- text and shortcuts ----------------------------------------------------------------------

void XMLElement::SetText(std::string_view text) {
    XMLNode* first = FirstChildNode();
    // Only the very first child counts: with the children "one", <b/>, "two", just "one" is
    // replaced, and with <b/> in front a new text goes before it.
    if (first && first->ToText()) {
        first->SetValue(text);
        return;
    }
    InsertFirstChild(Document()->NewText(text));
}

XMLElement* XMLElement::InsertNewChildElement(std::string_view name) {
    // The element's own document makes the node, which then becomes the last child; the shortcuts
    // below follow the same path.
    return AppendNew(this, Document()->NewElement(name));
}
XMLComment* XMLElement::InsertNewComment(std::string_view comment) {
    return AppendNew(this, Document()->NewComment(comment));
}
XMLText* XMLElement::InsertNewText(std::string_view text) {
    return AppendNew(this, Document()->NewText(text));
}
XMLDeclaration* XMLElement::InsertNewDeclaration(std::string_view text) {
    return AppendNew(this, Document()->NewDeclaration(text));
}
XMLUnknown* XMLElement::InsertNewUnknown(std::string_view text) {
    return AppendNew(this, Document()->NewUnknown(text));
}

}  // namespace quillon
