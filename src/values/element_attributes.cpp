// XMLElement's attributes by name: lookup, typed reads, find-or-create, setters, deletion.
#include "quillon.h"
#include "values/value_text.h"

namespace quillon {

// Names are matched exactly (XMLUtil::SameText): case-sensitive, no trimming, and a prefix
// such as x: is an ordinary part of the name.
const XMLAttribute* XMLElement::FindAttribute(const char* name) const {
    for (const XMLAttribute* a = attributeList; a; a = a->nextAttribute) {
        if (XMLUtil::SameText(a->Name(), name)) return a;
    }
    return nullptr;
}

const char* XMLElement::Attribute(const char* name, const char* text) const {
    const XMLAttribute* a = FindAttribute(name);
    if (!a) return nullptr;
    if (!text || XMLUtil::SameText(a->Value(), text)) return a->Value();
    return nullptr;
}

const char* XMLElement::StringAttribute(const char* name, const char* defaultValue) const {
    const XMLAttribute* a = FindAttribute(name);
    return a ? a->Value() : defaultValue;
}

const char* XMLElement::StringAttribute(std::string_view name, const char* defaultValue) const {
    const XMLAttribute* a = FindAttribute(name);
    return a ? a->Value() : defaultValue;
}

XMLAttribute* XMLElement::FindOrCreateAttribute(const char* name) {
    XMLAttribute* last = nullptr;
    for (XMLAttribute* a = attributeList; a; a = a->nextAttribute) {
        if (XMLUtil::SameText(a->Name(), name)) return a;
        last = a;
    }
    return AppendAttribute(last, NewAttribute(name, nullptr));
}

// The attribute is complete, name and value copied, before it joins the list: a copy that
// runs out of memory leaves the element as it was.
XMLAttribute* XMLElement::NewAttribute(const char* name, const char* text) {
    return NewAttribute(std::string_view(name), text ? std::string_view(text) : std::string_view(),
                        text != nullptr);
}

XMLAttribute* XMLElement::AppendAttribute(XMLAttribute* last, XMLAttribute* attribute) {
    if (last) {
        last->nextAttribute = attribute;
    } else {
        attributeList = attribute;
    }
    return attribute;
}

void XMLElement::DeleteAttribute(const char* name) {
    XMLAttribute* previous = nullptr;
    for (XMLAttribute* a = attributeList; a; previous = a, a = a->nextAttribute) {
        if (XMLUtil::SameText(a->Name(), name)) {
            if (previous) {
                previous->nextAttribute = a->nextAttribute;
            } else {
                attributeList = a->nextAttribute;
            }
            DestroyAttribute(a);
            return;
        }
    }
}

// ---- typed reads ---------------------------------------------------------------------------

namespace {

template <class T>
XMLError QueryByName(const XMLAttribute* a, T* value, XMLError (XMLAttribute::*query)(T*) const) {
    if (!a) return XML_NO_ATTRIBUTE;
    return (a->*query)(value);
}

}  // namespace

XMLError XMLElement::QueryIntAttribute(const char* name, int* v) const {
    return QueryByName(FindAttribute(name), v, &XMLAttribute::QueryIntValue);
}
XMLError XMLElement::QueryUnsignedAttribute(const char* name, unsigned* v) const {
    return QueryByName(FindAttribute(name), v, &XMLAttribute::QueryUnsignedValue);
}
XMLError XMLElement::QueryInt64Attribute(const char* name, int64_t* v) const {
    return QueryByName(FindAttribute(name), v, &XMLAttribute::QueryInt64Value);
}
XMLError XMLElement::QueryUnsigned64Attribute(const char* name, uint64_t* v) const {
    return QueryByName(FindAttribute(name), v, &XMLAttribute::QueryUnsigned64Value);
}
XMLError XMLElement::QueryBoolAttribute(const char* name, bool* v) const {
    return QueryByName(FindAttribute(name), v, &XMLAttribute::QueryBoolValue);
}
XMLError XMLElement::QueryDoubleAttribute(const char* name, double* v) const {
    return QueryByName(FindAttribute(name), v, &XMLAttribute::QueryDoubleValue);
}
XMLError XMLElement::QueryFloatAttribute(const char* name, float* v) const {
    return QueryByName(FindAttribute(name), v, &XMLAttribute::QueryFloatValue);
}

// The getters return the default both for a missing attribute and for one that does not
// convert; the queries tell the two apart.
int XMLElement::IntAttribute(const char* name, int defaultValue) const {
    QueryIntAttribute(name, &defaultValue);
    return defaultValue;
}
unsigned XMLElement::UnsignedAttribute(const char* name, unsigned defaultValue) const {
    QueryUnsignedAttribute(name, &defaultValue);
    return defaultValue;
}
int64_t XMLElement::Int64Attribute(const char* name, int64_t defaultValue) const {
    QueryInt64Attribute(name, &defaultValue);
    return defaultValue;
}
uint64_t XMLElement::Unsigned64Attribute(const char* name, uint64_t defaultValue) const {
    QueryUnsigned64Attribute(name, &defaultValue);
    return defaultValue;
}
bool XMLElement::BoolAttribute(const char* name, bool defaultValue) const {
    QueryBoolAttribute(name, &defaultValue);
    return defaultValue;
}
double XMLElement::DoubleAttribute(const char* name, double defaultValue) const {
    QueryDoubleAttribute(name, &defaultValue);
    return defaultValue;
}
float XMLElement::FloatAttribute(const char* name, float defaultValue) const {
    QueryFloatAttribute(name, &defaultValue);
    return defaultValue;
}

// ---- setters -------------------------------------------------------------------------------

// An existing attribute's value is replaced by a copy made before the old one is released; a
// new attribute is linked only once it is whole. Either way a failure changes nothing.
void XMLElement::SetAttribute(const char* name, const char* text) {
    XMLAttribute* last = nullptr;
    for (XMLAttribute* a = attributeList; a; a = a->nextAttribute) {
        if (XMLUtil::SameText(a->Name(), name)) {
            a->SetAttribute(text);
            return;
        }
        last = a;
    }
    AppendAttribute(last, NewAttribute(name, text));
}
void XMLElement::SetAttribute(const char* name, int v) {
    SetAttribute(name, detail::ValueText(v).Text());
}
void XMLElement::SetAttribute(const char* name, unsigned v) {
    SetAttribute(name, detail::ValueText(v).Text());
}
void XMLElement::SetAttribute(const char* name, int64_t v) {
    SetAttribute(name, detail::ValueText(v).Text());
}
void XMLElement::SetAttribute(const char* name, uint64_t v) {
    SetAttribute(name, detail::ValueText(v).Text());
}
void XMLElement::SetAttribute(const char* name, bool v) {
    SetAttribute(name, detail::ValueText(v).Text());
}
void XMLElement::SetAttribute(const char* name, double v) {
    SetAttribute(name, detail::ValueText(v).Text());
}
void XMLElement::SetAttribute(const char* name, float v) {
    SetAttribute(name, detail::ValueText(v).Text());
}

}  // namespace quillon
