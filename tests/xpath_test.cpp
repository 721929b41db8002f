// XPath 1.0 queries: axes, node tests, operators, functions, conversions, errors and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "quillon.h"

using namespace quillon;

namespace {

// A node-set item as a short word: an element's name, "@name" for an attribute, 't:text' for
// text, "!" for a comment, "?target" for a processing instruction, "/" for the document.
std::string Word(const XMLXPathItem& item) {
    // The attribute is tested before node is dereferenced, so an attribute item gets its "@name"
    // whatever its node holds.
    if (item.attribute) return std::string("@") + item.attribute->Name();
    const XMLNode* node = item.node;
    if (node->ToDocument()) return "/";
    if (const XMLElement* element = node->ToElement()) return element->Name();
    if (node->ToText()) return std::string("'") + node->Value() + "'";
    if (node->ToComment()) return "!";
    // The declaration's value holds target and data together, so it is cut at the first space: "p
    // data" gives "?p". Without a space, find returns npos and substr keeps the whole value, as
    // for a target with no data.
    if (node->ToDeclaration()) {
        std::string value = node->Value();
        return "?" + value.substr(0, value.find(' '));
    }
    return "?unknown";
}

// The result as text: node-sets as their items' words, other kinds as their XPath string.
std::string Show(const XMLXPathResult& result) {
    // An empty node-set and an empty string both come out as "", so a row that expects "" does not
    // tell the two apart.
    if (result.Type() != XPATH_NODE_SET) return result.StringValue();
    std::string words;
    for (int i = 0; i < result.Count(); ++i) {
        if (i) words += ' ';
        words += Word(result.Item(i));
    }
    return words;
}

// Evaluates expression at context (the document when null) and shows the result, or
// "error: ..." when it does not compile or evaluate.
std::string Query(const XMLNode* context, const char* expression) {
    // The constructor compiles, and failure shows in IsCompiled. A compile error is read from the
    // expression, an evaluation error from the result; both get the same "error: " prefix, so a
    // row can expect either in its one string.
    XMLXPath xpath(expression);
    if (!xpath.IsCompiled()) return std::string("error: ") + xpath.ErrorMessage();
    XMLXPathResult result;
    if (!xpath.Evaluate(context, &result)) return std::string("error: ") + result.ErrorMessage();
    return Show(result);
}

// The first node that expression selects from the document.
XMLXPathItem First(const XMLDocument& doc, const char* expression) {
    // The checks below are EXPECT rather than ASSERT because a fatal assertion returns without a
    // value and gtest allows it in void functions only.
    XMLXPath xpath(expression);
    XMLXPathResult result;
    EXPECT_TRUE(xpath.Evaluate(&doc, &result)) << expression;
    EXPECT_GT(result.Count(), 0) << expression;
    // An empty set gives an item with null pointers, which the caller must test before use. The
    // item is copied out of the local result and outlives it, so its pointers have to refer to
    // nodes that the document owns.
    return result.Count() ? result.Item(0) : XMLXPathItem{nullptr, nullptr};
}

// One row of a table test. The fields are borrowed pointers, so a row built from a std::string
// needs that string to stay alive and unchanged until the loop over the rows has ended.
struct Case {
    const char* context;  // an expression giving the context node, from the document
    const char* expression;
    const char* expected;
};

// gtest builds a new fixture for each test, so every test parses its own copy of the tree and
// cannot disturb another one.
class Tree : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no query runs on a document that
    // failed to parse.
    void SetUp() override { ASSERT_EQ(doc.Parse(kXml), XML_SUCCESS) << doc.ErrorStr(); }
    void Check(const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Case& c = cases[i];
            const XMLXPathItem context = First(doc, c.context);
            // First has already recorded a failure for an empty context. Skipping the row avoids
            // evaluating from a null node and lets the remaining rows run.
            if (!context.node) continue;
            XMLXPath xpath(c.expression);
            // ASSERT leaves Check at this row, so later rows are not tried after a failed compile
            // or evaluation. A wrong value further down is an EXPECT and does not stop the table.
            ASSERT_TRUE(xpath.IsCompiled()) << c.expression << ": " << xpath.ErrorMessage();
            XMLXPathResult result;
            ASSERT_TRUE(xpath.Evaluate(context, &result)) << c.expression;
            EXPECT_EQ(Show(result), c.expected) << "from " << c.context << ": " << c.expression;
        }
    }
    // Under r stand a, a comment, an instruction and e; a holds b, the text t1 and c with d
    // inside, and e holds f. There are no blanks between the tags, and the expected words in the
    // tables count on t1 being the sole text node. Adding a node here changes many rows at once.
    static constexpr const char* kXml =
        "<?xml version='1.0'?>"
        "<r><a id='1' x='y'><b/>t1<c><d/></c></a><!--k--><?p data?><e><f/></e></r>";
    XMLDocument doc;
};

TEST_F(Tree, EveryAxisInItsOrder) {
    // A result comes back in document order even for a reverse axis, while a predicate on that
    // axis counts from the nearest node. So ancestor::node() from c shows "/ r a", yet
    // ancestor::*[1] from d picks c and [last()] picks r. From an attribute, the following axis
    // starts with the content of its element, so b comes first for a/@x, and the sibling and child
    // axes are empty.
    const Case cases[] = {
        {"/r", "child::node()", "a ! ?p e"},
        {"/r", "descendant::node()", "a b 't1' c d ! ?p e f"},
        {"/r", "descendant-or-self::*", "r a b c d e f"},
        {"//c", "parent::node()", "a"},
        {"//c", "ancestor::node()", "/ r a"},
        {"//c", "ancestor-or-self::*", "r a c"},
        {"//d", "ancestor::*[1]", "c"},  // reverse axis: nearest first
        {"//d", "ancestor::*[last()]", "r"},
        {"//b", "following-sibling::node()", "'t1' c"},
        {"//c", "preceding-sibling::node()", "b 't1'"},
        {"//c", "preceding-sibling::node()[1]", "'t1'"},
        {"//c", "following::node()", "! ?p e f"},
        {"//e", "preceding::node()", "a b 't1' c d ! ?p"},
        {"//e", "preceding::*[1]", "d"},
        {"//a", "attribute::*", "@id @x"},
        {"//a", "namespace::node()", ""},
        {"//a", "self::a", "a"},
        {"//a", "self::b", ""},
        {"//a/@x", "parent::*", "a"},
        {"//a/@x", "self::node()", "@x"},
        {"//a/@x", "following::*",
         "b c d e f"},  // an attribute is followed by its element's content
        {"//a/@x", "preceding::node()", ""},
        {"//a/@x", "ancestor::*", "r a"},
        {"//a/@x", "child::node() | following-sibling::node()", ""},
        {"/", "//*[not(*)]", "b d f"},
    };
    Check(cases, std::size(cases));
}

TEST_F(Tree, NodeTestsAndAbbreviations) {
    const Case cases[] = {
        {"/", "/r/*", "a e"},
        {"/", "//text()", "'t1'"},
        {"/", "//comment()", "!"},
        {"/", "//processing-instruction()", "?p"},  // the XML declaration is not one
        {"/", "//processing-instruction('p')", "?p"},
        {"/", "//processing-instruction('q')", ""},
        {"/", "/node()", "r"},
        {"/", "//a/@*", "@id @x"},
        {"/", "//@id/..", "a"},
        {"/", "//c/.", "c"},
        {"/", "/", "/"},
        {"/", "//a//d", "d"},
        {"/", "//text()/@* | //comment()/attribute::node() | /@* | //@*/@*", ""},  // elements only
        {"/", "/.//.", "/ r a b 't1' c d ! ?p e f"},  // every node but the attributes
        {"/", "/.//.//.", "/ r a b 't1' c d ! ?p e f"},
        {"/", "/r//*[2]", "c e"},  // '//' then a positional predicate: per parent
        {"/", "(/r//*)[2]", "b"},
        {"/", "/descendant::*[2]", "a"},
        {"/", "//*[@id='1']/c/d", "d"},
        {"/", "//d | //b | //d", "b d"},  // union in document order, no duplicates
        {"/", "(//d | //a/@x | //a)", "a @x d"},
        {"/", "//e/preceding::* | //f", "a b c d f"},
    };
    Check(cases, std::size(cases));
}

TEST(XPathNames, QualifiedNamesAndNamespaces) {
    // The prefix p is bound to urn:p on the root and again to urn:q on c, so the rows can tell a
    // match by prefix from a match by namespace.
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r xmlns='urn:d' xmlns:p='urn:p'><p:a p:k='1' k='2'/><b/>"
                        "<c xmlns:p='urn:q'><p:d/></c></r>"),
              XML_SUCCESS);
    // A name test compares the prefix as written: //p:* finds both p:a and p:d although their
    // namespaces differ. To select by namespace, an expression has to combine local-name() with
    // namespace-uri(), as the row for urn:q does.
    const Case cases[] = {
        {"/", "//p:a", "p:a"},  // names as written
        {"/", "//p:*", "p:a p:d"},
        {"/", "//*[local-name()='a']", "p:a"},
        {"/", "//p:a/@*", "@p:k @k"},  // namespace declarations are not attributes
        {"/", "/r/@*", ""},
        {"/", "namespace-uri(//p:a)", "urn:p"},
        {"/", "namespace-uri(//p:d)", "urn:q"},  // the nearest declaration
        {"/", "namespace-uri(//b)", "urn:d"},
        {"/", "namespace-uri(//p:a/@k)", ""},  // no default namespace for attributes
        {"/", "namespace-uri(//p:a/@p:k)", "urn:p"},
        {"/", "name(//p:a/@p:k)", "p:k"},
        {"/", "local-name(//p:a/@p:k)", "k"},
        {"/", "//*[local-name()='d' and namespace-uri()='urn:q']", "p:d"},
        {"/", "name(/)", ""},
    };
    // The document itself is passed as the context node, which is what the "/" in each row stands
    // for.
    for (const Case& c : cases)
        EXPECT_EQ(Query(&doc, c.expression), c.expected) << c.expression;
}

TEST(XPathText, TextAndCDataAreTextNodesAndStringValuesJoinDescendants) {
    // The string-value of r joins "one", "two", "three" and "<four>", 3 + 3 + 5 + 6 = 17
    // characters. The instructions and the comment inside r add nothing to it, but each has a
    // string-value when asked directly.
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r>one<b>two<i>three</i></b><![CDATA[<four>]]><?pi five?>"
                        "<!--six--><?empty?></r>"),
              XML_SUCCESS);
    // The CDATA section counts as a text node, so /r/text() has two members, "one" and "<four>";
    // "two" belongs to b. The value of an instruction is its data without the target, so pi gives
    // "five", and one with no data gives an empty string.
    const Case cases[] = {
        {"/", "string(/r)", "onetwothree<four>"},
        {"/", "string(/)", "onetwothree<four>"},
        {"/", "count(/r/text())", "2"},  // each tree text node is one text node
        {"/", "string(/r/text()[2])", "<four>"},
        {"/", "string(//processing-instruction())", "five"},
        {"/", "string(//comment())", "six"},
        {"/", "name(//processing-instruction())", "pi"},
        {"/", "string-length(//processing-instruction('empty'))", "0"},
        {"/", "number(//processing-instruction('empty'))", "NaN"},  // '' is no number
        {"/", "string-length(/r)", "17"},
        {"/", "/r = 'onetwothree<four>'", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(&doc, c.expression), c.expected) << c.expression;
}

TEST(XPathOperators, ArithmeticLogicAndComparisons) {
    XMLDocument doc;
    // The three n give the numbers 1, 5 and NaN. The mix lets one node satisfy a comparison while
    // another one fails it, and e supplies an element with an empty string-value.
    ASSERT_EQ(doc.Parse("<r><n>1</n><n>5</n><n>x</n><s>abc</s><e/></r>"), XML_SUCCESS);
    // A comparison with a node-set holds when at least one node satisfies it, so //n = 5 and //n
    // != 5 are both true, and an empty set fails both = and != against a string. Against a
    // boolean, the set is converted as a whole: non-empty is true, empty is false. Arithmetic
    // takes the first node alone, so //n * 2 is 1 * 2.
    const Case cases[] = {
        {"/", "1 + 2 * 3", "7"},
        {"/", "(1 + 2) * 3", "9"},
        {"/", "7 div 2", "3.5"},
        {"/", "7 mod 3", "1"},
        {"/", "-7 mod 3", "-1"},  // the remainder takes the dividend's sign
        {"/", "5.5 mod 2", "1.5"},
        {"/", "- - 4", "4"},
        {"/", "1 div 0", "Infinity"},
        {"/", "-1 div 0", "-Infinity"},
        {"/", "0 div 0", "NaN"},
        {"/", "1 - -1", "2"},
        {"/", "3 > 2 > 1", "false"},  // (3 > 2) is true, 1 > 1 false
        {"/", "1 = 1 and 2 != 2 or 3 <= 3", "true"},
        {"/", "1 < 2 and 2 >= 2 and 2 > 1 and 2 <= 1", "false"},
        {"/", "//n = 5", "true"},   // some node equals
        {"/", "//n != 5", "true"},  // some node differs
        {"/", "//n > 4", "true"},
        {"/", "//n > 5", "false"},
        {"/", "5 < //n", "false"},
        {"/", "//n = 'x'", "true"},
        {"/", "//n = //s", "false"},
        {"/", "//n < //n", "true"},  // 1 < 5
        {"/", "//e = ''", "true"},
        {"/", "//missing = ''", "false"},  // an empty node-set equals nothing
        {"/", "//missing != ''", "false"},
        {"/", "//n = true()", "true"},
        {"/", "//missing = false()", "true"},
        {"/", "'1' = 1", "true"},
        {"/", "'abc' = 'abc'", "true"},
        {"/", "true() = 'x'", "true"},  // boolean comparison
        {"/", "'2' > '10'", "false"},   // relational compares numbers
        {"/", "//n * 2", "2"},          // the first node's number
        {"/", "//s + 1", "NaN"},
        {"/", "count(//n | //s)", "4"},
        {"/", "2 * 3div 2", "3"},  // 'div' after an operand is the operator
        {"/", "//n[. > 1]", "n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(&doc, c.expression), c.expected) << c.expression;
}

TEST(XPathFunctions, TheCoreLibrary) {
    XMLDocument doc;
    // The text lengths matter: string-length() expects 1 + 3 + 1 + 3 for the three i and j, plus 9
    // for k with its blanks and line break, in all 17. The plain lang attribute on j must not be
    // taken for xml:lang.
    ASSERT_EQ(doc.Parse("<r xml:lang='en-GB'><i xml:id='a'>1</i><i xml:id='b'>2.5</i>"
                        "<i>x</i><j lang='x' xml:lang='de'>a b</j><k>  a \n b  </k></r>"),
              XML_SUCCESS);
    // substring rounds its start and length, then keeps positions from start up to but not
    // including start + length. With 1.5 and 2.6 that is 2 and 3, so positions 2 to 4 give "234";
    // with 0 and 3, positions 1 and 2 give "12". Minus infinity plus infinity is NaN, which no
    // position is below, hence the empty result. In translate, a character without a partner in
    // the third argument is dropped, as '-' is here.
    const Case cases[] = {
        {"/", "last()", "1"},
        {"/", "//i[last()]", "i"},
        {"/", "string(//i[position() = 2])", "2.5"},
        {"/", "count(//i)", "3"},
        {"/", "id('b a')", "i i"},
        {"/", "string(id(' b ')) ", "2.5"},
        {"/", "id('zz')", ""},
        {"/", "local-name(/r/*)", "i"},
        {"/", "name()", ""},
        {"/", "string(number('  -1.5 '))", "-1.5"},
        {"/", "string(//i[3])", "x"},
        {"/", "concat('a', 1, true(), //i)", "a1true1"},
        {"/", "starts-with('abc', 'ab')", "true"},
        {"/", "starts-with('abc', '')", "true"},
        {"/", "contains('abc', 'bc')", "true"},
        {"/", "contains('abc', 'x')", "false"},
        {"/", "substring-before('1999/04/01', '/')", "1999"},
        {"/", "substring-after('1999/04/01', '/')", "04/01"},
        {"/", "substring-after('abc', 'x')", ""},
        {"/", "substring('12345', 2, 3)", "234"},
        {"/", "substring('12345', 2)", "2345"},
        {"/", "substring('12345', 1.5, 2.6)", "234"},
        {"/", "substring('12345', 0, 3)", "12"},
        {"/", "substring('12345', 0 div 0, 3)", ""},
        {"/", "substring('12345', 1, 0 div 0)", ""},
        {"/", "substring('12345', -42, 1 div 0)", "12345"},
        {"/", "substring('12345', -1 div 0, 1 div 0)", ""},
        {"/", "substring('h\xC3\xA9llo', 2, 2)", "\xC3\xA9l"},  // characters, not bytes
        {"/", "string-length('h\xC3\xA9llo')", "5"},
        {"/", "string-length()", "17"},  // of the context node's string-value
        {"/", "normalize-space(//k)", "a b"},
        {"/", "normalize-space('   ')", ""},
        {"/", "translate('bar', 'abc', 'ABC')", "BAr"},
        {"/", "translate('--aaa--', 'abc-', 'ABC')", "AAA"},
        {"/", "translate('h\xC3\xA9', '\xC3\xA9', 'e')", "he"},
        {"/", "boolean(//i)", "true"},
        {"/", "boolean('')", "false"},
        {"/", "boolean(0 div 0)", "false"},
        {"/", "not(0)", "true"},
        {"/", "true()", "true"},
        {"/", "false()", "false"},
        {"/", "//i[lang('en')]", "i i i"},
        {"/", "//*[lang('de')]", "j"},
        {"/", "//*[lang('EN-gb')]", "r i i i k"},
        {"/", "lang('en')", "false"},   // the document has no xml:lang
        {"/", "number('1e3')", "NaN"},  // no exponents in XPath numbers
        {"/", "number('+1')", "NaN"},
        {"/", "number('-')", "NaN"},  // a sign alone is no number
        {"/", "number(' - ')", "NaN"},
        {"/", "number(substring-before('-3', '3'))", "NaN"},
        {"/", "number(' .5 ')", "0.5"},
        {"/", "number(true())", "1"},
        {"/", "number(//i[2])", "2.5"},
        {"/", "sum(//i[position() < 3])", "3.5"},
        {"/", "sum(//i)", "NaN"},
        {"/", "floor(-1.5)", "-2"},
        {"/", "ceiling(-1.5)", "-1"},
        {"/", "ceiling(-0.5)", "0"},
        {"/", "round(2.5)", "3"},
        {"/", "round(-2.5)", "-2"},
        {"/", "round(-0.4)", "0"},
        {"/", "round(0 div 0)", "NaN"},
        {"/", "round(1 div 0)", "Infinity"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(&doc, c.expression), c.expected) << c.expression;
}

TEST(XPathFunctions, AnIdBelongsToTheFirstElementThatHasIt) {
    XMLDocument doc;
    // The ID x occurs on both a and c to test duplicates, y has blanks around it, and z sits one
    // level deeper than the rest.
    ASSERT_EQ(doc.Parse("<r><a xml:id='x'>1</a><b xml:id=' y '>2</b><c xml:id='x'>3</c>"
                        "<d><e xml:id='z'>4</e></d></r>"),
              XML_SUCCESS);
    // id() splits its argument at white space and returns a node-set, so 'z x y x' comes back as a
    // b e: document order, with the repeated x counted once. The second x is ignored by id()
    // alone; the attribute itself stays visible, so the predicate on following::* still finds c.
    const Case cases[] = {
        {"/", "id('x')", "a"},  // not c: a second element with an ID has none
        {"/", "id('y')", "b"},  // the value is read without the spaces around it
        {"/", "id('z x y x')", "a b e"},
        {"/", "id(//a | //c)", ""},  // their string-values "1" and "3" are no IDs
        {"/", "count(id('x')/following::*[@xml:id = 'x'])", "1"},
        {"/", "id('')", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(&doc, c.expression), c.expected) << c.expression;
}

TEST(XPathNumbers, PrintWithoutExponentsAndOnlyTheDigitsNeeded) {
    // The document stays empty, since these expressions use no nodes; it merely serves as the
    // context that evaluation requires.
    XMLDocument doc;
    // These strings are named variables because the rows keep their c_str() pointers until the
    // loop ends. The largest double is about 1.8e308, so a 1 with 400 zeros overflows.
    const std::string huge = "1" + std::string(400, '0');
    // A number literal in the expression and a string passed to number() are both tried, so the
    // limits are checked for each way of writing a number.
    const std::string hugeText = "number('" + huge + "')";
    const std::string hugeNegativeText = "number(' -" + huge + " ')";
    const std::string hugeNegative = "-" + huge;
    // This is 1e-401, below the smallest positive double of about 4.9e-324, so it has to become
    // zero.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const std::string tinyText = "number('" + tiny + "')";
    // Zero keeps its sign although it prints as 0, and dividing by it shows the sign: 1 div -0 is
    // -Infinity. For 0.49999999999999994, adding 0.5 in doubles rounds up to 1, so floor(x + 0.5)
    // would give 1 where 0 is right. Large values show the digits needed to identify the double
    // and are then filled with zeros.
    const Case cases[] = {
        {"/", "1", "1"},
        {"/", "-0", "0"},
        {"/", "1.0", "1"},
        {"/", "0.1 + 0.2", "0.30000000000000004"},
        {"/", "1 div 3", "0.3333333333333333"},
        {"/", "1000000 * 1000000 * 1000000", "1000000000000000000"},
        {"/", "1 div 1000000000", "0.000000001"},
        {"/", "123456789012345678901234567890", "123456789012345680000000000000"},
        {"/", "-12.75", "-12.75"},
        {"/", "007", "7"},
        {"/", ".5", "0.5"},
        {"/", "1000000000000000000000", "1000000000000000000000"},  // 1e21: still no exponent
        {"/", "1 div 1000000000000000000000", "0.000000000000000000001"},
        {"/", "round(-0.5)", "0"},  // negative zero prints as 0
        {"/", "1 div round(-0.5)", "-Infinity"},
        {"/", "1 div -0", "-Infinity"},
        {"/", "round(0.49999999999999994)", "0"},  // not floor(x + 0.5)
        // Digits beyond the range of the doubles round to Infinity, below it to zero.
        {"/", huge.c_str(), "Infinity"},
        {"/", hugeText.c_str(), "Infinity"},
        {"/", hugeNegativeText.c_str(), "-Infinity"},
        {"/", hugeNegative.c_str(), "-Infinity"},
        {"/", tiny.c_str(), "0"},
        {"/", tinyText.c_str(), "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(&doc, c.expression), c.expected) << c.expression;
}

TEST(XPathVariables, BoundByTheCaller) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><a v='1'/><a v='2'/><b/></r>"), XML_SUCCESS);
    XMLXPath xpath("//a[@v = $v] | $extra");
    // Unbound variables do not stop compilation. They are looked up at evaluation, so one compiled
    // expression can be run again with other values.
    ASSERT_TRUE(xpath.IsCompiled());
    XMLXPathResult result;
    EXPECT_FALSE(xpath.Evaluate(&doc, &result));
    EXPECT_STREQ(result.ErrorMessage(), "the variable $v is not bound");

    XMLXPath bs("//b");
    XMLXPathResult extra;
    ASSERT_TRUE(bs.Evaluate(&doc, &extra));
    // A variable can hold a node-set as well as a number, string or boolean, and it then takes
    // part in a union like any path.
    xpath.SetVariable("extra", extra);
    xpath.SetVariable("v", 2.0);
    ASSERT_TRUE(xpath.Evaluate(&doc, &result));
    // With v = 2 the path selects the second a, and $extra adds b. Both are empty elements, hence
    // the empty ItemString below.
    EXPECT_EQ(Show(result), "a b");
    EXPECT_STREQ(result.ItemString(0), "");
    // Setting a name again replaces its value, here even with another type, and needs no new
    // Compile. The comparison with @v is now between strings and selects the first a.
    xpath.SetVariable("v", "1");
    ASSERT_TRUE(xpath.Evaluate(&doc, &result));
    EXPECT_EQ(result.Count(), 2);
    EXPECT_STREQ(result.Item(0).node->ToElement()->Attribute("v"), "1");

    XMLXPath flag("$on and not($off)");
    flag.SetVariable("on", true);
    flag.SetVariable("off", false);
    ASSERT_TRUE(flag.Evaluate(&doc, &result));
    EXPECT_EQ(result.Type(), XPATH_BOOLEAN);
    EXPECT_TRUE(result.BooleanValue());
    // Clearing removes the bindings, so the same expression that has just succeeded fails again.
    flag.ClearVariables();
    EXPECT_FALSE(flag.Evaluate(&doc, &result));
}

TEST(XPathResult, ConversionsOfEachKind) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><a>12</a><a>x</a></r>"), XML_SUCCESS);
    // One result object is reused throughout; each evaluation replaces the type and value left by
    // the one before.
    XMLXPathResult result;
    XMLXPath nodes("//a");
    ASSERT_TRUE(nodes.Evaluate(&doc, &result));
    EXPECT_EQ(result.Type(), XPATH_NODE_SET);
    EXPECT_EQ(result.Count(), 2);
    // A node-set converts through its first node in document order, so string and number both come
    // from "12", and the second node "x" does not matter. The boolean asks whether the set has
    // members.
    EXPECT_STREQ(result.StringValue(), "12");
    EXPECT_EQ(result.NumberValue(), 12);
    EXPECT_TRUE(result.BooleanValue());
    EXPECT_STREQ(result.ItemString(1), "x");

    XMLXPath number("count(//a) div 4");
    ASSERT_TRUE(number.Evaluate(&doc, &result));
    EXPECT_EQ(result.Type(), XPATH_NUMBER);
    // Count is 0 for a result that is not a node-set, so a loop over the items simply does
    // nothing.
    EXPECT_EQ(result.Count(), 0);
    EXPECT_EQ(result.NumberValue(), 0.5);
    EXPECT_STREQ(result.StringValue(), "0.5");

    XMLXPath text("string(//a[2])");
    ASSERT_TRUE(text.Evaluate(&doc, &result));
    EXPECT_EQ(result.Type(), XPATH_STRING);
    // NaN compares unequal even to itself, so this needs isnan and not EXPECT_EQ.
    EXPECT_TRUE(std::isnan(result.NumberValue()));

    // Evaluating from an attribute as the context node.
    XMLXPathItem attribute = First(doc, "/r");
    // From r the axis holds two nodes, r itself and the document, which counts as a node for
    // node().
    XMLXPath up("count(ancestor-or-self::node())");
    ASSERT_TRUE(up.Evaluate(attribute, &result));
    EXPECT_EQ(result.NumberValue(), 2);
}

TEST(XPathErrors, CompileErrorsSayWhereAndWhat) {
    // The offset counts bytes from 0 and may equal the length of the expression when the error is
    // that it ends too early.
    struct Bad {
        const char* expression;
        int offset;
        const char* message;
    };
    // An error points at the token that cannot be accepted, or at the start of a construct that is
    // wrong as a whole: count() reports 0, the place of its name, while text(1) reports 5, the
    // place of the 1. In an argument list the next token decides the message: after "concat(1 " a
    // 2 asks for ',' or ')', but the name a is read as a misplaced operator.
    const Bad cases[] = {
        {"", 0, "the expression ends where an operand is expected"},
        {"//", 2, "expected a step (a name, '*', '.', '..', '@' or a node test)"},
        {"/a[", 3, "the expression ends where an operand is expected"},
        {"/a[1", 4, "expected ']' to close the predicate"},
        {"a b", 2, "expected an operator"},
        {"1 +", 3, "the expression ends where an operand is expected"},
        {"(1", 2, "expected ')'"},
        {"1)", 1, "unbalanced ')'"},
        {"'abc", 0, "the string literal has no closing quote"},
        {"foo(1)", 0, "unknown function"},
        {"count()", 0, "wrong number of arguments for count()"},
        {"substring('a')", 0, "wrong number of arguments for substring()"},
        {"true(1)", 0, "wrong number of arguments for true()"},
        {"bogus::a", 0, "unknown axis"},
        {"a!b", 1, "'!' must be followed by '='"},
        {"$", 0, "'$' must be followed by a variable name"},
        {"text(1)", 5, "expected ')' after the node type"},
        {"processing-instruction(1)", 23,
         "expected ')' or a literal after 'processing-instruction('"},
        {"a/[1]", 2, "expected a step (a name, '*', '.', '..', '@' or a node test)"},
        {"#", 0, "unexpected character"},
        {"concat(1 2)", 9, "expected ',' or ')' in the argument list"},
        {"concat(1 a)", 9, "expected an operator"},
        {"concat(1;2)", 8, "unexpected character"},
        // Forms other processors take but the grammar has no room for.
        {".[1]", 1, "unexpected text after the expression"},  // '.' and '..' take no predicate
        {"..[1]", 2, "unexpected text after the expression"},
        {"*:a", 1, "unexpected ':'"},
        {"p :a", 2, "unexpected ':'"},  // no space inside a qualified name
        {"a:b:c", 3, "unexpected ':'"},
        {"1e21", 1, "expected an operator"},  // no exponents
        {"string(", 7, "the expression ends where an operand is expected"},
        {"//a/(b)", 4, "expected a step (a name, '*', '.', '..', '@' or a node test)"},
        {"child::", 7, "expected a step (a name, '*', '.', '..', '@' or a node test)"},
        {"$a:*", 2, "unexpected ':'"},
    };
    for (const Bad& c : cases) {
        XMLXPath xpath;
        EXPECT_FALSE(xpath.Compile(c.expression)) << c.expression;
        EXPECT_FALSE(xpath.IsCompiled());
        EXPECT_EQ(xpath.ErrorOffset(), c.offset) << c.expression;
        EXPECT_STREQ(xpath.ErrorMessage(), c.message) << c.expression;
    }
    // Evaluating an expression that failed to compile returns false and does not get as far as
    // using the null context.
    XMLXPath xpath("1 +");
    XMLXPathResult result;
    EXPECT_FALSE(xpath.Evaluate(nullptr, &result));
    // The same object can be compiled again after an error. Success clears the old error state:
    // the offset goes to -1 and the message becomes empty.
    EXPECT_TRUE(xpath.Compile("1"));
    EXPECT_EQ(xpath.ErrorOffset(), -1);
    EXPECT_STREQ(xpath.ErrorMessage(), "");
    // Even a constant needs a context node, so a null one is an error and not an empty document.
    EXPECT_FALSE(xpath.Evaluate(nullptr, &result));
    EXPECT_STREQ(result.ErrorMessage(), "no context node");
}

TEST(XPathQuery, CompilesAndEvaluatesInOneCall) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><a/><a/></r>"), XML_SUCCESS);
    XMLXPathResult result;
    ASSERT_TRUE(XMLXPath::Query("count(//a)", &doc, &result));
    EXPECT_EQ(result.NumberValue(), 2);
    EXPECT_FALSE(XMLXPath::Query("//a[", &doc, &result));
    // A compile error reported through the result carries its position in the text, because the
    // caller has no XMLXPath object to ask for the offset. The evaluation error further down has
    // no such prefix.
    EXPECT_STREQ(result.ErrorMessage(),
                 "at byte 4: the expression ends where an operand is expected");
    EXPECT_EQ(result.Count(), 0);
    EXPECT_FALSE(XMLXPath::Query("$v", &doc, &result));
    EXPECT_STREQ(result.ErrorMessage(), "the variable $v is not bound");
}

TEST(XPathThreads, OneCompiledExpressionServesSeveralThreads) {
    // Each thread has its own document and result; the expression and its variables are shared.
    XMLXPath xpath("count(//item[@v > $min]) + string-length(string(/))");
    // The variable is set before the first thread starts and stays unchanged while they run, so
    // the threads only read the shared expression.
    xpath.SetVariable("min", 1.0);
    // The vector has its full size before the threads start, and each thread writes just its own
    // element. That needs no lock as long as nothing resizes it.
    std::vector<double> values(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < values.size(); ++t) {
        // The index t is captured by value because the loop goes on changing its own t while the
        // thread runs.
        threads.emplace_back([&xpath, &values, t] {
            XMLDocument doc;
            std::string text = "<r>";
            for (size_t i = 0; i <= t; ++i)
                text += "<item v='2'>ab</item><item v='0'/>";
            doc.Parse((text + "</r>").c_str());
            XMLXPathResult result;
            // Repeating the evaluation makes it likely that the threads overlap. If one fails, its
            // value stays at 0, which the check after the joins reports.
            for (int round = 0; round < 100; ++round)
                if (xpath.Evaluate(&doc, &result)) values[t] = result.NumberValue();
        });
    }
    // The joins must come before the values are read; they guarantee that each thread's writes are
    // finished and visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < values.size(); ++t)
        EXPECT_EQ(values[t], 3.0 * (t + 1)) << t;
}

TEST(XPathErrors, ValuesOfTheWrongKindFailTheEvaluation) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    // These expressions are well formed; what fails is the kind of value that an operator or
    // function receives.
    const Case cases[] = {
        {"/", "count(1)", "error: count() needs a node-set"},
        {"/", "sum('a')", "error: sum() needs a node-set"},
        {"/", "1 | /r", "error: '|' needs node-sets on both sides"},
        {"/", "'a'/r", "error: '/' needs a node-set on its left"},
        {"/", "'a'[1]", "error: a predicate can only filter a node-set"},
        {"/", "name(1)", "error: the argument must be a node-set"},
        // Every predicate runs, even where a later one could select nothing.
        {"/", "/r[name(1)][2]", "error: the argument must be a node-set"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(&doc, c.expression), c.expected) << c.expression;
}

// ---- hostile trees and expressions -----------------------------------------------------------

TEST(XPathLimits, AMillionLevelsDeepTreeIsWalkedWithoutRecursion) {
    constexpr int kDepth = 1000000;
    XMLDocument doc;
    // Each insertion returns the new child, which becomes the parent of the next, so the elements
    // form a single chain. Code that used one stack frame per level would be at risk of exhausting
    // the stack, and that includes destroying the document at the end.
    XMLNode* parent = &doc;
    for (int i = 0; i < kDepth; ++i)
        parent = parent->InsertEndChild(doc.NewElement("e"));
    parent->InsertEndChild(doc.NewText("deep"));
    // The innermost e is the one without element children, so it has 999999 element ancestors.
    // Every other node is an ancestor of the text, so nothing precedes it. In the last row,
    // [last()] on the descendant axis picks the text, and its ancestors are all 1000000 elements.
    const Case cases[] = {
        {"/", "count(//e)", "1000000"},
        {"/", "count(//e[not(*)]/ancestor::*)", "999999"},
        {"/", "string(/)", "deep"},
        {"/", "count(//text()/preceding::node())", "0"},
        {"/", "count((//e)[last()]/descendant::node())", "1"},
        {"/", "count((//e)[last()]/following::node())", "0"},  // the text is inside it
        {"/", "count(//e | //e)", "1000000"},
        {"/", "count(/e/descendant-or-self::node()[last()]/ancestor-or-self::*)", "1000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Query(&doc, c.expression), c.expected) << c.expression;
}

TEST(XPathLimits, DeepExpressionsAreRefusedNotOverflowed) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    // The five strings nest through different constructs: parentheses, predicates, binary
    // operators, unary minus and function calls. Each has to run into the depth limit by itself.
    std::string parentheses = std::string(100000, '(') + "1" + std::string(100000, ')');
    std::string predicates = [] {
        std::string text = "r";
        for (int i = 0; i < 100000; ++i)
            text += "[r";
        for (int i = 0; i < 100000; ++i)
            text += "]";
        return text;
    }();
    // No brackets are needed for depth: each '+' takes the whole sum so far as its left operand,
    // so 100000 additions make a tree 100000 levels high.
    std::string sum = "1";  // a left-deep tree of additions
    for (int i = 0; i < 100000; ++i)
        sum += "+1";
    std::string minus = std::string(100000, '-') + "1";
    std::string calls;
    for (int i = 0; i < 100000; ++i)
        calls += "not(";
    calls += "1" + std::string(100000, ')');
    for (const std::string* text : {&parentheses, &predicates, &sum, &minus, &calls}) {
        XMLXPath xpath;
        // The refusal has to come from Compile, before any evaluation would walk such a tree.
        EXPECT_FALSE(xpath.Compile(text->c_str()));
        EXPECT_STREQ(xpath.ErrorMessage(), "the expression nests too deeply");
    }
    // Within the limit, nesting works.
    EXPECT_EQ(Query(&doc, (std::string(100, '(') + "2" + std::string(100, ')')).c_str()), "2");
    // 200 additions must still be accepted, so lowering the limit below what this sum needs breaks
    // the test.
    std::string longSum = "0";
    for (int i = 0; i < 200; ++i)
        longSum += "+1";
    EXPECT_EQ(Query(&doc, longSum.c_str()), "200");
    // Long paths are not nesting.
    std::string path = "/r";
    // The first ".." leads from r to the document, which has no parent, so the second one empties
    // the set and the remaining steps keep it empty. The count is therefore 0.
    for (int i = 0; i < 10000; ++i)
        path += "/..";
    EXPECT_EQ(Query(&doc, ("count(" + path + ")").c_str()), "0");
}

TEST(XPathLimits, DocumentOrderOfLargeUnionsIsNotQuadratic) {
    // 200000 elements in two interleaved halves; a union of the halves must come back in
    // document order, which a pairwise comparison would take hours to produce.
    XMLDocument doc;
    XMLElement* root = doc.NewElement("r");
    doc.InsertEndChild(root);
    // Each round adds an a, then a b with a c inside, so the a and b elements alternate under the
    // root.
    for (int i = 0; i < 100000; ++i) {
        root->InsertNewChildElement("a");
        root->InsertNewChildElement("b")->InsertNewChildElement("c");
    }
    // //c/.. selects the same nodes as //b, so duplicates must be removed: 100000 each of a, b and
    // c remain.
    EXPECT_EQ(Query(&doc, "count(//c/.. | //a | //b | //c)"), "300000");
    // The parentheses make position() count in the merged set. In document order the first three
    // are a b a, although the union names //b first.
    XMLXPath xpath("(//b | //a)[position() <= 3]");
    XMLXPathResult result;
    ASSERT_TRUE(xpath.Evaluate(&doc, &result));
    EXPECT_EQ(Show(result), "a b a");
    // Attributes come right after their element.
    for (XMLElement* a = root->FirstChildElement("a"); a; a = a->NextSiblingElement("a"))
        a->SetAttribute("x", 1);
    // The attributes were added after the earlier queries ran, so the order must be right for the
    // changed tree too. Each a is followed by its own x and then by the next b.
    XMLXPath attributes("(//a/@x | //b | //a)[position() <= 5]");
    ASSERT_TRUE(attributes.Evaluate(&doc, &result));
    EXPECT_EQ(Show(result), "a @x b a @x");
}

TEST(XPathOrder, NestedContextsAndSeveralTreesStillGiveDocumentOrder) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><a><a><b>1</b><c>3</c></a><b>2</b></a><a><b>4</b></a></r>"),
              XML_SUCCESS);
    // The second a is inside the first: the children of the two interleave.
    const char* const expressions[] = {
        "//a/b",          "//a/*[1]",          "//b | //c",
        "//c/../b | //b", "//b/ancestor::a/b", "(//b)[last()]/preceding::b"};
    const char* const expected[] = {"1 2 4", "13 1 4", "1 3 2 4", "1 2 4", "1 2 4", "1 2"};
    XMLXPathResult result;
    for (size_t i = 0; i < std::size(expressions); ++i) {
        XMLXPath xpath(expressions[i]);
        ASSERT_TRUE(xpath.Evaluate(&doc, &result)) << expressions[i];
        std::string texts;
        // The texts are compared instead of names because several b elements would all show as the
        // same word.
        for (int k = 0; k < result.Count(); ++k)
            texts += (k ? " " : "") + std::string(result.ItemString(k));
        EXPECT_EQ(texts, expected[i]) << expressions[i];
    }

    // Nodes of another document in a variable join a union without getting lost; small sets
    // and large ones (sorted in different ways) alike.
    for (int count : {3, 300}) {
        // This document ends with each round while result lives on, so items that came from it may
        // be read only inside the round.
        XMLDocument other;
        XMLElement* top = other.NewElement("o");
        other.InsertEndChild(top);
        for (int k = 0; k < count; ++k)
            top->InsertNewChildElement("b");
        XMLXPath theirs("//b");
        XMLXPathResult bs;
        ASSERT_TRUE(theirs.Evaluate(&other, &bs));
        // $other stands on both sides of //b, so its nodes arrive twice and with foreign nodes
        // between them; the duplicates must still be found.
        XMLXPath both("$other | //b | $other");
        both.SetVariable("other", bs);
        ASSERT_TRUE(both.Evaluate(&doc, &result));
        // The 3 is the number of b elements in doc. Just the count is checked, which leaves open
        // which of the two trees comes first.
        EXPECT_EQ(result.Count(), count + 3);
    }
}

}  // namespace
