// XPath results compared with libxml2's on the conformance documents and on generated trees:
// node-set sizes, numbers, strings and booleans must agree.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quillon.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// Expressions over any document without namespaces or a DOCTYPE. Numbers that are not
// integers are compared as numbers, since the two print them differently.
const char* const kExpressions[] = {
    "count(//*)",
    "count(//node())",
    "count(//text())",
    "count(//comment())",
    "count(//processing-instruction())",
    "count(//@*)",
    "//*",
    "//node()",
    "string(/)",
    "string(/*)",
    "string(//*[last()])",
    "name(//*[last()])",
    "local-name(/*)",
    "count(//*[1])",
    "count(//*[last()])",
    "count(//node()[2])",
    "count((//node())[last()])",
    "count(//*/..)",
    "count(//*/ancestor::*)",
    "count(//node()/ancestor-or-self::node())",
    "count(//*/preceding::node())",
    "count(//*/following::node())",
    "count(//text()/preceding-sibling::node())",
    "count(//node()/following-sibling::*)",
    "count(//*[preceding-sibling::*][1])",
    "count(//*/preceding-sibling::node()[1])",
    "count(//*/ancestor::*[2])",
    "count(//*[@*])",
    "count(//@*/..)",
    "count(//@*/preceding::node())",
    "count(//@*/ancestor-or-self::node())",
    "count(//*[not(node())])",
    "count(//*[position() mod 2 = 1])",
    "count((//*)[position() > 2])",
    "count(//node()[self::text() or self::comment()])",
    "count(//* | //@* | //text())",
    "count(//*[. = ../*])",
    "count(//*[string-length(.) > 3])",
    "count(//*[contains(., 'a')])",
    "count(//*[starts-with(name(), 'a')])",
    "count(//*[@* = 'a'])",
    "count(//*[@* > 1])",
    "count(//*[* < 5])",
    "count(/descendant::*[3]/following::*)",
    "count(/descendant-or-self::node()/child::*)",
    "count(//text()[normalize-space()])",
    "count(//*[count(*) = 2])",
    "count(//*[last() = 1])",
    "string-length(string(/))",
    "normalize-space(string(/*))",
    "translate(string(/*), 'abcdefghij', 'ABCDEFGHIJ')",
    "substring(string(/), 2, 5)",
    "substring-before(string(/), 'e')",
    "substring-after(string(/), 'e')",
    "concat(name(/*), '-', count(//*))",
    "boolean(//*[2])",
    "sum(//@*[number(.) = number(.)])",
    "sum(//text()[number(.) = number(.)])",
    "round(count(//node()) div 3)",
    "floor(count(//node()) div 7) + ceiling(count(//@*) div 7)",
    "count(//node()) mod 5",
    "-count(//*) * 2 div 3",
    "number(//@*)",
    "//*[1] = //*[2]",
    "//@* != //text()",
    "//text() < //@*",
    "count(//processing-instruction()/following::comment())",
    "count(//comment()/preceding::processing-instruction())",
    "string(//processing-instruction())",
    "name(//processing-instruction())",
    "string(//comment())",
    "count(//*[lang('en')])",
    "count(//*[not(@*) and not(*)])",
    // Positions on reverse axes from many context nodes at once, and unions with attributes.
    "count(//node()/preceding::node()[1])",
    "count(//*/ancestor-or-self::*[last()])",
    "count(//node()/preceding-sibling::node()[last()])",
    "(//text() | //comment())[last()]",
    "(//@* | //*)[position() mod 3 = 0]",
    "//@*/..",
    "count(//*[preceding::*[1] = following::*[1]])",
};

// Binary mode hands both parsers the bytes exactly as stored, line ends included. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What one side computed, in a form both can be compared in: for a node-set its size and the
// string-values of its nodes in order.
struct Outcome {
    // False when the expression failed to parse or evaluate. The other fields then keep their
    // defaults, so two failed outcomes compare as equal field by field.
    bool ok = false;
    int type = -1;  // 0 node-set, 1 boolean, 2 number, 3 string
    // The node count of a node-set, 0 or 1 for a boolean, the value of a number; stays 0 for a
    // string.
    double number = 0;
    // For a node-set, each node's string-value followed by '|'; stays empty for a boolean or a
    // number, which are compared through the number field alone.
    std::string string;
};

// Evaluates one expression in a context of its own, so nothing carries over from one expression to
// the next. The document stays the caller's to free; everything else taken from libxml2 here is
// released before returning.
Outcome FromLibxml2(xmlDocPtr doc, const char* expression) {
    Outcome outcome;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // The document is the context node, at position 1 of 1, as quillon's Evaluate makes it.
    context->node = reinterpret_cast<xmlNodePtr>(doc);
    // Generated expressions can hold last() and position() outside a predicate, and there these
    // two values are the answer.
    context->contextSize = 1;
    context->proximityPosition = 1;
    // Null on a syntax or evaluation error; the outcome then goes back with ok still false.
    xmlXPathObjectPtr object = xmlXPathEvalExpression(BAD_CAST expression, context);
    if (object) {
        outcome.ok = true;
        switch (object->type) {
            // The leading :: is needed: quillon also has names such as XPATH_BOOLEAN, and with its
            // namespace opened above, the bare name would be ambiguous.
            case ::XPATH_NODESET:
                outcome.type = 0;
                // An empty node-set may come with a null nodesetval. Its size is then taken as 0,
                // and the loop below never touches the pointer.
                outcome.number = object->nodesetval ? object->nodesetval->nodeNr : 0;
                for (int i = 0; i < static_cast<int>(outcome.number); ++i) {
                    // This string is allocated for the caller, hence the xmlFree once it has been
                    // copied.
                    xmlChar* text = xmlXPathCastNodeToString(object->nodesetval->nodeTab[i]);
                    outcome.string += reinterpret_cast<const char*>(text);
                    // The separator keeps node boundaries visible: nodes "ab" and "c" give
                    // "ab|c|", while "a" and "bc" give "a|bc|". Without it both would read "abc".
                    // Nodes with an empty value still leave their mark.
                    outcome.string += '|';
                    xmlFree(text);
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
                // A result type outside the four compared ones is reported like a failed
                // evaluation, with type left at -1.
                outcome.ok = false;
        }
        // Freed only now, as the cases above read the node table and the string out of the object;
        // the outcome holds copies.
        xmlXPathFreeObject(object);
    }
    xmlXPathFreeContext(context);
    return outcome;
}

// Builds the same outcome from quillon's side. The type codes, the '|' after each node and the
// defaults on failure must match FromLibxml2 exactly, or equal results would be reported as
// different.
Outcome FromQuillon(const XMLDocument& doc, const char* expression) {
    Outcome outcome;
    XMLXPath xpath(expression);
    XMLXPathResult result;
    // Covers an expression that does not compile as well as one that fails while running; both
    // leave ok false.
    if (!xpath.Evaluate(&doc, &result)) return outcome;
    outcome.ok = true;
    switch (result.Type()) {
        case quillon::XPATH_NODE_SET:
            outcome.type = 0;
            outcome.number = result.Count();
            for (int i = 0; i < result.Count(); ++i) {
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

bool SameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b || std::fabs(a - b) <= 1e-9 * std::fmax(std::fabs(a), std::fabs(b));
}

// True also for null and for empty text. Only XML's own four white space characters count; a
// no-break space makes the text non-blank.
bool IsBlank(const xmlChar* text) {
    for (; text && *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    return true;
}

// Drops the text nodes of nothing but white space, which quillon's default mode does not make.
void DropBlankText(xmlNodePtr node) {
    // An explicit stack takes the place of recursion, so deep nesting does not use up the call
    // stack. The order in which parents are visited does not matter, as each one's child list is
    // handled on its own.
    std::vector<xmlNodePtr> pending{node};
    while (!pending.empty()) {
        xmlNodePtr parent = pending.back();
        pending.pop_back();
        for (xmlNodePtr child = parent->children; child;) {
            // Read before the child may be freed below; afterwards its next pointer is gone.
            xmlNodePtr next = child->next;
            // CDATA sections have a node type of their own in libxml2, so a blank one is kept.
            if (child->type == XML_TEXT_NODE && IsBlank(child->content)) {
                // Unlinking must come first: xmlFreeNode does not take the node out of its
                // parent's list, which would be left pointing at freed memory.
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            } else if (child->type == XML_ELEMENT_NODE) {
                // Only elements are descended into. The starting node may be the document itself,
                // whose children are reached through the same field.
                pending.push_back(child);
            }
            child = next;
        }
    }
}

// Compares every expression on one document text; false when either side cannot parse it.
bool CompareOn(const std::string& text, const std::string& label, int* compared, int* mismatches) {
    // Default white space mode, which is the one DropBlankText makes the other tree match.
    XMLDocument ours;
    if (ours.Parse(text.data(), text.size()) != XML_SUCCESS) return false;
    // Messages are silenced because a document that libxml2 rejects is an ordinary outcome here,
    // passed to the caller as false.
    xmlDocPtr theirs = xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!theirs) return false;
    // The cast works because xmlDoc and xmlNode begin with the same fields, the child pointer
    // among them. This has to run before any expression, or the node counts would differ by the
    // blank text.
    DropBlankText(reinterpret_cast<xmlNodePtr>(theirs));
    for (const char* expression : kExpressions) {
        const Outcome want = FromLibxml2(theirs, expression);
        const Outcome got = FromQuillon(ours, expression);
        // Counts every expression tried, agreeing or not.
        ++*compared;
        // Two sides that both fail count as agreeing.
        const bool same = got.ok == want.ok && got.type == want.type &&
                          SameNumber(got.number, want.number) && got.string == want.string;
        if (same) continue;
        ++*mismatches;
        // Records a failure without leaving the function, so the remaining expressions still run
        // and the tree below is still freed.
        ADD_FAILURE() << label << ": " << expression << ": got " << got.ok << "/" << got.type << " "
                      << got.number << " '" << got.string << "', libxml2 " << want.ok << "/"
                      << want.type << " " << want.number << " '" << want.string << "'";
    }
    xmlFreeDoc(theirs);
    return true;
}

TEST(XPathOracle, ConformanceDocumentsAgreeWithLibxml2) {
    // The directory is a macro supplied by the build; when it is empty or names no directory, the
    // test is skipped and not failed.
    const fs::path root(QUILLON_XMLCONF_DIR);
    if (root.empty() || !fs::is_directory(root)) GTEST_SKIP() << "QUILLON_XMLCONF_DIR not set";
    int documents = 0;
    int compared = 0;
    int mismatches = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
        if (entry.file_size() > 20000) continue;
        const std::string text = ReadFile(entry.path());
        // Names are compared as written here and namespace-aware there; a DOCTYPE can declare
        // entities and defaults that only one side reads; white space written as a character
        // reference makes a text node here, which the blank text that libxml2 keeps and that
        // is dropped from its tree cannot tell apart.
        if (text.find("<!DOCTYPE") != std::string::npos ||
            text.find("xmlns") != std::string::npos || text.find("&#") != std::string::npos)
            continue;
        // Files that either parser rejects are passed over, and do not count as documents.
        if (CompareOn(text, entry.path().string(), &compared, &mismatches)) ++documents;
    }
    // Guards against passing on next to nothing, as would happen if the directory were nearly
    // empty or the filters above dropped almost every file.
    EXPECT_GT(documents, 100);
    RecordProperty("documents", documents);
    RecordProperty("comparisons", compared);
}

// The size test comes first because the subtraction after it would wrap around for a text shorter
// than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A random document of a few element names, attributes with numbers and words, text, comments
// and processing instructions, nested a few levels deep.
std::string GeneratedDocument(unsigned seed) {
    // A fixed seed repeats the same document on each run of a build, so a failure that names its
    // seed can be reproduced.
    std::mt19937 random(seed);
    // A value from 0 to n - 1; n must be positive.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const names[] = {"a", "b", "c", "item", "x-y"};
    // Each word goes unescaped into attributes, text, comments, processing instructions and CDATA.
    // So none may hold a quote, '<', '&', "--", "?>" or "]]>", or end in '-'.
    const char* const words[] = {"a", "1", "2.5", "en", "abc", " 7 ", "-3", "zebra", ""};
    std::string out = "<root>";
    // Names of the elements still open inside root, innermost last. Root itself is not listed, so
    // no round can close it early.
    std::vector<std::string> open;
    // From 40 to 99 rounds. A round may add nothing, for example a closing one with no element
    // open.
    int budget = 40 + pick(60);
    while (budget-- > 0) {
        switch (pick(7)) {
            // Two of the seven values start an element and one closes it, so trees tend to gain
            // depth until the limit below.
            case 0:
            case 1: {
                std::string name = names[pick(5)];
                out += "<" + name;
                // None, one or two. The first is named x and the second y, so a tag never repeats
                // an attribute name.
                const int attributes = pick(3);
                for (int i = 0; i < attributes; ++i)
                    out += std::string(i ? " y" : " x") + "='" + words[pick(9)] + "'";
                if (pick(4) == 0)
                    out += " xml:lang='" + std::string(pick(2) ? "en-US" : "de") + "'";
                // At most six elements are open below root at once. Beneath that limit two in
                // three stay open for later rounds to fill; the rest are closed on the spot.
                if (open.size() < 6 && pick(3)) {
                    out += ">";
                    open.push_back(name);
                } else {
                    out += "/>";
                }
                break;
            }
            case 2:
                if (!open.empty()) {
                    out += "</" + open.back() + ">";
                    open.pop_back();
                }
                break;
            case 3:
                out += words[pick(9)];
                out += pick(2) ? " " : "";
                break;
            case 4:
                out += "<!--" + std::string(words[pick(9)]) + "-->";
                break;
            case 5:
                out += "<?pi" + std::to_string(pick(2)) + " " + words[pick(9)] + "?>";
                break;
            // The test looks at the text written so far and not at the previous round, so a round
            // that added nothing cannot hide a CDATA section just before. When one is there, the
            // &amp; branch is taken.
            case 6:
                // libxml2 joins adjacent CDATA sections into one node, which quillon keeps
                // apart (and XPath would join with the text around them too).
                if (pick(2) && !EndsWith(out, "]]>"))
                    out += "<![CDATA[" + std::string(words[pick(9)]) + "]]>";
                else
                    out += "&amp;";
                break;
        }
    }
    // Closes what the rounds left open, innermost first, so that the result is well-formed.
    while (!open.empty()) {
        out += "</" + open.back() + ">";
        open.pop_back();
    }
    return out + "</root>";
}

TEST(XPathOracle, GeneratedTreesAgreeWithLibxml2) {
    int compared = 0;
    int mismatches = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        const std::string text = GeneratedDocument(seed);
        const int before = compared;
        // Unlike the conformance files, a generated document has to parse on both sides; a
        // rejection is a failure.
        EXPECT_TRUE(CompareOn(text, "seed " + std::to_string(seed), &compared, &mismatches));
        // Prints the document once, after its individual mismatches, so that they can be
        // reproduced.
        if (mismatches) ADD_FAILURE() << "the document of seed " << seed << ": " << text;
        // Reset for each seed, or every later document would be printed too.
        mismatches = 0;
        EXPECT_GT(compared, before);
    }
}

// Names resolve namespaces as libxml2's namespace-aware tree does: name(), local-name() and
// namespace-uri() of every element and attribute, with declarations overridden and undone.
TEST(XPathOracle, NamespacesResolveAsInLibxml2) {
    // Prefix p means urn:p on p:a but urn:q on p:d, inside c. The xmlns='' on e takes e and f out
    // of urn:d. Attribute k='2' has no namespace, since a default one does not apply to
    // attributes.
    const char* const documents[] = {
        "<r xmlns='urn:d' xmlns:p='urn:p'><p:a p:k='1' k='2'/><b/>"
        "<c xmlns:p='urn:q'><p:d p:x='1'/><e xmlns=''><f/></e></c></r>",
        "<p:r xmlns:p='urn:p' xml:lang='en'><p:r><q:s xmlns:q='urn:q' q:t='' xml:space='keep'/>"
        "</p:r><plain a='b'/></p:r>",
    };
    int compared = 0;
    for (const char* document : documents) {
        XMLDocument probe;
        ASSERT_EQ(probe.Parse(document), XML_SUCCESS);
        XMLXPathResult counts;
        ASSERT_TRUE(XMLXPath::Query("count(//*)", &probe, &counts));
        // Sizes the list of expressions below. The first document has 7 elements and 3 attributes,
        // its xmlns declarations not being attributes in XPath, which makes 3 + 10 = 13
        // expressions.
        const int elements = static_cast<int>(counts.NumberValue());
        ASSERT_TRUE(XMLXPath::Query("count(//@*)", &probe, &counts));
        const int attributes = static_cast<int>(counts.NumberValue());
        std::vector<std::string> expressions = {"count(//*)", "count(//@*)",
                                                "count(//*[namespace-uri() = 'urn:p'])"};
        // Elements come first, then attributes: with 7 elements, i = 8 selects "(//@*)[1]". The
        // parentheses make the index count through the whole document; without them it would count
        // within each parent.
        for (int i = 1; i <= elements + attributes; ++i) {
            const std::string node = (i <= elements ? "(//*)[" + std::to_string(i)
                                                    : "(//@*)[" + std::to_string(i - elements)) +
                                     "]";
            expressions.push_back("concat(name(" + node + "), ' ', local-name(" + node +
                                  "), ' ', namespace-uri(" + node + "))");
        }
        XMLDocument ours;
        ASSERT_EQ(ours.Parse(document), XML_SUCCESS);
        // Neither document has blank text between its tags, so the tree is compared without
        // DropBlankText; one that had some would need that call.
        xmlDocPtr theirs = xmlReadMemory(document, static_cast<int>(std::strlen(document)),
                                         "doc.xml", nullptr, XML_PARSE_NONET);
        ASSERT_NE(theirs, nullptr);
        for (const std::string& expression : expressions) {
            const Outcome want = FromLibxml2(theirs, expression.c_str());
            const Outcome got = FromQuillon(ours, expression.c_str());
            ++compared;
            // Both sides must succeed here; agreeing on a failure is not enough, as it is in the
            // other tests.
            EXPECT_TRUE(got.ok && want.ok && got.string == want.string &&
                        SameNumber(got.number, want.number))
                << document << ": " << expression << ": '" << got.string << "' " << got.number
                << " vs '" << want.string << "' " << want.number;
        }
        xmlFreeDoc(theirs);
    }
    EXPECT_GT(compared, 20);
}

// Random expressions over the grammar: paths of every axis but following (whose nodes after
// an attribute libxml2 counts differently from the Recommendation), predicates, operators and
// functions, nested a few levels.
class ExpressionMaker {
  public:
    explicit ExpressionMaker(unsigned seed) : random(seed) {}

    // Depth ends the recursion: every nested expression is made one level deeper, and at 3 nothing
    // is left but paths without predicates, numbers and strings.
    std::string Expression(int depth = 0) {
        std::string e = Primary(depth);
        if (Chance(50) && depth < 3) {
            static const char* const ops[] = {" or ", " and ", " = ",  " != ", " < ",
                                              " <= ", " > ",   " >= ", " + ",  " - ",
                                              " * ",  " div ", " mod "};
            if (Chance(10))
                e = "(" + Path(depth) + " | " + Path(depth) + ")";
            else
                e += ops[Pick(13)] + Primary(depth + 1);
        }
        // The sign goes before the whole text but binds only to the left operand: "1 + 2" becomes
        // "-1 + 2", which is 1. A doubled sign as in "--1" is valid XPath.
        if (Chance(10)) e = "-" + e;
        return e;
    }

  private:
    int Pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    // True for about the given percentage of calls. Each call draws a number, even where a depth
    // test beside it then decides the matter.
    bool Chance(int percent) { return Pick(100) < percent; }

    std::string Step(int depth) {
        // The three empty entries give steps without an axis, which means child, and make them
        // more frequent than any single named axis.
        static const char* const axes[] = {"child::",
                                           "descendant::",
                                           "descendant-or-self::",
                                           "parent::",
                                           "ancestor::",
                                           "ancestor-or-self::",
                                           "following-sibling::",
                                           "preceding-sibling::",
                                           "preceding::",
                                           "self::",
                                           "",
                                           "",
                                           ""};
        static const char* const tests[] = {"*",
                                            "a",
                                            "b",
                                            "c",
                                            "item",
                                            "node()",
                                            "text()",
                                            "comment()",
                                            "processing-instruction()",
                                            "processing-instruction('pi0')"};
        std::string step;
        // Indexes 0 to 12 are the entries of axes and 13 stands for an attribute step. An axis
        // added to the table must raise both numbers.
        const int axis = Pick(14);
        if (axis == 13) {
            static const char* const attributes[] = {"@x", "@*", "attribute::y",
                                                     "attribute::node()"};
            step = attributes[Pick(4)];
        } else if (axes[axis][0] == '\0' && Chance(20)) {
            // "." and ".." are complete steps and cannot follow an axis, hence the test for an
            // empty one.
            step = Chance(50) ? "." : "..";
        } else {
            step = std::string(axes[axis]) + tests[Pick(10)];
        }
        // The predicate may also land after "." or "..", which the XPath 1.0 grammar does not
        // allow, so some expressions are invalid. That is why the random test compares ok and does
        // not require it.
        if (Chance(30) && depth < 3) step += "[" + Expression(depth + 1) + "]";
        return step;
    }

    std::string Path(int depth) {
        static const char* const starts[] = {"/", "//", "", ""};
        // Half of the paths are relative; outside predicates they start from the document node,
        // which both evaluators take as context. Start "//" with steps "a" and "@x" gives
        // "//a/@x".
        std::string path = starts[Pick(4)];
        const int steps = 1 + Pick(3);
        for (int i = 0; i < steps; ++i)
            path += (i ? "/" : "") + Step(depth);
        return path;
    }

    std::string Primary(int depth) {
        // One draw picks the kind: 40 in 100 a path, 15 a number, 10 a string, 25 a function call,
        // 10 a parenthesised expression. At depth 3 the last two become paths.
        const int kind = Pick(100);
        if (kind < 40) return Path(depth);
        if (kind < 55) {
            static const char* const numbers[] = {"0", "1", "2", "3", "-1", "0.5", "10"};
            return numbers[Pick(7)];
        }
        if (kind < 65) {
            static const char* const strings[] = {"'a'", "'1'", "''", "'en'", "'abc'", "' 7 '"};
            return strings[Pick(6)];
        }
        if (kind < 90 && depth < 3) {
            // Each function with how many arguments it takes; node-set arguments are paths.
            static const struct {
                const char* name;
                int args;
                // Set where the function takes only a node-set; a number or string in its place
                // would be a type error.
                bool nodes;
            } functions[] = {
                {"count", 1, true},
                {"sum", 1, true},
                {"name", 1, true},
                {"local-name", 1, true},
                {"not", 1, false},
                {"boolean", 1, false},
                {"number", 1, false},
                {"string-length", 1, false},
                {"normalize-space", 1, false},
                {"floor", 1, false},
                {"ceiling", 1, false},
                {"round", 1, false},
                {"string", 1, false},
                {"contains", 2, false},
                {"starts-with", 2, false},
                {"concat", 2, false},
                {"substring", 2, false},
                {"substring", 3, false},
                {"substring-before", 2, false},
                {"substring-after", 2, false},
                {"translate", 3, false},
                {"lang", 1, false},
                {"last", 0, false},
                {"position", 0, false},
                {"true", 0, false},
                {"false", 0, false},
            };
            // Has to equal the number of rows above. Substring fills two of them, one for each
            // number of arguments it accepts.
            const auto& f = functions[Pick(26)];
            std::string call = std::string(f.name) + "(";
            for (int i = 0; i < f.args; ++i)
                call += (i ? "," : "") + (f.nodes ? Path(depth + 1) : Expression(depth + 1));
            return call + ")";
        }
        return depth < 3 ? "(" + Expression(depth + 1) + ")" : Path(depth);
    }

    // Shared by all the methods: every draw moves it on, so one draw added or removed changes all
    // the expressions after it.
    std::mt19937 random;
};

TEST(XPathOracle, RandomExpressionsAgreeWithLibxml2) {
    const char* const documents[] = {
        "<root x='1'><a x='2' y='abc'>t1<b x='en'>2.5</b><!--c--><?pi0 d?><c><a y='1'/>-3</c>"
        "</a><b><c x='a'>zebra</c><a/></b>en<item x=' 7 '><a><b/></a>1</item></root>",
        "<r><a x='1' y='2'><a x='3'><b>4</b><b>x</b></a><!--k-->t<?pi0 z?><?pi1 q?><c y='abc'>"
        "<item x='-1'>  5  </item></c></a><b x=''/><item><a/>7<![CDATA[8]]></item>abc</r>",
    };
    int compared = 0;
    for (const char* document : documents) {
        XMLDocument ours;
        ASSERT_EQ(ours.Parse(document), XML_SUCCESS);
        // Neither text has blank runs between tags, so DropBlankText is not needed for this tree.
        xmlDocPtr theirs = xmlReadMemory(document, static_cast<int>(std::strlen(document)),
                                         "doc.xml", nullptr, XML_PARSE_NONET);
        ASSERT_NE(theirs, nullptr);
        // Seeded with the document's length, so an edit that changes the length also changes which
        // expressions are tried.
        ExpressionMaker maker(static_cast<unsigned>(std::strlen(document)));
        for (int i = 0; i < 1500; ++i) {
            const std::string expression = maker.Expression();
            const Outcome want = FromLibxml2(theirs, expression.c_str());
            const Outcome got = FromQuillon(ours, expression.c_str());
            ++compared;
            // An expression that both sides reject passes, with equal defaults in the other
            // fields; one that a single side rejects fails.
            EXPECT_TRUE(got.ok == want.ok && got.type == want.type &&
                        SameNumber(got.number, want.number) && got.string == want.string)
                << expression << ": got " << got.ok << "/" << got.type << " " << got.number << " '"
                << got.string << "', libxml2 " << want.ok << "/" << want.type << " " << want.number
                << " '" << want.string << "'";
        }
        xmlFreeDoc(theirs);
    }
    // Two documents with 1500 expressions each; to be changed along with either number.
    EXPECT_EQ(compared, 3000);
}

}  // namespace
