// Fuzz target: XPath results agree with libxml2's on generated documents and expressions.
//
// The input is a stream of choices: it picks a small document (elements, attributes, text,
// CDATA, comments, processing instructions, namespace declarations, xml:lang and xml:id) and a
// few expressions from the XPath grammar (every axis but namespace, every node test,
// predicates, the 27 functions, every operator, literals, numbers and variables), each
// evaluated from the document and from two of its nodes. Both sides must agree on success,
// kind, number (NaN and the sign of zero included), string, boolean, and on the nodes of a
// node-set, their order and their string-values. With QUILLON_XPATHDIFF_FILES set (paths
// separated by ':'), the cheaper expressions also run on those files. Each input also prints
// a double made of its bytes and checks the text without libxml2 (CheckNumberText).
//
// Both trees are walked in document order, attributes after their element, so that a node of
// one side is known on the other by its place in the walk.
//
// Differences filtered before the comparison, where libxml2 departs from XPath 1.0:
// - An attribute's following axis holds its element's content; libxml2 leaves it out. An
//   expression with a following axis and an attribute step, or evaluated from an attribute,
//   is skipped when the two differ.
// - libxml2 leaves a predicate unevaluated where a positional predicate after it cannot hold
//   (as in [name(1)][2] on one node), so the error of a function given no node-set does not
//   come up there. An expression with such an argument that fails here only is skipped.
// - libxml2 prints numbers with at most 15 significant digits and with an exponent outside
//   a range; XPath asks for every digit needed and never an exponent. The generator keeps
//   to numbers both print alike (no division but by 1, 2, 4 or 0; small literals).
// - libxml2 reads the string "-" as the number -0, where XPath makes it NaN. A difference
//   in an expression that cuts strings is skipped when the expression has a '-' of its own
//   (a negative number becomes "-3"), or when the difference goes away on the same document
//   with '~' for each '-' of its values and text.
// - libxml2 returns some node-sets short (only the document for '/.//.', whose count() it
//   gives as every node): a node-set that differs from libxml2's, where libxml2's own count()
//   of the expression is its size here, is skipped.
// - Numbers made from strings (concat('2222', ...) div 1) can be larger than the generator's
//   own; libxml2 prints them with an exponent. A string result where libxml2's holds one is
//   skipped; CheckNumberText tests how numbers print here.
// - libxml2 reads a decimal from a string an ulp or so off the nearest double (the text
//   "1.2512" that concat() made); a number within a few ulps of libxml2's is taken as the
//   same. How this library reads and prints numbers is checked by CheckNumberText.
// - libxml2 reads a number with an exponent ("1e3") from a string; XPath's numbers have none,
//   so number('1e3') is NaN. The generated documents hold no such text.
// - libxml2's number() of a processing instruction without data is 0; its string-value is
//   empty, so XPath makes it NaN. Every generated processing instruction has data.
// Differences of this library's design, kept out by the generator:
// - Names are compared as written. Name tests with a prefix are run against libxml2 with the
//   document's prefixes registered; a document that binds a prefix to a second URI, or that
//   has a default namespace, skips the expressions with name tests it would change.
// - The namespace axis is empty here; it is not generated.
// - Adjacent CDATA sections are joined by libxml2's parser into one node; none are generated.
//   Text next to a CDATA section is a node of its own on both sides.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

// Bounds the nesting of generated expressions and documents: deeper ones only slow the run.
constexpr int kMaxExpressionDepth = 4;
constexpr int kMaxElementDepth = 5;
// Expressions per input, each evaluated from three contexts.
constexpr int kExpressionsPerInput = 6;

// The fuzzer's bytes read as choices; once they run out every choice is the first one and
// every chance fails, which ends the recursion.
class Choices {
  public:
    Choices(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    int Pick(int n) {
        if (at >= size) return 0;
        return data[at++] % n;
    }
    bool Chance(int percent) { return at < size && Pick(100) < percent; }
    template <size_t N>
    const char* OneOf(const char* const (&list)[N]) {
        return list[Pick(static_cast<int>(N))];
    }

  private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// ---- documents -----------------------------------------------------------------------------

struct DocumentFacts {
    bool defaultNamespace = false;  // some element is in a default namespace
    bool reboundPrefix = false;     // p is bound to a second URI somewhere
};

const char* const kValues[] = {"1",        "2.5", "-3",  " 7 ",    ".5",        "5.",
                               "-0",       "abc", "a b", "",       "en",        "NaN",
                               "Infinity", "x",   "0",   "a&#9;b", "&#65;&amp;"};

class DocumentMaker {
  public:
    explicit DocumentMaker(Choices* c) : choices(*c) {}

    std::string Make(DocumentFacts* facts) {
        std::string out = "<r xmlns:p='urn:p' xmlns:q='urn:q'";
        Attributes(&out);
        out += ">";
        Content(&out, 1, facts);
        return out + "</r>";
    }

  private:
    void Attributes(std::string* out) {
        const int count = choices.Pick(4);
        static const char* const names[] = {"x", "y", "p:k", "q:x"};
        bool used[4] = {false, false, false, false};
        for (int i = 0; i < count; ++i) {
            const int name = choices.Pick(4);
            if (used[name]) continue;
            used[name] = true;
            *out += std::string(" ") + names[name] + "='" + choices.OneOf(kValues) + "'";
        }
        if (choices.Chance(15)) {
            static const char* const languages[] = {"en", "en-US", "de", "EN", "", "en-"};
            *out += std::string(" xml:lang='") + choices.OneOf(languages) + "'";
        }
        // Now and then an ID used before: only the first element with it has it.
        if (choices.Chance(15))
            *out += " xml:id='i" + std::to_string(choices.Chance(20) && ids ? 1 : ++ids) + "'";
    }

    void Content(std::string* out, int depth, DocumentFacts* facts) {
        const int count = choices.Pick(5);
        for (int i = 0; i < count; ++i) {
            const int kind = choices.Pick(8);
            if (kind == 5 && out->size() >= 3 && out->compare(out->size() - 3, 3, "]]>") == 0)
                continue;
            switch (kind) {
                case 0:
                case 1:
                case 2: {
                    if (depth >= kMaxElementDepth) break;
                    static const char* const names[] = {"a", "b", "c", "item", "p:a", "q:b"};
                    const std::string name = choices.OneOf(names);
                    *out += "<" + name;
                    Attributes(out);
                    if (choices.Chance(5)) {
                        *out += " xmlns='urn:d'";
                        facts->defaultNamespace = true;
                    }
                    if (choices.Chance(5)) {
                        *out += " xmlns:p='urn:x'";
                        facts->reboundPrefix = true;
                    }
                    if (choices.Chance(30)) {
                        *out += "/>";
                        break;
                    }
                    *out += ">";
                    Content(out, depth + 1, facts);
                    *out += "</" + name + ">";
                    break;
                }
                case 3:
                case 4: {
                    static const char* const texts[] = {"t", "1",    "2.5",   " 7 ",   "abc", "-3",
                                                        "x", "&lt;", "en",    "a  b",  "0",   "z",
                                                        " ", "\n  ", "&#32;", "&#65;b"};
                    *out += choices.OneOf(texts);
                    break;
                }
                case 5:
                    *out += std::string("<![CDATA[") + choices.OneOf(kValues) + "]]>";
                    break;
                case 6:
                    *out += std::string("<!--") + choices.OneOf(kValues) + "-->";
                    break;
                case 7: {
                    static const char* const targets[] = {"pi0", "pi1", "a"};
                    *out += std::string("<?") + choices.OneOf(targets);
                    // Always with data: libxml2's number() of an empty one is 0, not NaN.
                    static const char* const data[] = {"1", "2.5", "abc", "x y", "-0", "en"};
                    *out += std::string(" ") + choices.OneOf(data);
                    *out += "?>";
                    break;
                }
            }
        }
    }

    Choices& choices;
    int ids = 0;
};

// ---- expressions ---------------------------------------------------------------------------

struct ExpressionFacts {
    bool bareName = false;     // a name test without a prefix
    bool prefixName = false;   // a name test with one
    bool following = false;    // the following axis
    bool attribute = false;    // an attribute step
    bool wrongKind = false;    // an argument that is no node-set where one must be
    bool cutsStrings = false;  // a function that can cut a lone '-' out of a string
};

class ExpressionMaker {
  public:
    ExpressionMaker(Choices* c, ExpressionFacts* f) : choices(*c), facts(*f) {}

    std::string Expression(int depth) {
        if (depth >= kMaxExpressionDepth) return Leaf();
        switch (choices.Pick(12)) {
            case 0:
                return Leaf();
            case 1:
            case 2:
            case 3:
                return Path(depth);
            case 4: {
                static const char* const ops[] = {" or ", " and ", " = ", " != ", " < ", " <= ",
                                                  " > ",  " >= ",  " + ", " - ",  " * ", " mod "};
                return Expression(depth + 1) + choices.OneOf(ops) + Expression(depth + 1);
            }
            case 5: {
                // Division keeps to divisors whose quotients both sides print alike.
                static const char* const divisors[] = {"2", "4", "1", "0", "-2", "(0.5 * 2)"};
                return Expression(depth + 1) + " div " + choices.OneOf(divisors);
            }
            case 6:
                return "-" + Expression(depth + 1);
            case 7:
                return Path(depth) + " | " + Path(depth);
            case 8:
                return "(" + Expression(depth + 1) + ")";
            default:
                return Call(depth);
        }
    }

  private:
    std::string Leaf() {
        switch (choices.Pick(5)) {
            case 0:
            case 1: {
                static const char* const numbers[] = {"1",   "0",   "2",   "3",  "0.5", "10",
                                                      "1.5", "007", ".25", "5.", "100"};
                return choices.OneOf(numbers);
            }
            case 2: {
                static const char* const strings[] = {"'a'",   "'1'",   "''",    "'en'",
                                                      "' 7 '", "'abc'", "\"x\"", "'-0'",
                                                      "'NaN'", "'2.5'", "'a b'"};
                return choices.OneOf(strings);
            }
            case 3: {
                static const char* const variables[] = {"$n", "$s", "$b", "$ns"};
                const char* variable = choices.OneOf(variables);
                if (std::strcmp(variable, "$ns") == 0) facts.attribute = true;  // it holds one
                return variable;
            }
            default:
                return Step(kMaxExpressionDepth);
        }
    }

    std::string NodeTest() {
        static const char* const tests[] = {"node()",
                                            "*",
                                            "a",
                                            "b",
                                            "c",
                                            "item",
                                            "r",
                                            "p:a",
                                            "q:b",
                                            "p:*",
                                            "text()",
                                            "comment()",
                                            "processing-instruction()",
                                            "processing-instruction('pi0')",
                                            "x",
                                            "p:k"};
        const int pick = choices.Pick(16);
        if ((pick >= 2 && pick <= 6) || pick == 14) facts.bareName = true;
        if (pick >= 7 && pick <= 9) facts.prefixName = true;
        if (pick == 15) facts.prefixName = true;
        return tests[pick];
    }

    std::string Step(int depth) {
        static const char* const axes[] = {"",
                                           "child::",
                                           "descendant::",
                                           "descendant-or-self::",
                                           "parent::",
                                           "ancestor::",
                                           "ancestor-or-self::",
                                           "following-sibling::",
                                           "preceding-sibling::",
                                           "following::",
                                           "preceding::",
                                           "self::",
                                           "attribute::",
                                           "@",
                                           ""};
        std::string step;
        const int axis = choices.Pick(17);
        if (axis == 15) {
            step = ".";
        } else if (axis == 16) {
            step = "..";
        } else {
            if (axis == 9) facts.following = true;
            if (axis == 12 || axis == 13) facts.attribute = true;
            step = std::string(axes[axis]) + NodeTest();
        }
        while (depth < kMaxExpressionDepth && choices.Chance(25))
            step += "[" + Predicate(depth + 1) + "]";
        return step;
    }

    std::string Predicate(int depth) {
        switch (choices.Pick(6)) {
            case 0: {
                static const char* const positions[] = {"1", "2", "last()", "last() - 1", "3"};
                return choices.OneOf(positions);
            }
            case 1: {
                static const char* const positions[] = {"position() = 1", "position() > 1",
                                                        "position() mod 2 = 0",
                                                        "position() < last()"};
                return choices.OneOf(positions);
            }
            default:
                return Expression(depth);
        }
    }

    std::string Path(int depth) {
        std::string path;
        switch (depth < kMaxExpressionDepth ? choices.Pick(8) : 0) {
            case 0:
            case 1:
            case 2:
                break;
            case 3:
                path = "/";
                break;
            case 4:
                path = "//";
                break;
            case 5: {
                // A filter expression first.
                static const char* const starts[] = {"$ns", "id('i1 i2')", "id(//@x)"};
                path = choices.Chance(50) ? "(" + Path(depth + 1) + ")" : choices.OneOf(starts);
                if (path == "$ns") facts.attribute = true;
                while (depth < kMaxExpressionDepth && choices.Chance(40))
                    path += "[" + Predicate(depth + 1) + "]";
                if (choices.Chance(30)) return path;
                path += choices.Chance(50) ? "/" : "//";
                break;
            }
            case 6:
                if (choices.Chance(30)) return "/";
                path = "/";
                break;
            default:
                path = "//";
                break;
        }
        const int steps = 1 + choices.Pick(3);
        for (int i = 0; i < steps; ++i) {
            if (i) path += choices.Chance(75) ? "/" : "//";
            path += Step(depth);
        }
        return path;
    }

    std::string Call(int depth) {
        // Each function with the least and the most arguments it takes; 'n' marks an argument
        // that must be a node-set.
        static const struct {
            const char* name;
            int least, most;
            bool nodes;
        } functions[] = {
            {"last", 0, 0, false},
            {"position", 0, 0, false},
            {"count", 1, 1, true},
            {"id", 1, 1, false},
            {"local-name", 0, 1, true},
            {"namespace-uri", 0, 1, true},
            {"name", 0, 1, true},
            {"string", 0, 1, false},
            {"concat", 2, 4, false},
            {"starts-with", 2, 2, false},
            {"contains", 2, 2, false},
            {"substring-before", 2, 2, false},
            {"substring-after", 2, 2, false},
            {"substring", 2, 3, false},
            {"string-length", 0, 1, false},
            {"normalize-space", 0, 1, false},
            {"translate", 3, 3, false},
            {"boolean", 1, 1, false},
            {"not", 1, 1, false},
            {"true", 0, 0, false},
            {"false", 0, 0, false},
            {"lang", 1, 1, false},
            {"number", 0, 1, false},
            {"sum", 1, 1, true},
            {"floor", 1, 1, false},
            {"ceiling", 1, 1, false},
            {"round", 1, 1, false},
        };
        const auto& f = functions[choices.Pick(static_cast<int>(std::size(functions)))];
        if (std::strncmp(f.name, "substring", 9) == 0 || std::strcmp(f.name, "translate") == 0 ||
            std::strcmp(f.name, "normalize-space") == 0)
            facts.cutsStrings = true;
        const int args = f.least + choices.Pick(f.most - f.least + 1);
        std::string call = std::string(f.name) + "(";
        for (int i = 0; i < args; ++i) {
            if (i) call += ", ";
            if (f.nodes && !choices.Chance(3)) {
                call += Path(depth + 1);
            } else if (f.nodes) {
                facts.wrongKind = true;
                call += Expression(depth + 1);
            } else if (std::strcmp(f.name, "translate") == 0 && i > 0)
                call += choices.Chance(50) ? "'abc'" : "'a_b'";
            else
                call += Expression(depth + 1);
        }
        return call + ")";
    }

    Choices& choices;
    ExpressionFacts& facts;
};

// ---- the two sides -------------------------------------------------------------------------

// What one side computed, comparable across sides: a node-set as the places of its nodes in
// the walk, and their string-values each followed by '|'.
struct Outcome {
    bool ok = false;
    int type = -1;  // 0 node-set, 1 boolean, 2 number, 3 string
    double number = 0;
    std::string string;
    std::vector<int> nodes;
};

std::string Show(const Outcome& o) {
    if (!o.ok) return "error";
    std::ostringstream out;
    switch (o.type) {
        case 0:
            out << "node-set {";
            for (size_t i = 0; i < o.nodes.size(); ++i)
                out << (i ? " " : "") << o.nodes[i];
            out << "} with the string-values '" << o.string << "'";
            break;
        case 1:
            out << "boolean " << (o.number ? "true" : "false");
            break;
        case 2:
            out << "number " << o.number << (std::signbit(o.number) ? " (negative)" : "");
            break;
        case 3:
            out << "string '" << o.string << "'";
            break;
    }
    return out.str();
}

bool Same(const Outcome& a, const Outcome& b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return true;
    if (a.type != b.type) return false;
    switch (a.type) {
        case 0:
            return a.nodes == b.nodes && a.string == b.string;
        case 1:
            return a.number == b.number;
        case 2:
            if (std::isnan(a.number) || std::isnan(b.number))
                return std::isnan(a.number) && std::isnan(b.number);
            return a.number == b.number && std::signbit(a.number) == std::signbit(b.number);
        default:
            return a.string == b.string;
    }
}

// One document on both sides, with the walks that map nodes across.
struct Pair {
    XMLDocument ours{true, WHITESPACE_PRESERVE};
    xmlDocPtr theirs = nullptr;
    std::vector<XMLXPathItem> ourWalk;
    std::vector<xmlNodePtr> theirWalk;
    std::unordered_map<const void*, int> ourPlace;  // node or attribute -> place
    std::unordered_map<const void*, int> theirPlace;
    DocumentFacts facts;
    XMLXPathResult ourNodes;  // the node-set bound to $ns
    xmlNodeSetPtr theirNodes = nullptr;

    ~Pair() {
        if (theirNodes) xmlXPathFreeNodeSet(theirNodes);
        if (theirs) xmlFreeDoc(theirs);
    }

    // Parses text on both sides; false when either refuses it or the trees do not line up.
    bool Load(const std::string& text) {
        if (ours.Parse(text.data(), text.size()) != XML_SUCCESS) return false;
        theirs = xmlReadMemory(
            text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOENT);
        if (!theirs) return false;
        WalkOurs();
        WalkTheirs();
        if (ourWalk.size() != theirWalk.size()) return false;
        for (size_t i = 0; i < ourWalk.size(); ++i) {
            ourPlace[ourWalk[i].attribute ? static_cast<const void*>(ourWalk[i].attribute)
                                          : ourWalk[i].node] = static_cast<int>(i);
            theirPlace[theirWalk[i]] = static_cast<int>(i);
        }
        return true;
    }

  private:
    void WalkOurs() {
        for (const XMLNode* node = &ours; node; node = fuzz::NextInWalk(node, &ours)) {
            if (node->ToUnknown()) continue;
            if (node->ToDeclaration() && std::strncmp(node->Value(), "xml", 3) == 0 &&
                (node->Value()[3] == ' ' || node->Value()[3] == '\0'))
                continue;
            ourWalk.push_back(XMLXPathItem{node, nullptr});
            if (const XMLElement* element = node->ToElement()) {
                for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute()) {
                    const char* name = a->Name();
                    if (std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':'))
                        continue;
                    ourWalk.push_back(XMLXPathItem{node, a});
                }
            }
        }
    }

    void WalkTheirs() {
        std::vector<xmlNodePtr> pending{reinterpret_cast<xmlNodePtr>(theirs)};
        while (!pending.empty()) {
            xmlNodePtr node = pending.back();
            pending.pop_back();
            switch (node->type) {
                case XML_DOCUMENT_NODE:
                case XML_ELEMENT_NODE:
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                case XML_COMMENT_NODE:
                case XML_PI_NODE:
                    break;
                default:
                    continue;
            }
            theirWalk.push_back(node);
            if (node->type == XML_ELEMENT_NODE)
                for (xmlAttrPtr a = node->properties; a; a = a->next)
                    theirWalk.push_back(reinterpret_cast<xmlNodePtr>(a));
            std::vector<xmlNodePtr> children;
            for (xmlNodePtr child = node->children; child; child = child->next)
                children.push_back(child);
            for (size_t i = children.size(); i-- > 0;)
                pending.push_back(children[i]);
        }
    }
};

Outcome FromQuillon(Pair& pair, const char* expression, const XMLXPathItem& context) {
    Outcome outcome;
    XMLXPath xpath(expression);
    if (!xpath.IsCompiled()) return outcome;
    xpath.SetVariable("n", 2.0);
    xpath.SetVariable("s", "x");
    xpath.SetVariable("b", true);
    xpath.SetVariable("ns", pair.ourNodes);
    XMLXPathResult result;
    if (!xpath.Evaluate(context, &result)) return outcome;
    outcome.ok = true;
    switch (result.Type()) {
        case quillon::XPATH_NODE_SET:
            outcome.type = 0;
            for (int i = 0; i < result.Count(); ++i) {
                const XMLXPathItem item = result.Item(i);
                const auto found = pair.ourPlace.find(
                    item.attribute ? static_cast<const void*>(item.attribute) : item.node);
                fuzz::Check(found != pair.ourPlace.end(), "a node-set item outside the document");
                outcome.nodes.push_back(found->second);
                outcome.string += result.ItemString(i);
                outcome.string += '|';
            }
            break;
        case quillon::XPATH_BOOLEAN:
            outcome.type = 1;
            outcome.number = result.BooleanValue();
            break;
        case quillon::XPATH_NUMBER:
            outcome.type = 2;
            outcome.number = result.NumberValue();
            break;
        case quillon::XPATH_STRING:
            outcome.type = 3;
            outcome.string = result.StringValue();
            break;
    }
    return outcome;
}

void Silent(void*, const char*, ...) {}

Outcome FromLibxml2(Pair& pair, const char* expression, xmlNodePtr context) {
    Outcome outcome;
    xmlXPathContextPtr ctxt = xmlXPathNewContext(pair.theirs);
    ctxt->node = context;
    ctxt->contextSize = 1;
    ctxt->proximityPosition = 1;
    xmlXPathRegisterNs(ctxt, BAD_CAST "p", BAD_CAST "urn:p");
    xmlXPathRegisterNs(ctxt, BAD_CAST "q", BAD_CAST "urn:q");
    xmlXPathRegisterVariable(ctxt, BAD_CAST "n", xmlXPathNewFloat(2));
    xmlXPathRegisterVariable(ctxt, BAD_CAST "s", xmlXPathNewCString("x"));
    xmlXPathRegisterVariable(ctxt, BAD_CAST "b", xmlXPathNewBoolean(1));
    xmlXPathObjectPtr set = xmlXPathNewNodeSet(nullptr);
    for (int i = 0; pair.theirNodes && i < pair.theirNodes->nodeNr; ++i)
        xmlXPathNodeSetAdd(set->nodesetval, pair.theirNodes->nodeTab[i]);
    xmlXPathRegisterVariable(ctxt, BAD_CAST "ns", set);
    xmlXPathObjectPtr object = xmlXPathEvalExpression(BAD_CAST expression, ctxt);
    if (object) {
        outcome.ok = true;
        switch (object->type) {
            case ::XPATH_NODESET:
                outcome.type = 0;
                for (int i = 0; object->nodesetval && i < object->nodesetval->nodeNr; ++i) {
                    const auto found = pair.theirPlace.find(object->nodesetval->nodeTab[i]);
                    outcome.nodes.push_back(found == pair.theirPlace.end() ? -1 : found->second);
                    xmlChar* value = xmlXPathCastNodeToString(object->nodesetval->nodeTab[i]);
                    outcome.string += reinterpret_cast<const char*>(value);
                    outcome.string += '|';
                    xmlFree(value);
                }
                break;
            case ::XPATH_BOOLEAN:
                outcome.type = 1;
                outcome.number = object->boolval;
                break;
            case ::XPATH_NUMBER:
                outcome.type = 2;
                outcome.number = object->floatval;
                break;
            case ::XPATH_STRING:
                outcome.type = 3;
                outcome.string = reinterpret_cast<const char*>(object->stringval);
                break;
            default:
                outcome.ok = false;
        }
        xmlXPathFreeObject(object);
    }
    xmlXPathFreeContext(ctxt);
    return outcome;
}

// Binds $ns on both sides to the same nodes: a few elements and an attribute.
void BindNodeSet(Pair& pair) {
    const char* const expression = "//*[2] | //@x | //text()[1]";
    XMLXPath xpath(expression);
    xpath.Evaluate(&pair.ours, &pair.ourNodes);
    xmlXPathContextPtr ctxt = xmlXPathNewContext(pair.theirs);
    xmlXPathObjectPtr object = xmlXPathEvalExpression(BAD_CAST expression, ctxt);
    if (object && object->type == ::XPATH_NODESET) {
        pair.theirNodes = object->nodesetval;
        object->nodesetval = nullptr;
    }
    if (object) xmlXPathFreeObject(object);
    xmlXPathFreeContext(ctxt);
}

// Whether the difference is one that libxml2 makes against XPath 1.0, or one this library's
// design makes, as the file's heading lists them.
bool Justified(const ExpressionFacts& expression, const DocumentFacts& document, bool fromAttribute,
               const Outcome& ours, const Outcome& theirs) {
    if (expression.following && (expression.attribute || fromAttribute)) return true;
    if (expression.wrongKind && !ours.ok && theirs.ok) return true;
    // libxml2 reads decimals from strings inexactly, an ulp or so off the nearest double.
    if (ours.ok && theirs.ok && ours.type == 2 && theirs.type == 2 && std::isfinite(ours.number) &&
        std::fabs(ours.number - theirs.number) <= 1e-15 * std::fabs(ours.number))
        return true;
    // A number with an exponent in libxml2's text: digits that concat() strung together and
    // that were read back as a number too large to print without one there.
    if (ours.ok && theirs.ok && ours.type == 3 && theirs.type == 3) {
        const std::string& text = theirs.string;
        for (size_t at = text.find('e'); at != std::string::npos; at = text.find('e', at + 1))
            if (at > 0 && at + 2 < text.size() &&
                std::isdigit(static_cast<unsigned char>(text[at - 1])) &&
                (text[at + 1] == '+' || text[at + 1] == '-') &&
                std::isdigit(static_cast<unsigned char>(text[at + 2])))
                return true;
    }
    if (expression.bareName && document.defaultNamespace) return true;
    if (expression.prefixName && document.reboundPrefix) return true;
    return false;
}

// The generated document with every '-' of its values and text turned into '~'.
std::string WithoutMinus(std::string text) {
    for (const char* from : {"-3", "-0", "en-US'", "en-'"}) {
        const std::string with = from;
        std::string without = with;
        without[without.find('-')] = '~';
        for (size_t at; (at = text.find(with)) != std::string::npos;)
            text.replace(at, with.size(), without);
    }
    return text;
}

// Whether the difference goes away on the document without '-' in its values: libxml2 reads
// a lone '-' (as substring('-3', 1, 1) gives) as the number -0, where XPath makes it NaN.
bool OnlyTheLoneMinus(const std::string& expression, const std::string& text, size_t place) {
    Pair plain;
    const std::string changed = WithoutMinus(text);
    if (changed == text || !plain.Load(changed) || place >= plain.ourWalk.size()) return false;
    BindNodeSet(plain);
    return Same(FromQuillon(plain, expression.c_str(), plain.ourWalk[place]),
                FromLibxml2(plain, expression.c_str(), plain.theirWalk[place]));
}

void Compare(Pair& pair, const std::string& expression, const ExpressionFacts& facts,
             Choices& choices, const std::string& text, bool generated) {
    // The document, then two nodes of the walk.
    size_t contexts[3] = {0, 0, 0};
    for (size_t k = 1; k < 3; ++k)
        contexts[k] = static_cast<size_t>(choices.Pick(256)) % pair.ourWalk.size();
    for (size_t place : contexts) {
        const Outcome want = FromLibxml2(pair, expression.c_str(), pair.theirWalk[place]);
        const Outcome got = FromQuillon(pair, expression.c_str(), pair.ourWalk[place]);
        if (Same(got, want) ||
            Justified(facts, pair.facts, pair.ourWalk[place].attribute, got, want))
            continue;
        if (got.ok && want.ok && got.type == 0 && want.type == 0) {
            const Outcome count =
                FromLibxml2(pair, ("count(" + expression + ")").c_str(), pair.theirWalk[place]);
            if (count.ok && count.number != static_cast<double>(want.nodes.size()) &&
                count.number == static_cast<double>(got.nodes.size()))
                continue;
        }
        if (facts.cutsStrings && (expression.find('-') != std::string::npos ||
                                  (generated && OnlyTheLoneMinus(expression, text, place))))
            continue;
        fuzz::Fail("quillon and libxml2 disagree",
                   "expression: " + expression + "\ncontext: node " + std::to_string(place) +
                       " of the walk\ndocument: " + text + "\nquillon: " + Show(got) +
                       "\nlibxml2: " + Show(want));
    }
}

// Whether the expression stays cheap on a file of a few thousand nodes: no predicate, and at
// most two steps that can reach most of the tree from each node (a predicate with such a step
// inside another costs the cube of the nodes, minutes on those files).
bool Light(const std::string& expression) {
    if (expression.find('[') != std::string::npos) return false;
    int heavy = 0;
    for (const char* axis : {"//", "following", "preceding", "ancestor", "descendant"})
        for (size_t at = expression.find(axis); at != std::string::npos;
             at = expression.find(axis, at + 1))
            ++heavy;
    return heavy <= 2;
}

// The files of QUILLON_XPATHDIFF_FILES, read once, with any default namespace declaration
// taken out (name tests here match names as written, there names in no namespace).
std::vector<std::unique_ptr<Pair>>* files = nullptr;
std::vector<std::string>* fileTexts = nullptr;

std::string WithoutDefaultNamespace(std::string text) {
    for (const char* quote : {"\"", "'"}) {
        const std::string start = std::string(" xmlns=") + quote;
        for (size_t at; (at = text.find(start)) != std::string::npos;) {
            const size_t end = text.find(quote, at + start.size());
            if (end == std::string::npos) break;
            text.erase(at, end + 1 - at);
        }
    }
    return text;
}

// The least count of significant digits that reads back as x (x finite and not zero). The
// digits that do need not be x rounded to that count, only within one in the last place.
int ShortestDigits(double x) {
    char buffer[64];
    for (int digits = 1; digits < 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, std::fabs(x));
        char* e = std::strchr(buffer, 'e');
        std::string mantissa;
        for (const char* p = buffer; p < e; ++p)
            if (*p != '.') mantissa += *p;
        const long long rounded = std::atoll(mantissa.c_str());
        for (long long m : {rounded - 1, rounded, rounded + 1}) {
            const std::string candidate =
                std::to_string(m) + "e" + std::to_string(std::atoi(e + 1) - (digits - 1));
            if (std::strtod(candidate.c_str(), nullptr) == std::fabs(x)) return digits;
        }
    }
    return 17;
}

// Numbers print as XPath says, checked without libxml2 (which prints 15 digits and exponents):
// "NaN", "Infinity", "-Infinity", "0" for both zeros; else an optional '-', digits with no
// leading zero, and a fraction only when needed, with no trailing zero; never an exponent;
// exactly as many significant digits as it takes to read back as the same double.
void CheckNumberText(double x) {
    XMLXPath xpath("string($x)");
    xpath.SetVariable("x", x);
    XMLDocument doc;
    doc.Parse("<r/>");
    XMLXPathResult result;
    fuzz::Check(xpath.Evaluate(&doc, &result), "string($x) failed");
    const std::string text = result.StringValue();
    char original[64];
    std::snprintf(original, sizeof original, "%.17g", x);
    const std::string detail = std::string(original) + " printed as " + text;
    if (std::isnan(x)) return fuzz::Check(text == "NaN", "NaN misprinted", detail);
    if (std::isinf(x))
        return fuzz::Check(text == (x > 0 ? "Infinity" : "-Infinity"), "infinity misprinted",
                           detail);
    if (x == 0) return fuzz::Check(text == "0", "zero misprinted", detail);
    size_t i = text[0] == '-' ? 1 : 0;
    fuzz::Check((text[0] == '-') == (x < 0), "the sign misprinted", detail);
    const size_t point = text.find('.');
    const std::string whole = text.substr(i, point == std::string::npos ? point : point - i);
    fuzz::Check(!whole.empty() && whole.find_first_not_of("0123456789") == std::string::npos &&
                    (whole == "0" || whole[0] != '0'),
                "a bad integer part", detail);
    if (point != std::string::npos) {
        const std::string fraction = text.substr(point + 1);
        fuzz::Check(!fraction.empty() &&
                        fraction.find_first_not_of("0123456789") == std::string::npos &&
                        fraction.back() != '0',
                    "a bad fraction", detail);
    }
    fuzz::Check(std::strtod(text.c_str(), nullptr) == x, "a number that does not read back",
                detail);
    size_t significant = 0;
    const size_t first = text.find_first_not_of("-0.");
    const size_t last = text.find_last_not_of(point == std::string::npos ? "" : "0");
    for (size_t k = first; k != std::string::npos && k <= last; ++k)
        if (text[k] != '.') ++significant;
    // Integers print every digit up to the point, zeros included.
    if (point == std::string::npos) {
        const size_t end = text.find_last_not_of('0');
        significant = end - first + 1;
    }
    fuzz::Check(static_cast<int>(significant) == ShortestDigits(x),
                "more or fewer digits than needed", detail);
    // And the text reads back through XPath's own number().
    XMLXPath back("number($t) = $x");
    back.SetVariable("t", text.c_str());
    back.SetVariable("x", x);
    fuzz::Check(back.Evaluate(&doc, &result) && result.BooleanValue(),
                "number() does not read the printed text back", detail);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlSetGenericErrorFunc(nullptr, Silent);
    files = new std::vector<std::unique_ptr<Pair>>;
    fileTexts = new std::vector<std::string>;
    const char* list = std::getenv("QUILLON_XPATHDIFF_FILES");
    if (!list) return 0;
    std::string paths = list;
    for (size_t start = 0; start <= paths.size();) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        const std::string path = paths.substr(start, end - start);
        start = end + 1;
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        auto pair = std::make_unique<Pair>();
        const std::string text = WithoutDefaultNamespace(content.str());
        if (!pair->Load(text)) {
            std::fprintf(stderr, "xpathdiff: %s does not line up on both sides; left out\n",
                         path.c_str());
            continue;
        }
        pair->facts.reboundPrefix = true;  // its prefixes are not the generated ones
        BindNodeSet(*pair);
        files->push_back(std::move(pair));
        fileTexts->push_back(path);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Choices choices(data, size);
    Pair pair;
    DocumentMaker documents(&choices);
    const std::string text = documents.Make(&pair.facts);
    fuzz::Check(pair.Load(text), "a generated document that does not line up", text);
    BindNodeSet(pair);
    // A double made of eight choices, printed and read back.
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k)
        bits = bits << 8 | static_cast<uint64_t>(choices.Pick(256));
    double number;
    std::memcpy(&number, &bits, sizeof number);
    CheckNumberText(number);
    const size_t fileCount = files ? files->size() : 0;
    for (int i = 0; i < kExpressionsPerInput; ++i) {
        ExpressionFacts facts;
        ExpressionMaker maker(&choices, &facts);
        const std::string expression = maker.Expression(0);
        if (fileCount && choices.Chance(20) && Light(expression)) {
            const size_t which = static_cast<size_t>(choices.Pick(256)) % fileCount;
            Compare(*(*files)[which], expression, facts, choices, (*fileTexts)[which], false);
        } else {
            Compare(pair, expression, facts, choices, text, true);
        }
    }
    return 0;
}
