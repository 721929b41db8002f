// XPath rows: an expression compiled once and evaluated on a parsed corpus document, by
// quillon and by libxml2, whose XPath is the usual choice of the peers' users.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <quillon.h>

#include <string>
#include <vector>

#include "suite.h"

namespace bench {
namespace {

// Expressions that every document answers: a descendant walk by name test, one with a
// predicate on attributes, and a string-value of the whole document.
struct Query {
    const char* name;
    const char* expression;
};
constexpr Query kQueries[] = {
    {"count-elements", "count(//*)"},
    {"with-attributes", "count(//*[@*])"},
    {"all-text", "string-length(string(/))"},
};

void Quillon(benchmark::State& state, const Input& in, const char* expression) {
    quillon::XMLDocument doc;
    if (doc.Parse(in.text.data(), in.text.size()) != quillon::XML_SUCCESS) {
        state.SkipWithError(doc.ErrorStr());
        return;
    }
    quillon::XMLXPath xpath(expression);
    quillon::XMLXPathResult result;
    for (auto _ : state) {
        if (!xpath.Evaluate(&doc, &result)) {
            state.SkipWithError(result.ErrorMessage());
            break;
        }
        benchmark::DoNotOptimize(result.NumberValue());
    }
    state.counters["value"] = result.NumberValue();
    CountInputBytes(state, in.text.size());
}

void Libxml2(benchmark::State& state, const Input& in, const char* expression) {
    xmlDocPtr doc = xmlReadMemory(in.text.data(), static_cast<int>(in.text.size()), "bench.xml",
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!doc) {
        state.SkipWithError("libxml2 cannot parse the document");
        return;
    }
    xmlXPathCompExprPtr compiled = xmlXPathCompile(BAD_CAST expression);
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    double value = 0;
    for (auto _ : state) {
        xmlXPathObjectPtr object = xmlXPathCompiledEval(compiled, context);
        value = xmlXPathCastToNumber(object);
        benchmark::DoNotOptimize(value);
        xmlXPathFreeObject(object);
    }
    state.counters["value"] = value;
    xmlXPathFreeContext(context);
    xmlXPathFreeCompExpr(compiled);
    xmlFreeDoc(doc);
    CountInputBytes(state, in.text.size());
}

void RegisterXPath(const std::vector<const Input*>& corpus) {
    for (const Input* input : corpus) {
        for (const Query& query : kQueries) {
            const std::string mode = std::string("xpath-") + query.name;
            const char* expression = query.expression;
            AddRow(mode, "quillon", input, [expression](benchmark::State& state, const Input& in) {
                Quillon(state, in, expression);
            });
            AddRow(mode, "libxml2", input, [expression](benchmark::State& state, const Input& in) {
                Libxml2(state, in, expression);
            });
        }
    }
}

const bool registered = AddSuite(RegisterXPath);

}  // namespace
}  // namespace bench
