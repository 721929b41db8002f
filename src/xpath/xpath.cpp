// XMLXPath and XMLXPathResult: compiling, binding variables, evaluating, reading results.
#include <cstdlib>
#include <cstring>
#include <new>

#include "xpath/evaluator.h"

namespace quillon {

namespace {

// A heap copy of text that the result or expression owns (released with delete[]).
char* CopyText(const char* data, size_t length) {
    // One extra byte holds the terminator, so even a length of 0 gives a valid empty string.
    char* copy = new char[length + 1];
    std::memcpy(copy, data, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace

// ---- XMLXPathResult --------------------------------------------------------------------------

XMLXPathResult::XMLXPathResult()
    : value(new detail::xpath::Value(detail::xpath::Value::NodeSet({}))) {}

XMLXPathResult::~XMLXPathResult() {
    delete value;
    delete[] text;
    delete[] error;
}

XPathType XMLXPathResult::Type() const {
    return value->type;
}

// Other types count as 0, so a loop over the items simply does not run for them.
int XMLXPathResult::Count() const {
    return value->type == XPATH_NODE_SET ? static_cast<int>(value->nodes.size()) : 0;
}

// The index is not checked: it must be at least 0 and below Count().
XMLXPathItem XMLXPathResult::Item(int i) const {
    const detail::xpath::Item& item = value->nodes[static_cast<size_t>(i)];
    return XMLXPathItem{item.node, item.attribute};
}

// The text lives in a buffer shared with StringValue, so the pointer holds only until the next
// call that refills it. Copy it to keep several items.
const char* XMLXPathResult::ItemString(int i) const {
    std::string scratch;
    detail::xpath::AppendStringValue(value->nodes[static_cast<size_t>(i)], &scratch);
    SetText(scratch.data(), scratch.size());
    return text;
}

// A node-set is true when it has nodes, a string when it has characters, and a number unless it is
// 0 or NaN.
bool XMLXPathResult::BooleanValue() const {
    return detail::xpath::ToBoolean(*value);
}

double XMLXPathResult::NumberValue() const {
    return detail::xpath::ToNumber(*value);
}

const char* XMLXPathResult::StringValue() const {
    // A string result is returned in place, without touching the shared buffer; other types are
    // converted into it.
    if (value->type == XPATH_STRING) return value->string.c_str();
    const std::string converted = detail::xpath::ToString(*value);
    SetText(converted.data(), converted.size());
    return text;
}

const char* XMLXPathResult::ErrorMessage() const {
    return error ? error : "";
}

// Copies before deleting, so data may point into the old text, and a failed allocation leaves that
// text intact.
void XMLXPathResult::SetText(const char* data, size_t length) const {
    char* copy = CopyText(data, length);
    delete[] text;
    text = copy;
}

// Null clears the error, which ErrorMessage then shows as an empty string.
void XMLXPathResult::SetError(const char* message) {
    char* copy = message ? CopyText(message, std::strlen(message)) : nullptr;
    delete[] error;
    error = copy;
}

// ---- XMLXPath --------------------------------------------------------------------------------

XMLXPath::XMLXPath() = default;

XMLXPath::XMLXPath(const char* expression) {
    Compile(expression);
}

XMLXPath::~XMLXPath() {
    delete program;
    delete variables;
    delete[] errorText;
}

// The old program goes first, so a failed compile leaves none, and Evaluate refuses to run. Bound
// variables survive. errorOffset stays -1 unless this compile fails.
bool XMLXPath::Compile(const char* expression) {
    delete program;
    program = nullptr;
    delete[] errorText;
    errorText = nullptr;
    errorOffset = -1;
    auto* compiled = new detail::xpath::Program;
    int offset = 0;
    std::string message;
    if (!detail::xpath::Compile(expression ? expression : "", compiled, &offset, &message)) {
        // The parser may have added nodes before it failed, so the partial program is discarded.
        delete compiled;
        errorOffset = offset;
        errorText = CopyText(message.data(), message.size());
        return false;
    }
    program = compiled;
    return true;
}

const char* XMLXPath::ErrorMessage() const {
    return errorText ? errorText : "";
}

namespace {

// Creates the table on the first binding, which is why it takes the address of the member pointer.
// Binding a name again replaces its value.
void Bind(detail::xpath::Variables** variables, const char* name, detail::xpath::Value value) {
    if (!*variables) *variables = new detail::xpath::Variables;
    (*variables)->bindings[name ? name : ""] = std::move(value);
}

}  // namespace

void XMLXPath::SetVariable(const char* name, double value) {
    Bind(&variables, name, detail::xpath::Value::Number(value));
}

void XMLXPath::SetVariable(const char* name, bool value) {
    Bind(&variables, name, detail::xpath::Value::Boolean(value));
}

// Without this overload a string literal would convert to bool and select the one above.
void XMLXPath::SetVariable(const char* name, const char* value) {
    Bind(&variables, name, detail::xpath::Value::String(value ? value : ""));
}

// Binds a copy, so the result can be evaluated into again without changing the variable.
void XMLXPath::SetVariable(const char* name, const XMLXPathResult& value) {
    Bind(&variables, name, *value.value);
}

void XMLXPath::SetVariable(const char* name, const XMLXPathItem* items, int count) {
    detail::xpath::NodeList nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(detail::xpath::Item{items[i].node, items[i].attribute});
    // Callers may pass items in any order, but string and number conversions read nodes[0] as the
    // first node.
    detail::xpath::SortInDocumentOrder(&nodes);
    Bind(&variables, name, detail::xpath::Value::NodeSet(std::move(nodes)));
}

void XMLXPath::ClearVariables() {
    delete variables;
    // Bind tests this pointer, so it must be null for a new table to be made.
    variables = nullptr;
}

bool XMLXPath::Evaluate(const XMLNode* context, XMLXPathResult* result) const {
    return Evaluate(XMLXPathItem{context, nullptr}, result);
}

bool XMLXPath::Evaluate(const XMLXPathItem& context, XMLXPathResult* result) const {
    if (!result) return false;
    // Emptied before the checks, so a failure for a missing program or context leaves an empty
    // node-set, not the previous answer.
    result->value->nodes.clear();
    result->value->string.clear();
    result->value->type = XPATH_NODE_SET;
    if (!program) {
        result->SetError("the expression is not compiled");
        return false;
    }
    if (!context.node) {
        result->SetError("no context node");
        return false;
    }
    detail::xpath::Evaluator evaluator(*program, variables);
    std::string message;
    if (!evaluator.Run(detail::xpath::Item{context.node, context.attribute}, result->value,
                       &message)) {
        result->SetError(message.c_str());
        return false;
    }
    // Only a success clears the message of an earlier failure.
    result->SetError(nullptr);
    return true;
}

// Compiles for this one call, so no variables are bound. A compile error is copied into the result
// with its offset in front, as in "at byte 4: expected ')'", because the temporary expression is
// destroyed on return.
bool XMLXPath::Query(const char* expression, const XMLNode* context, XMLXPathResult* result) {
    if (!result) return false;
    XMLXPath xpath(expression);
    if (!xpath.IsCompiled()) {
        const std::string message =
            "at byte " + std::to_string(xpath.ErrorOffset()) + ": " + xpath.ErrorMessage();
        result->value->nodes.clear();
        result->value->type = XPATH_NODE_SET;
        result->SetError(message.c_str());
        return false;
    }
    return xpath.Evaluate(context, result);
}

}  // namespace quillon
