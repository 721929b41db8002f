// XMLAttribute's typed view of its value: queries, getters with a default, and setters.
#include "quillon.h"
#include "values/value_text.h"

namespace quillon {

namespace {

// The typed queries share this path: read parses the text, and its bool result becomes an error
// code. T is deduced from both value and read, so a reader for another type does not compile. The
// readers store into value only when they succeed.
template <class T>
XMLError Query(const char* text, T* value, bool (*read)(const char*, T*)) {
    return read(text, value) ? XML_SUCCESS : XML_WRONG_ATTRIBUTE_TYPE;
}

}  // namespace

// An attribute that has a name but no value yet reads as "", which no reader accepts.
XMLError XMLAttribute::QueryIntValue(int* v) const {
    // Digits are read up to the first other byte, so "3.7" gives 3 and "12px" gives 12, both with
    // XML_SUCCESS.
    return Query(Value(), v, XMLUtil::ToInt);
}
XMLError XMLAttribute::QueryUnsignedValue(unsigned* v) const {
    return Query(Value(), v, XMLUtil::ToUnsigned);
}
XMLError XMLAttribute::QueryInt64Value(int64_t* v) const {
    return Query(Value(), v, XMLUtil::ToInt64);
}
XMLError XMLAttribute::QueryUnsigned64Value(uint64_t* v) const {
    return Query(Value(), v, XMLUtil::ToUnsigned64);
}
// A number is tried before the words, so "2" gives true and "0.5", read as 0, gives false.
XMLError XMLAttribute::QueryBoolValue(bool* v) const {
    return Query(Value(), v, XMLUtil::ToBool);
}
XMLError XMLAttribute::QueryDoubleValue(double* v) const {
    return Query(Value(), v, XMLUtil::ToDouble);
}
// The range is that of float: "1e39" fails here but converts in QueryDoubleValue.
XMLError XMLAttribute::QueryFloatValue(float* v) const {
    return Query(Value(), v, XMLUtil::ToFloat);
}

int XMLAttribute::IntValue(int defaultValue) const {
    // The default doubles as the output: a failed query leaves it untouched, so the status can be
    // dropped.
    QueryIntValue(&defaultValue);
    return defaultValue;
}
unsigned XMLAttribute::UnsignedValue(unsigned defaultValue) const {
    QueryUnsignedValue(&defaultValue);
    return defaultValue;
}
int64_t XMLAttribute::Int64Value(int64_t defaultValue) const {
    QueryInt64Value(&defaultValue);
    return defaultValue;
}
uint64_t XMLAttribute::Unsigned64Value(uint64_t defaultValue) const {
    QueryUnsigned64Value(&defaultValue);
    return defaultValue;
}
bool XMLAttribute::BoolValue(bool defaultValue) const {
    QueryBoolValue(&defaultValue);
    return defaultValue;
}
double XMLAttribute::DoubleValue(double defaultValue) const {
    QueryDoubleValue(&defaultValue);
    return defaultValue;
}
float XMLAttribute::FloatValue(float defaultValue) const {
    QueryFloatValue(&defaultValue);
    return defaultValue;
}

// The copy is made before the old value is released, so text may point into the current value.
void XMLAttribute::SetAttribute(const char* text) {
    SetOwnedValue(text);
}

void XMLAttribute::SetAttribute(int v) {
    // The ValueText temporary lives until the end of the full expression, so its stack buffer is
    // still valid while SetOwnedValue copies from it.
    SetOwnedValue(detail::ValueText(v).Text());
}
void XMLAttribute::SetAttribute(unsigned v) {
    SetOwnedValue(detail::ValueText(v).Text());
}
void XMLAttribute::SetAttribute(int64_t v) {
    SetOwnedValue(detail::ValueText(v).Text());
}
void XMLAttribute::SetAttribute(uint64_t v) {
    SetOwnedValue(detail::ValueText(v).Text());
}
void XMLAttribute::SetAttribute(bool v) {
    SetOwnedValue(detail::ValueText(v).Text());
}
// Seventeen significant digits are kept, so 0.1 is stored as 0.10000000000000001.
void XMLAttribute::SetAttribute(double v) {
    SetOwnedValue(detail::ValueText(v).Text());
}
void XMLAttribute::SetAttribute(float v) {
    SetOwnedValue(detail::ValueText(v).Text());
}

}  // namespace quillon
