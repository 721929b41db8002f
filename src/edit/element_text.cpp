// An element's text: the value of its text child, read as a string or typed, and set.
//
// GetText passes over leading comments to find the text; the typed queries and SetText look at
// the very first child only, so a comment in front of the text makes the queries report
// XML_NO_TEXT_NODE and SetText insert a new text child before the comment.
#include "quillon.h"
#include "values/value_text.h"

namespace quillon {

const char* XMLElement::GetText() const {
    const XMLNode* child = FirstChildNode();
    while (child && child->ToComment()) {
        child = child->NextSiblingNode();
    }
    if (child && child->ToText()) return child->Value();
    return nullptr;
}

const char* XMLElement::StringText(const char* defaultValue) const {
    const char* text = GetText();
    return text ? text : defaultValue;
}

// The text child keeps its place and its CDATA flag; only its value changes.
void XMLElement::SetText(const char* text) {
    XMLNode* first = FirstChildNode();
    if (first && first->ToText()) {
        first->SetValue(text, false);
        return;
    }
    InsertFirstChild(Document()->NewText(text));
}

void XMLElement::SetText(int v) {
    SetText(detail::ValueText(v).Text());
}
void XMLElement::SetText(unsigned v) {
    SetText(detail::ValueText(v).Text());
}
void XMLElement::SetText(int64_t v) {
    SetText(detail::ValueText(v).Text());
}
void XMLElement::SetText(uint64_t v) {
    SetText(detail::ValueText(v).Text());
}
void XMLElement::SetText(bool v) {
    SetText(detail::ValueText(v).Text());
}
void XMLElement::SetText(double v) {
    SetText(detail::ValueText(v).Text());
}
void XMLElement::SetText(float v) {
    SetText(detail::ValueText(v).Text());
}

namespace {

template <class T>
XMLError QueryText(const XMLNode* first, T* value, bool (*read)(const char*, T*)) {
    if (!first || !first->ToText()) return XML_NO_TEXT_NODE;
    return read(first->Value(), value) ? XML_SUCCESS : XML_CAN_NOT_CONVERT_TEXT;
}

}  // namespace

XMLError XMLElement::QueryIntText(int* v) const {
    return QueryText(FirstChildNode(), v, XMLUtil::ToInt);
}
XMLError XMLElement::QueryUnsignedText(unsigned* v) const {
    return QueryText(FirstChildNode(), v, XMLUtil::ToUnsigned);
}
XMLError XMLElement::QueryInt64Text(int64_t* v) const {
    return QueryText(FirstChildNode(), v, XMLUtil::ToInt64);
}
XMLError XMLElement::QueryUnsigned64Text(uint64_t* v) const {
    return QueryText(FirstChildNode(), v, XMLUtil::ToUnsigned64);
}
XMLError XMLElement::QueryBoolText(bool* v) const {
    return QueryText(FirstChildNode(), v, XMLUtil::ToBool);
}
XMLError XMLElement::QueryDoubleText(double* v) const {
    return QueryText(FirstChildNode(), v, XMLUtil::ToDouble);
}
XMLError XMLElement::QueryFloatText(float* v) const {
    return QueryText(FirstChildNode(), v, XMLUtil::ToFloat);
}

int XMLElement::IntText(int defaultValue) const {
    QueryIntText(&defaultValue);
    return defaultValue;
}
unsigned XMLElement::UnsignedText(unsigned defaultValue) const {
    QueryUnsignedText(&defaultValue);
    return defaultValue;
}
int64_t XMLElement::Int64Text(int64_t defaultValue) const {
    QueryInt64Text(&defaultValue);
    return defaultValue;
}
uint64_t XMLElement::Unsigned64Text(uint64_t defaultValue) const {
    QueryUnsigned64Text(&defaultValue);
    return defaultValue;
}
bool XMLElement::BoolText(bool defaultValue) const {
    QueryBoolText(&defaultValue);
    return defaultValue;
}
double XMLElement::DoubleText(double defaultValue) const {
    QueryDoubleText(&defaultValue);
    return defaultValue;
}
float XMLElement::FloatText(float defaultValue) const {
    QueryFloatText(&defaultValue);
    return defaultValue;
}

}  // namespace quillon
