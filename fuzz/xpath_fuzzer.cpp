// Fuzz target: compile any expression and evaluate it against a small document, from every
// node of it as the context.
//
// Input: the expression, then optionally a NUL and a document (a fixed one when there is none
// or it does not parse). Checks that compiling reports a position inside the expression, and
// that node-sets are in document order without duplicates.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

const char kDocument[] =
    "<?xml version='1.0'?><r xmlns:p='urn:p' xml:lang='en'><a id='1' p:x='2'>t<b/>"
    "<![CDATA[c]]></a><!--k--><?pi data?><p:c><d>4</d><d>x</d></p:c>text</r>";

// Each evaluation touches the whole of a node-set and its conversions.
void Consume(const XMLXPathResult& result, const std::vector<const XMLNode*>& order) {
    size_t bytes = std::strlen(result.StringValue());
    bytes += static_cast<size_t>(result.BooleanValue()) + (result.NumberValue() > 0);
    int last = -1;
    const XMLAttribute* lastAttribute = nullptr;
    for (int i = 0; i < result.Count(); ++i) {
        const XMLXPathItem item = result.Item(i);
        bytes += std::strlen(result.ItemString(i));
        int index = -1;
        for (size_t k = 0; k < order.size(); ++k)
            if (order[k] == item.node) index = static_cast<int>(k);
        fuzz::Check(index >= 0, "a node-set item outside the document");
        fuzz::Check(
            index > last || (index == last && item.attribute && item.attribute != lastAttribute),
            "a node-set out of document order or with a duplicate");
        last = index;
        lastAttribute = item.attribute;
    }
    (void)bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string expression = input.substr(0, split);
    XMLDocument doc;
    if (split == std::string::npos ||
        doc.Parse(input.c_str() + split + 1, size - split - 1) != XML_SUCCESS)
        doc.Parse(kDocument);

    XMLXPath xpath;
    if (!xpath.Compile(expression.c_str())) {
        fuzz::Check(xpath.ErrorOffset() >= 0 &&
                        static_cast<size_t>(xpath.ErrorOffset()) <= expression.size(),
                    "a compile error outside the expression");
        fuzz::Check(xpath.ErrorMessage()[0] != '\0', "a compile error without a message");
        return 0;
    }
    xpath.SetVariable("n", 2.0);
    xpath.SetVariable("s", "x");
    std::vector<const XMLNode*> order;
    for (const XMLNode* node = &doc; node; node = fuzz::NextInWalk(node, &doc))
        order.push_back(node);
    XMLXPathResult result;
    for (const XMLNode* context : order) {
        if (!xpath.Evaluate(context, &result)) {
            fuzz::Check(result.ErrorMessage()[0] != '\0', "an evaluation error without a message");
            continue;
        }
        Consume(result, order);
        if (const XMLElement* element = context->ToElement()) {
            for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute())
                if (xpath.Evaluate(XMLXPathItem{element, a}, &result)) Consume(result, order);
        }
    }
    return 0;
}
