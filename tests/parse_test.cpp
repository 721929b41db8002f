// Parsing text into a tree: shapes, line numbers, errors and their messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "probe.h"
#include "quillon.h"

using namespace quillon;

namespace {

// Builds the text ErrorStr is expected to give, such as "Error=XML_ERROR_MISMATCHED_ELEMENT
// ErrorID=14 (0xe) Line number=1: XMLElement name=a". The code is passed twice, once for the
// decimal and once for the hexadecimal form.
std::string Message(XMLError code, int line, const char* detail) {
    char head[200];
    std::snprintf(head, sizeof head, "Error=%s ErrorID=%d (0x%x) Line number=%d",
                  XMLDocument::ErrorIDToName(code), code, code, line);
    std::string text = head;
    // Without a detail the message ends after the line number, with no colon.
    if (detail) text += std::string(": ") + detail;
    return text;
}

struct ErrorCase {
    // Passed without a length, so the text ends at its NUL.
    const char* input;
    XMLError code;
    // 0 where the error belongs to no line, as for an empty document.
    int line;
    // The part after the colon, or null when the message has none.
    const char* detail;
};

// Each row of the table becomes a test of its own, so one failing row does not hide the others.
class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, RecordCodeLineAndMessage) {
    const ErrorCase& c = GetParam();
    XMLDocument doc;
    EXPECT_EQ(doc.Parse(c.input), c.code);
    EXPECT_EQ(doc.ErrorCode(), c.code);
    EXPECT_TRUE(doc.HasError());
    EXPECT_EQ(doc.ErrorLine(), c.line);
    EXPECT_STREQ(doc.ErrorName(), XMLDocument::ErrorIDToName(c.code));
    // ErrorStr gives a C string, but comparing it with a std::string compares the characters, not
    // the addresses.
    EXPECT_EQ(doc.ErrorStr(), Message(c.code, c.line, c.detail));
    // A failed Parse leaves no partial tree behind, not even the nodes completed before the error.
    EXPECT_FALSE(doc.HasChildren());
    EXPECT_EQ(DocumentProbe::Elements(doc).blocks, 0) << "a failed parse releases the pools";
    // The depth must return to 0 on the error path too, or the next parse would begin with part of
    // its nesting limit used up.
    EXPECT_EQ(DocumentProbe::NestingDepth(doc), 0);
}

// For an unclosed or mismatched element the line is that of its start tag: in "\n\n<a>\n<b>\n</a>"
// it is 4, where b opens, and not 5, where the wrong end tag stands. When the input ends inside an
// element, the code depends on what came last: "<a>" is a mismatch, "<a><b/>" a general parsing
// error and "<a>text" a text error.
const ErrorCase kErrorCases[] = {
    {"", XML_ERROR_EMPTY_DOCUMENT, 0, nullptr},
    {" \n\t\r\n ", XML_ERROR_EMPTY_DOCUMENT, 0, nullptr},
    {"\xEF\xBB\xBF", XML_ERROR_EMPTY_DOCUMENT, 0, nullptr},
    {"<a></b>", XML_ERROR_MISMATCHED_ELEMENT, 1, "XMLElement name=a"},
    {"\n\n<a>\n<b>\n</a>", XML_ERROR_MISMATCHED_ELEMENT, 4, "XMLElement name=b"},
    {"<a>", XML_ERROR_MISMATCHED_ELEMENT, 1, "XMLElement name=a"},
    {"<a><b/>", XML_ERROR_PARSING, 1, nullptr},
    {"<a>text", XML_ERROR_PARSING_TEXT, 1, nullptr},
    {"<a>\n\ntext<", XML_ERROR_PARSING, 3, nullptr},
    {"<a/>text", XML_ERROR_PARSING_TEXT, 1, nullptr},
    {"<a b='1' b='2'/>", XML_ERROR_PARSING_ATTRIBUTE, 1, "XMLElement name=a"},
    {"<a\nb='1'\nc='1'\nb='2'/>", XML_ERROR_PARSING_ATTRIBUTE, 4, "XMLElement name=a"},
    {"<a b=1/>", XML_ERROR_PARSING_ATTRIBUTE, 1, "XMLElement name=a"},
    {"<a b>", XML_ERROR_PARSING_ATTRIBUTE, 1, "XMLElement name=a"},
    {"<a b='1", XML_ERROR_PARSING_ATTRIBUTE, 1, "XMLElement name=a"},
    {"<a", XML_ERROR_PARSING_ELEMENT, 1, "XMLElement name=a"},
    {"<a $>", XML_ERROR_PARSING_ELEMENT, 1, nullptr},
    {"<a/ >", XML_ERROR_PARSING_ELEMENT, 1, nullptr},
    {"</ a>", XML_ERROR_PARSING, 1, nullptr},
    {"<9a/>", XML_ERROR_PARSING, 1, nullptr},
    {"<", XML_ERROR_PARSING, 1, nullptr},
    {"<a/><?xml?>", XML_ERROR_PARSING_DECLARATION, 1, "XMLDeclaration value=xml"},
    {"<!--c-->\n<?xml?>", XML_ERROR_PARSING_DECLARATION, 2, "XMLDeclaration value=xml"},
    {"<!--c--><?XML version='1.0'?>", XML_ERROR_PARSING_DECLARATION, 1,
     "XMLDeclaration value=XML version='1.0'"},
    {"<a><?xml version='1.0'?></a>", XML_ERROR_PARSING_DECLARATION, 1,
     "XMLDeclaration value=xml version='1.0'"},
    {"<?xml", XML_ERROR_PARSING_DECLARATION, 1, nullptr},
    {"<!--x-", XML_ERROR_PARSING_COMMENT, 1, nullptr},
    {"<a>\n<![CDATA[x]]", XML_ERROR_PARSING_CDATA, 2, nullptr},
    {"<!DOCTYPE a", XML_ERROR_PARSING_UNKNOWN, 1, nullptr},
    {"<!ELEMENT a", XML_ERROR_PARSING_UNKNOWN, 1, nullptr},
    // Stray end tags at the document level are errors, not a silent end of the parse.
    {"<a/></b><c/>", XML_ERROR_MISMATCHED_ELEMENT, 1, "XMLElement name=b"},
    {"<a></a>\n</a>", XML_ERROR_MISMATCHED_ELEMENT, 2, "XMLElement name=a"},
    {"</a>", XML_ERROR_MISMATCHED_ELEMENT, 1, "XMLElement name=a"},
    // An end tag cannot also be an empty-element tag.
    {"</a/>", XML_ERROR_PARSING_ELEMENT, 1, "XMLElement name=a"},
    {"<r></r/></r>", XML_ERROR_PARSING_ELEMENT, 1, "XMLElement name=r"},
    // An internal subset runs to its closing ']'; literals, comments and PIs inside are opaque.
    {"<!DOCTYPE r [ <!ENTITY e 'x'> ", XML_ERROR_PARSING_UNKNOWN, 1, nullptr},
    {"<!DOCTYPE r [ <!-- ]> --> ", XML_ERROR_PARSING_UNKNOWN, 1, nullptr},
    {"<!DOCTYPE r [ <!ENTITY e \"]>", XML_ERROR_PARSING_UNKNOWN, 1, nullptr},
    {"<!DOCTYPE r [ <?pi ]> ", XML_ERROR_PARSING_UNKNOWN, 1, nullptr},
    {"<!DOCTYPE r SYSTEM 'a>", XML_ERROR_PARSING_UNKNOWN, 1, nullptr},
    // A leaf element, text and then its end tag, fails as content does.
    {"<a>x</b>", XML_ERROR_MISMATCHED_ELEMENT, 1, "XMLElement name=a"},
    {"<ab>x</a>", XML_ERROR_MISMATCHED_ELEMENT, 1, "XMLElement name=ab"},
    {"<a>x</ab>", XML_ERROR_MISMATCHED_ELEMENT, 1, "XMLElement name=a"},
    {"<r>\n<a>x\ny</b></r>", XML_ERROR_MISMATCHED_ELEMENT, 2, "XMLElement name=a"},
    {"<a>x", XML_ERROR_PARSING_TEXT, 1, nullptr},
    {"<a>x\n<", XML_ERROR_PARSING, 1, nullptr},
    {"<a>x</a", XML_ERROR_PARSING_ELEMENT, 1, "XMLElement name=a"},
    {"<a>x</a/>", XML_ERROR_PARSING_ELEMENT, 1, "XMLElement name=a"},
};

// Ties the table to the suite; without it none of the rows would run.
INSTANTIATE_TEST_SUITE_P(Table, ParseErrors, ::testing::ValuesIn(kErrorCases));

// Where an error is: the line of the faulty markup, its column there in characters and its
// byte offset in the text.
struct PositionCase {
    // Also passed without a length, so the offsets count from the first byte of this literal, a
    // byte-order mark included.
    const char* input;
    XMLError code;
    int line;
    // Counted from 1 and in characters, while the offset counts from 0 and in bytes, so the two
    // drift apart after the first character that takes more than one byte.
    int column;
    // From the start of the whole text, not of the line: in "  <r>\n  <title>" the title's tag is
    // at 6 + 2 = 8, though its column is 3.
    size_t offset;
};

// Kept apart from ParseErrors because these rows check where an error is and leave out the message
// and the state of the document.
class ErrorPositions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ErrorPositions, LineColumnAndOffsetOfTheFaultyMarkup) {
    const PositionCase& c = GetParam();
    XMLDocument doc;
    EXPECT_EQ(doc.Parse(c.input), c.code);
    EXPECT_EQ(doc.ErrorLine(), c.line);
    EXPECT_EQ(doc.ErrorColumn(), c.column);
    EXPECT_EQ(doc.ErrorOffset(), c.offset);
}

// In the row with two t attributes, the second one follows 6 bytes of markup, a 2-byte and a
// 3-byte character, a quote and a space. That makes offset 6 + 2 + 3 + 1 + 1 = 13, but only 10
// characters, hence column 11.
const PositionCase kPositionCases[] = {
    // The start tag of the element whose end tag does not match, or that is left open.
    {"<a></b>", XML_ERROR_MISMATCHED_ELEMENT, 1, 1, 0},
    {"\n\n<a>\n<b>\n</a>", XML_ERROR_MISMATCHED_ELEMENT, 4, 1, 6},
    {"  <r>\n  <title>x</item></r>", XML_ERROR_MISMATCHED_ELEMENT, 2, 3, 8},
    {"\t<a>", XML_ERROR_MISMATCHED_ELEMENT, 1, 2, 1},
    {"\n <a><b/>", XML_ERROR_PARSING, 2, 2, 2},
    {"<a/>\n  </b>", XML_ERROR_MISMATCHED_ELEMENT, 2, 3, 7},
    // A start tag, also with white space after its '<' or an end tag's rules.
    {"<a\n  b='1'", XML_ERROR_PARSING_ELEMENT, 1, 1, 0},
    {"<r>< a $>", XML_ERROR_PARSING_ELEMENT, 1, 4, 3},
    {"<r></r/></r>", XML_ERROR_PARSING_ELEMENT, 1, 4, 3},
    {"<r><9a/>", XML_ERROR_PARSING, 1, 4, 3},
    // An attribute at its name; columns count UTF-8 characters, offsets bytes.
    {"<a b='1' b='2'/>", XML_ERROR_PARSING_ATTRIBUTE, 1, 10, 9},
    {"<r t='\xC3\xA9\xE2\x82\xAC' t='x'/>", XML_ERROR_PARSING_ATTRIBUTE, 1, 11, 13},
    // Text at its first byte that is not white space; other markup at its '<'.
    {"<a>\n  text", XML_ERROR_PARSING_TEXT, 2, 3, 6},
    {"<a>\n\ntext<", XML_ERROR_PARSING, 3, 1, 5},
    // Kept white space (xml:space) starts the text; a CR in the attribute before stays a CR.
    {"<o xml:space='preserve'>\n", XML_ERROR_PARSING_TEXT, 1, 25, 24},
    {"<o xml:space='preserve'>\n<", XML_ERROR_PARSING, 1, 25, 24},
    {"<r xml:space='\r'>x", XML_ERROR_PARSING_TEXT, 1, 18, 17},
    {"<r xml:space='&#xA;\r'>x", XML_ERROR_PARSING_TEXT, 1, 23, 22},
    {"<a>\n  <!--x", XML_ERROR_PARSING_COMMENT, 2, 3, 6},
    {"<a>x<![CDATA[y]]", XML_ERROR_PARSING_CDATA, 1, 5, 4},
    {"<a/>\n<?xml?>", XML_ERROR_PARSING_DECLARATION, 2, 1, 5},
    {"<!DOCTYPE a", XML_ERROR_PARSING_UNKNOWN, 1, 1, 0},
    // A line feed that ends a name still starts a line; a CR alone does not.
    {"<r\n><a\nb='1' b='2'/></r>", XML_ERROR_PARSING_ATTRIBUTE, 3, 7, 13},
    {"<r a\n='1'>\n<b></r>", XML_ERROR_MISMATCHED_ELEMENT, 3, 1, 11},
    {"<r b\n='1' c\n=2/>", XML_ERROR_PARSING_ATTRIBUTE, 2, 6, 10},
    {"<r><a></a\n><b></r>", XML_ERROR_MISMATCHED_ELEMENT, 2, 2, 11},
    {"<x\n/><a>", XML_ERROR_MISMATCHED_ELEMENT, 2, 3, 5},
    {"<r><x\n/><y\n/>\n\t<a></r>", XML_ERROR_MISMATCHED_ELEMENT, 4, 2, 15},
    {"<r>\r<a></r>", XML_ERROR_MISMATCHED_ELEMENT, 1, 5, 4},
    // A byte-order mark is no character of its line.
    {"\xEF\xBB\xBF<a>", XML_ERROR_MISMATCHED_ELEMENT, 1, 1, 3},
    {"\n\xEF\xBB\xBF <a>", XML_ERROR_MISMATCHED_ELEMENT, 2, 2, 5},
    {"\xEF\xBB\xBF<r>\n <$", XML_ERROR_PARSING, 2, 2, 8},
};

INSTANTIATE_TEST_SUITE_P(Table, ErrorPositions, ::testing::ValuesIn(kPositionCases));

TEST(Parse, ErrorsWithoutALineHaveNoPosition) {
    XMLDocument doc;
    // A failure with a real position comes first, so that the zeros below prove that it was reset
    // and not merely never set.
    ASSERT_EQ(doc.Parse("<a>\n<b></a>"), XML_ERROR_MISMATCHED_ELEMENT);
    ASSERT_EQ(doc.ErrorColumn(), 1);
    ASSERT_EQ(doc.ErrorOffset(), 4u);
    for (const char* input : {"", " \n ", "<a/>"}) {
        // The result is ignored because the list mixes failures with a success; what they share is
        // that no position may remain.
        doc.Parse(input);
        EXPECT_EQ(doc.ErrorColumn(), 0) << input;
        EXPECT_EQ(doc.ErrorOffset(), 0u) << input;
    }
    // A file that cannot be found fails before there is any text, so there is no place in it to
    // report.
    EXPECT_EQ(doc.LoadFile("no/such/file.xml"), XML_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(doc.ErrorColumn(), 0);
    EXPECT_EQ(doc.ErrorOffset(), 0u);
}

TEST(Parse, NullOrEmptyInputIsAnEmptyDocument) {
    XMLDocument doc;
    // A null pointer is reported as an error like any other, and so is real text with a length of
    // 0.
    EXPECT_EQ(doc.Parse(nullptr), XML_ERROR_EMPTY_DOCUMENT);
    EXPECT_EQ(doc.Parse("<a/>", 0), XML_ERROR_EMPTY_DOCUMENT);
    EXPECT_STREQ(doc.ErrorStr(), "Error=XML_ERROR_EMPTY_DOCUMENT ErrorID=13 (0xd) Line number=0");
}

TEST(Parse, ByteOrderMark) {
    XMLDocument doc;
    // A mark alone is an empty document, yet the flag is set even though the parse fails.
    EXPECT_EQ(doc.Parse("\xEF\xBB\xBF"), XML_ERROR_EMPTY_DOCUMENT);
    EXPECT_TRUE(doc.ByteOrderMark());
    // White space alone is an error, but after a byte-order mark it parses to a document without
    // children.
    EXPECT_EQ(doc.Parse("\xEF\xBB\xBF \n "), XML_SUCCESS);
    EXPECT_TRUE(doc.ByteOrderMark());
    EXPECT_FALSE(doc.HasChildren());
    // The mark is also recognized after leading white space.
    EXPECT_EQ(doc.Parse(" \xEF\xBB\xBF<a/>"), XML_SUCCESS);
    EXPECT_TRUE(doc.ByteOrderMark());
    EXPECT_EQ(doc.Parse("<a/>"), XML_SUCCESS);
    // The flag describes the latest parse, so text without a mark clears it again.
    EXPECT_FALSE(doc.ByteOrderMark());
}

TEST(Parse, LengthLimitsTheText) {
    XMLDocument doc;
    // The first 4 bytes are exactly "<a/>"; the second element lies beyond the length and must not
    // appear.
    ASSERT_EQ(doc.Parse("<a/><b/>", 4), XML_SUCCESS);
    // First and last child being the same node means that there is just one.
    EXPECT_EQ(doc.FirstChildNode(), doc.LastChildNode());
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "a");
    // Bytes after a NUL inside the given length are never read.
    EXPECT_EQ(doc.Parse("<a/>\0<b", 7), XML_SUCCESS);
}

TEST(Parse, ElementForms) {
    // White space is allowed after the '<' and before the '/', but not between the '/' and the
    // '>', as "<a/ >" in the error table shows.
    for (const char* text : {"<a/>", "< a/>", "<a />", "<\n a\n/>"}) {
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(text), XML_SUCCESS) << text;
        const XMLElement* a = doc.FirstChildNode()->ToElement();
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->Name(), "a");
        EXPECT_EQ(a->ClosingKind(), TAG_SELF_CLOSED);
        // The line is that of the '<', so it stays 1 even where the name follows on the next line.
        EXPECT_EQ(a->LineNumber(), 1);
        EXPECT_EQ(a->NextSiblingNode(), nullptr);
    }
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<a>x</a>"), XML_SUCCESS);
    // An element that has an end tag counts as open, whatever it contains.
    EXPECT_EQ(doc.FirstChildNode()->ToElement()->ClosingKind(), TAG_OPEN);
}

TEST(Parse, NamesAcceptedAndRefused) {
    // A name may begin with a letter, an underscore, a colon or a character outside ASCII.
    for (const char* name : {"a", "_x", ":y", "\xC3\xA9", "a-b.c9", "x:a"}) {
        XMLDocument doc;
        const std::string text = std::string("<") + name + "/>";
        ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS) << name;
        EXPECT_STREQ(doc.FirstChildNode()->Value(), name);
    }
    // Digits, hyphens and points are accepted inside a name, as in "a-b.c9" above, but not as its
    // first character.
    for (const char* name : {"9a", "-a", ".a"}) {
        XMLDocument doc;
        const std::string text = std::string("<") + name + "/>";
        EXPECT_EQ(doc.Parse(text.c_str()), XML_ERROR_PARSING) << name;
    }
}

TEST(Parse, NodeKindsAndValues) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<?xml version=\"1.0\"?><!DOCTYPE a><!--note-->"
                        "<r><![CDATA[a<b]]>t</r>"),
              XML_SUCCESS);
    // The siblings are visited in source order, and each To... call serves as the type test: it
    // gives null for a node of another kind. The values come without their delimiters, so
    // "<!DOCTYPE a>" has the value "DOCTYPE a".
    const XMLNode* n = doc.FirstChildNode();
    ASSERT_NE(n->ToDeclaration(), nullptr);
    EXPECT_STREQ(n->Value(), "xml version=\"1.0\"");
    n = n->NextSiblingNode();
    ASSERT_NE(n->ToUnknown(), nullptr);
    EXPECT_STREQ(n->Value(), "DOCTYPE a");
    n = n->NextSiblingNode();
    ASSERT_NE(n->ToComment(), nullptr);
    EXPECT_STREQ(n->Value(), "note");
    n = n->NextSiblingNode();
    ASSERT_NE(n->ToElement(), nullptr);
    // A CDATA section is a text node with a flag set. It is not merged with the plain text after
    // it, which stays a node of its own.
    const XMLText* cdata = n->FirstChildNode()->ToText();
    ASSERT_NE(cdata, nullptr);
    EXPECT_TRUE(cdata->IsCDataSection());
    EXPECT_STREQ(cdata->Value(), "a<b");
    const XMLText* text = cdata->NextSiblingNode()->ToText();
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->IsCDataSection());
    EXPECT_STREQ(text->Value(), "t");
    // A document has no value, and null must be told apart from an empty string.
    EXPECT_EQ(doc.Value(), nullptr);
}

// Markup ends at its whole closing marker: a part of the marker inside it ends nothing, and
// an opening that is one byte short of "[CDATA[" or "DOCTYPE" is other markup.
TEST(Parse, MarkupEndsAtItsWholeMarker) {
    // The rows place parts of the closing marker inside the content, so "a---" has to give "a-"
    // and end at the last "-->". The escaped question mark in one row keeps the compiler from
    // reading a trigraph.
    const struct {
        const char* input;
        const char* value;
        // When this and the next flag are both false, the markup is a processing instruction or an
        // unknown node.
        bool isComment;
        bool isCData;
    } cases[] = {
        {"<r><!--a-b--c--></r>", "a-b--c", true, false},
        {"<r><!--a---></r>", "a-", true, false},
        {"<r><!----></r>", "", true, false},
        {"<r><![CDATA[a]]b]>c]]]></r>", "a]]b]>c]", false, true},
        {"<r><![CDATA[]]></r>", "", false, true},
        {"<r><?p a?b>?\?></r>", "p a?b>?", false, false},
        {"<r><![CDATA></r>", "[CDATA", false, false},
        {"<r><!DOCTYP x></r>", "DOCTYP x", false, false},
    };
    for (const auto& c : cases) {
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(c.input), XML_SUCCESS) << c.input;
        // The cases wrap their markup in r, so the node under test is the root's first child.
        const XMLNode* node = doc.FirstChildNode()->FirstChildNode();
        ASSERT_NE(node, nullptr) << c.input;
        EXPECT_STREQ(node->Value(), c.value) << c.input;
        EXPECT_EQ(node->ToComment() != nullptr, c.isComment) << c.input;
        // ToText gives null for other nodes, so the flag may only be asked for after that check.
        EXPECT_EQ(node->ToText() != nullptr && node->ToText()->IsCDataSection(), c.isCData)
            << c.input;
        // A sibling would mean that the markup ended too early and left its rest behind as text.
        EXPECT_EQ(node->NextSiblingNode(), nullptr) << c.input;
    }
    // Each input stops one or two bytes short of its closing marker. The error codes differ by
    // kind of markup, so the test only asks for some failure.
    for (const char* unterminated : {"<r><!--a--", "<r><!--a-", "<r><![CDATA[a]]", "<r><?p?"}) {
        XMLDocument doc;
        EXPECT_NE(doc.Parse(unterminated), XML_SUCCESS) << unterminated;
    }
}

TEST(Parse, TextAtTopLevelBeforeAnElement) {
    XMLDocument doc;
    // Text is accepted at the top level as long as markup follows; the error table shows
    // "<a/>text", where the input ends inside the text, being refused.
    ASSERT_EQ(doc.Parse("text<a/>"), XML_SUCCESS);
    ASSERT_NE(doc.FirstChildNode()->ToText(), nullptr);
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "text");
    EXPECT_NE(doc.LastChildNode()->ToElement(), nullptr);
}

TEST(Parse, WhiteSpaceModes) {
    // Both modes drop text that consists of white space alone between two pieces of markup; they
    // differ only in how they treat other text.
    for (Whitespace mode : {WHITESPACE_KEEP, WHITESPACE_COLLAPSE}) {
        XMLDocument doc(true, mode);
        ASSERT_EQ(doc.Parse("<a>  <b/>  </a>"), XML_SUCCESS);
        const XMLNode* a = doc.FirstChildNode();
        // With a white-space node on either side of b, the first and last child would be different
        // nodes.
        EXPECT_EQ(a->FirstChildNode(), a->LastChildNode()) << "no white-space text nodes";
    }
    XMLDocument keep(true, WHITESPACE_KEEP);
    ASSERT_EQ(keep.Parse("<a> x </a>"), XML_SUCCESS);
    EXPECT_STREQ(keep.FirstChildNode()->FirstChildNode()->Value(), " x ");
    XMLDocument collapse(true, WHITESPACE_COLLAPSE);
    // The run of blank, tab, line feed and blank between the letters becomes one space, and the
    // white space at both ends goes away.
    ASSERT_EQ(collapse.Parse("<a>  a \t\n b  </a>"), XML_SUCCESS);
    EXPECT_STREQ(collapse.FirstChildNode()->FirstChildNode()->Value(), "a b");
    // A reference that decodes to white space only collapses to the empty text.
    ASSERT_EQ(collapse.Parse("<a>&#32;&#9;</a>"), XML_SUCCESS);
    EXPECT_STREQ(collapse.FirstChildNode()->FirstChildNode()->Value(), "");
}

TEST(Parse, Attributes) {
    XMLDocument doc;
    // Checks several rules at once: no white space is needed after a closing quote, blanks around
    // '=' are allowed, the other kind of quote is ordinary text, and references are decoded, with
    // &#65; giving A.
    ASSERT_EQ(doc.Parse("<a b='1'c=\"2\" d = 'x\"y' e=\"it's\" f='&lt;&#65;'/>"), XML_SUCCESS);
    const XMLElement* a = doc.FirstChildNode()->ToElement();
    // Comparing whole lists checks names, values, order and number in one step.
    std::vector<std::pair<std::string, std::string>> seen;
    for (const XMLAttribute* at = a->AttributeList(); at; at = at->NextAttribute()) {
        seen.emplace_back(at->Name(), at->Value());
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"b", "1"}, {"c", "2"}, {"d", "x\"y"}, {"e", "it's"}, {"f", "<A"}};
    EXPECT_EQ(seen, expected);
}

TEST(Parse, EndTagsMayCarryAttributes) {
    XMLDocument doc;
    EXPECT_EQ(doc.Parse("<a></a x='1'>"), XML_SUCCESS);
    // Attributes in an end tag follow the same rule as those in a start tag: a repeated name is an
    // error.
    EXPECT_EQ(doc.Parse("<a></a x='1' x='2'>"), XML_ERROR_PARSING_ATTRIBUTE);
}

// End tags are matched against the open element's name in one 16-byte load up to 16 bytes and
// byte by byte beyond: names around that width, equal, one byte off at either end, or longer
// or shorter than the open one.
TEST(Parse, EndTagNamesAroundSixteenBytes) {
    for (size_t length : {1, 2, 15, 16, 17, 31, 40}) {
        std::string name;
        for (size_t i = 0; i < length; ++i)
            name += static_cast<char>('a' + i % 26);
        // The name has small letters only, so a capital Z is sure to differ. With a length of 1,
        // changing the last or the first letter gives the same name "Z".
        std::string lastOff = name;
        lastOff.back() = 'Z';
        std::string firstOff = name;
        firstOff.front() = 'Z';
        // For a length of 1 the shortened name would be empty, which is a different error from a
        // mismatch, so that row uses "b" instead.
        const struct {
            std::string endName;
            XMLError expected;
        } cases[] = {
            {name, XML_SUCCESS},
            {name + " ", XML_SUCCESS},
            {lastOff, XML_ERROR_MISMATCHED_ELEMENT},
            {firstOff, XML_ERROR_MISMATCHED_ELEMENT},
            {name + "x", XML_ERROR_MISMATCHED_ELEMENT},
            {name.substr(0, length - 1) + (length > 1 ? "" : "b"), XML_ERROR_MISMATCHED_ELEMENT},
        };
        for (const auto& c : cases) {
            // The end tag is the input's last markup, so a load past it reaches the buffer's end.
            const std::string text = "<" + name + "></" + c.endName + ">";
            XMLDocument doc;
            EXPECT_EQ(doc.Parse(text.c_str()), c.expected) << text;
            // Here the end tag follows text inside an element that has a parent, after a sibling
            // of the same name that is already closed and must not be matched.
            const std::string nested = "<r><" + name + "/><" + name + ">t</" + c.endName + "></r>";
            EXPECT_EQ(doc.Parse(nested.c_str()), c.expected) << nested;
            // After a child element, the end tag is read where content is.
            const std::string parent = "<" + name + "><x/></" + c.endName + ">";
            EXPECT_EQ(doc.Parse(parent.c_str()), c.expected) << parent;
        }
    }
}

// An element holding only text (or nothing) and then its own end tag is read in one step; every
// other shape of content, and every other end tag, is read as content. (Its failures are in the
// error table above.)
TEST(Parse, LeafElementsAndWhatEndsThem) {
    // "/a>" without a '<' before it is plain text, so "<a>x/a></a>" keeps it, and the printer
    // writes its '>' as &gt;. White space or attributes in the end tag do not show in the output.
    const struct {
        const char* input;
        const char* printed;  // compact
    } cases[] = {
        {"<a>x</a>", "<a>x</a>"},
        {"<a></a><b/>", "<a/><b/>"},
        {"<a>&amp;x</a>", "<a>&amp;x</a>"},
        {"<a> /a></a>", "<a> /a&gt;</a>"},
        {"<a>x/a></a>", "<a>x/a&gt;</a>"},
        {"<a>x<b>y</b>z</a>", "<a>x<b>y</b>z</a>"},
        {"<a>x<!--c--></a>", "<a>x<!--c--></a>"},
        {"<a>x</a >", "<a>x</a>"},
        {"<a>x</a\n><b/>", "<a>x</a><b/>"},
        {"<a>x< /a>", "<a>x</a>"},
        {"<a>x</a k='v'>", "<a>x</a>"},
    };
    for (const auto& c : cases) {
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(c.input), XML_SUCCESS) << c.input;
        // The null file makes the printer collect its output in memory, where OutputText reads it;
        // the second argument selects the compact form.
        XMLPrinter printer(nullptr, true);
        doc.Print(&printer);
        EXPECT_STREQ(printer.OutputText(), c.printed) << c.input;
    }
    // Lines are counted through a leaf's text and its end tag.
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><a>x\ny</a\n><b>\n</b><c/></r>"), XML_SUCCESS);
    const XMLElement* r = doc.FirstChildElement();
    EXPECT_EQ(r->FirstChildElement("b")->LineNumber(), 3);
    EXPECT_EQ(r->FirstChildElement("c")->LineNumber(), 4);
}

TEST(Parse, ManyAttributesStillFindRepeats) {
    // The tag is left open on purpose, so that both the good and the repeated inputs below can be
    // completed from the same string.
    std::string text = "<a";
    for (int i = 0; i < 1000; ++i)
        text += " n" + std::to_string(i) + "='v'";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse((text + "/>").c_str()), XML_SUCCESS);
    int count = 0;
    for (const XMLAttribute* at = doc.FirstChildNode()->ToElement()->AttributeList(); at;
         at = at->NextAttribute()) {
        // The list keeps document order, so the running count is also the number in the expected
        // name.
        EXPECT_EQ(at->Name(), "n" + std::to_string(count));
        ++count;
    }
    EXPECT_EQ(count, 1000);
    // The repeated name sits at the start, around the sixteenth place, in the middle or at the
    // end, so a search that covers only part of the attributes would show.
    for (int repeat : {0, 3, 15, 16, 17, 500, 999}) {
        const std::string bad = text + " n" + std::to_string(repeat) + "='w'/>";
        EXPECT_EQ(doc.Parse(bad.c_str()), XML_ERROR_PARSING_ATTRIBUTE) << repeat;
    }
}

TEST(Parse, LineNumbers) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("\n\n<a\nb='1'/>"), XML_SUCCESS);
    const XMLElement* a = doc.FirstChildNode()->ToElement();
    EXPECT_EQ(a->LineNumber(), 3);
    EXPECT_EQ(a->AttributeList()->LineNumber(), 4);
    EXPECT_EQ(doc.LineNumber(), 1);

    ASSERT_EQ(doc.Parse("<a>\n\nx</a>"), XML_SUCCESS);
    const XMLNode* text = doc.FirstChildNode()->FirstChildNode();
    // Text takes the line of its first character that is not white space, although its value still
    // begins with the two feeds.
    EXPECT_EQ(text->LineNumber(), 3);
    EXPECT_STREQ(text->Value(), "\n\nx");

    // Every kind of markup counts the LFs inside it.
    ASSERT_EQ(doc.Parse("<!--\n-->\n<?p\n?><!DOCTYPE r [\n<!ENTITY e '\n'>\n]>"
                        "<r a='\n'><![CDATA[\n]]>\n<c/>x\ny<d/></r>"),
              XML_SUCCESS);
    std::vector<int> lines;
    for (const XMLNode* n = doc.FirstChildNode(); n; n = n->NextSiblingNode()) {
        lines.push_back(n->LineNumber());
    }
    EXPECT_EQ(lines, (std::vector<int>{1, 3, 4, 7}));
    // The root element is the last top-level node; its children follow their own lines.
    lines.clear();
    for (const XMLNode* n = doc.LastChildNode()->FirstChildNode(); n; n = n->NextSiblingNode()) {
        lines.push_back(n->LineNumber());
    }
    EXPECT_EQ(lines, (std::vector<int>{8, 10, 10, 11}));
    EXPECT_EQ(doc.LastChildNode()->LineNumber(), 7);

    // CR alone ends no line.
    ASSERT_EQ(doc.Parse("<a>\r<b/>\r<c/>\r</a>"), XML_SUCCESS);
    for (const XMLNode* n = doc.FirstChildNode()->FirstChildNode(); n; n = n->NextSiblingNode()) {
        EXPECT_EQ(n->LineNumber(), 1);
    }
}

// Text runs of every length around the 16- and 32-byte loads, and runs long enough that a
// per-byte count of LFs would overflow: the lines after them, and whether a lone '&amp;' or CR
// anywhere in them is decoded.
TEST(Parse, LongTextRunsCountLinesAndFindReferences) {
    for (size_t length : {1,  15,  16,   17,   31,   32,   33,   47,   48,   49,   63,   64,
                          65, 100, 4079, 4080, 4081, 5000, 8159, 8160, 8161, 8200, 70000}) {
        // 1 makes each byte after the first a line feed, 7 mixes both kinds, and 1000000 is longer
        // than any run here, so those texts have none.
        for (int feedEvery : {1, 7, 1000000}) {
            std::string text;
            int feeds = 0;
            for (size_t i = 0; i < length; ++i) {
                // The first byte is not blank: text of white space alone is dropped.
                const bool feed = i > 0 && i % static_cast<size_t>(feedEvery) == 0;
                text += feed ? '\n' : 'x';
                // Adds 1 for a line feed and 0 otherwise, giving the number the line check relies
                // on.
                feeds += feed;
            }
            XMLDocument doc;
            const std::string plain = "<r>" + text + "<e/></r>";
            ASSERT_EQ(doc.Parse(plain.c_str()), XML_SUCCESS) << length;
            const XMLNode* run = doc.FirstChildNode()->FirstChildNode();
            EXPECT_EQ(run->Value(), text) << length;
            // The element after the run shows how many lines were counted in it: the first line
            // plus one for each feed.
            EXPECT_EQ(run->NextSiblingNode()->LineNumber(), 1 + feeds)
                << length << " " << feedEvery;

            // Places at the ends, in the middle and on both sides of multiples of 16 bytes. Short
            // runs do not reach all of them, and some places may coincide.
            for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{31}, size_t{32}, length / 2,
                              length - 1}) {
                if (at >= length) continue;
                for (const char* special : {"&amp;", "\r"}) {
                    std::string marked = text;
                    // One byte is replaced by the whole special text, so with "&amp;" the input
                    // becomes 4 bytes longer while the decoded text keeps its length.
                    marked.replace(at, 1, special);
                    // With feeds everywhere else, a CR in first place leaves nothing but line
                    // breaks. Such text is dropped, so there would be no node to look at.
                    if (marked.find_first_not_of("\r\n") == std::string::npos) continue;
                    const std::string input = "<r>" + marked + "<e/></r>";
                    ASSERT_EQ(doc.Parse(input.c_str()), XML_SUCCESS);
                    std::string expected = text;
                    // A reference decodes to its character and a lone CR to a line feed.
                    expected[at] = special[0] == '&' ? '&' : '\n';
                    // A CR before an LF makes one line break with it; after one (LF CR) it
                    // is a line break of its own.
                    if (special[0] == '\r' && at + 1 < length && text[at + 1] == '\n')
                        expected.erase(at, 1);
                    const XMLNode* decoded = doc.FirstChildNode()->FirstChildNode();
                    EXPECT_EQ(decoded->Value(), expected) << length << " " << at << " " << special;
                    // Replacing a feed takes one line away, since neither a reference nor a CR
                    // starts one. With 15 bytes and a feed at each seventh there are 2 feeds, and
                    // marking place 7 leaves 1 + 2 - 1 = 2.
                    const int lines = 1 + feeds - (text[at] == '\n');
                    EXPECT_EQ(decoded->NextSiblingNode()->LineNumber(), lines)
                        << length << " " << at;
                }
            }
        }
    }
}

TEST(Parse, DeclarationsAndProcessingInstructions) {
    XMLDocument doc;
    // A second XML declaration is accepted while only declarations stand before it.
    EXPECT_EQ(doc.Parse("<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>"), XML_SUCCESS);
    // Only the XML declaration itself is bound to the start of the document.
    ASSERT_EQ(doc.Parse("<!--c--><?xml-stylesheet href=\"s.xsl\"?><r><?page break?></r><?after?>"),
              XML_SUCCESS);
    // The comment is first, so its sibling is the stylesheet instruction, which may stand there
    // although a plain xml declaration may not.
    const XMLNode* n = doc.FirstChildNode()->NextSiblingNode();
    ASSERT_NE(n->ToDeclaration(), nullptr);
    EXPECT_STREQ(n->Value(), "xml-stylesheet href=\"s.xsl\"");
    EXPECT_STREQ(n->NextSiblingNode()->FirstChildNode()->ToDeclaration()->Value(), "page break");
    EXPECT_STREQ(doc.LastChildNode()->ToDeclaration()->Value(), "after");
    // A target that merely begins with xml is a different target and may come late.
    EXPECT_EQ(doc.Parse("<a/><?xmlfoo?><?xml-model x?>"), XML_SUCCESS);
    // A tab ends the target as a space does, so this is the real XML declaration and too late.
    EXPECT_EQ(doc.Parse("<a/><?xml\tversion='1.0'?>"), XML_ERROR_PARSING_DECLARATION);
}

TEST(Parse, DoctypeWithInternalSubsetIsOneNode) {
    // Puts "]>" into a comment, an instruction and a quoted literal, and a '>' into another
    // literal. None of them may end the node, which runs to the last bracket.
    const char* subset =
        "DOCTYPE r [\n <!ENTITY e \"x>y\">\n <!-- ]> -->\n <?pi ]>?>\n"
        " <!ATTLIST r a CDATA 'q]>'>\n]";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse((std::string("<!") + subset + "><r/>").c_str()), XML_SUCCESS);
    ASSERT_NE(doc.FirstChildNode()->ToUnknown(), nullptr);
    // The value is the source between "<!" and the final '>', with nothing decoded or trimmed.
    EXPECT_STREQ(doc.FirstChildNode()->Value(), subset);
    EXPECT_STREQ(doc.LastChildNode()->Value(), "r");
    EXPECT_EQ(doc.LastChildNode()->LineNumber(), 6);

    // The '>' in the system literal ends nothing, and the space between the ']' and the '>' stays
    // in the value.
    ASSERT_EQ(doc.Parse("<!DOCTYPE r SYSTEM \"a>b\" [ ] ><r/>"), XML_SUCCESS);
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "DOCTYPE r SYSTEM \"a>b\" [ ] ");
    // Other "<!" markup still ends at its first '>'.
    ASSERT_EQ(doc.Parse("<!FOO 'a>b'<r/>"), XML_SUCCESS);
    // The quote does not protect the '>' here, so the rest of that literal becomes text before r.
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "FOO 'a");
}

TEST(Parse, NestingLimit) {
    // One less than the default limit of 100, because the document itself takes up one level.
    const int kLevels = 99;
    std::string ok, tooDeep;
    for (int i = 0; i < kLevels - 1; ++i)
        ok += "<e>";
    // The innermost element closes itself and so opens no further level of content, which is why
    // 99 nested elements still pass.
    ok += "<e/>";
    for (int i = 0; i < kLevels - 1; ++i)
        ok += "</e>";
    for (int i = 0; i < kLevels; ++i)
        tooDeep += "<e>";
    for (int i = 0; i < kLevels; ++i)
        tooDeep += "</e>";

    XMLDocument doc;
    EXPECT_EQ(doc.Parse(ok.c_str()), XML_SUCCESS);
    EXPECT_EQ(doc.Parse(tooDeep.c_str()), XML_ELEMENT_DEPTH_EXCEEDED);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ELEMENT_DEPTH_EXCEEDED ErrorID=18 (0x12) Line number=1: Element "
                 "nesting is too deep.");
    // The content of the element one level too deep, right after its start tag.
    EXPECT_EQ(doc.ErrorColumn(), 3 * kLevels + 1);
    // Each "<e>" is 3 bytes long, so the content after 99 of them begins at offset 297, which is
    // column 298.
    EXPECT_EQ(doc.ErrorOffset(), size_t{3} * kLevels);
    EXPECT_EQ(DocumentProbe::NestingDepth(doc), 0);
}

// count start tags <e>, none closed.
std::string StartTags(int count) {
    // Also serves Chain, which adds the end tags; on its own the text leaves each element open.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<e>";
    return text;
}

// levels nested elements named e on one line, the innermost written as innermost.
std::string Chain(int levels, const char* innermost) {
    // Chain(3, "<e/>") gives "<e><e><e/></e></e>". Only the outer levels - 1 elements are closed
    // here, so the innermost text has to close itself unless a test wants it left open.
    std::string text = StartTags(levels - 1) + innermost;
    for (int i = 1; i < levels; ++i)
        text += "</e>";
    return text;
}

TEST(Parse, NestingLimitSetting) {
    constexpr int kDefault = 0;  // the limit is left as constructed (0 is checked below)
    struct Case {
        // Content is refused once the document's level plus the open elements reach this number.
        // With 5, three open elements make 1 + 3 = 4 and pass, while a fourth one with content
        // makes 5 and fails.
        int limit;
        std::string input;
        XMLError code;
        // 0 for the cases that succeed.
        int line;
    };
    const Case cases[] = {
        {kDefault, Chain(99, "<e/>"), XML_SUCCESS, 0},
        {kDefault, Chain(99, "<e>x</e>"), XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {kDefault, Chain(100, "<e/>"), XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {kDefault, Chain(101, "<e></e>"), XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {5, Chain(4, "<e/>"), XML_SUCCESS, 0},
        {5, Chain(3, "<e>x</e>"), XML_SUCCESS, 0},
        {5, Chain(4, "<e>x</e>"), XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {5, Chain(4, "<e><!--c--></e>"), XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {2, "<e/><e/>", XML_SUCCESS, 0},
        {2, "<e></e>", XML_ELEMENT_DEPTH_EXCEEDED, 1},
        // The line is the one on which the content that is too deep begins.
        {3, "<a>\n<b\n>\n</b></a>", XML_ELEMENT_DEPTH_EXCEEDED, 3},
        // A limit of 1 leaves no room even for the document's own content.
        {1, "<e/>", XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {1, "\n\n<!--c-->", XML_ELEMENT_DEPTH_EXCEEDED, 3},
        {-7, "<e/>", XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {1000, Chain(999, "<e/>"), XML_SUCCESS, 0},
        {1000, Chain(999, "<e>x</e>"), XML_ELEMENT_DEPTH_EXCEEDED, 1},
    };
    for (const Case& c : cases) {
        XMLDocument doc;
        if (c.limit != kDefault) doc.SetNestingLimit(c.limit);
        // Cuts the input to 40 characters, as the deepest ones would fill the log.
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ": " + c.input.substr(0, 40));
        EXPECT_EQ(doc.Parse(c.input.c_str()), c.code);
        EXPECT_EQ(doc.ErrorLine(), c.line);
        if (c.code != XML_SUCCESS) {
            EXPECT_EQ(doc.ErrorStr(), Message(c.code, c.line, "Element nesting is too deep."));
            EXPECT_FALSE(doc.HasChildren());
        }
        // Checked after successes and failures alike, since a depth left over would shrink the
        // limit for the next parse.
        EXPECT_EQ(DocumentProbe::NestingDepth(doc), 0);
    }

    XMLDocument doc;
    EXPECT_EQ(doc.NestingLimit(), 100);
    doc.SetNestingLimit(0);
    // Values below 1 are raised to 1, which still refuses any content.
    EXPECT_EQ(doc.NestingLimit(), 1);
    doc.SetNestingLimit(200);
    EXPECT_EQ(doc.NestingLimit(), 200);
    // The setting outlives parses, failed ones included, and Clear().
    const std::string deep = Chain(150, "<e/>");
    // 149 open elements and the document make 150, below the limit of 200.
    ASSERT_EQ(doc.Parse(deep.c_str()), XML_SUCCESS);
    doc.Clear();
    // Just one step too deep: 199 open elements and the document reach 200.
    EXPECT_EQ(doc.Parse(Chain(200, "<e/>").c_str()), XML_ELEMENT_DEPTH_EXCEEDED);
    EXPECT_EQ(doc.NestingLimit(), 200);
    ASSERT_EQ(doc.Parse(deep.c_str()), XML_SUCCESS);
    XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    // Printing copes with the same depth as parsing and gives back the input exactly.
    EXPECT_EQ(printer.OutputText(), deep);
}

// A failure deep inside an element removes that element, its subtree and every element around
// it, also when the open elements outnumber what the parse keeps without allocating; the inner
// parse keeps the top-level nodes completed before it.
TEST(Parse, FailureDeepInsideRemovesEveryOpenElement) {
    // Each input starts with a complete top-level element a, the only thing that should be left
    // after the failure.
    struct Case {
        std::string input;
        XMLError code;
        int line;
    };
    // The second and third cases fail with 50 or more elements open, the first with only a few;
    // the failures come from an end tag, an attribute and the end of the input.
    const Case cases[] = {
        {"<a/><b><c><d>x</d><d></c></b>", XML_ERROR_MISMATCHED_ELEMENT, 1},
        {"<a/>" + Chain(50, "<e>\n<f x='1' x='2'/></e>"), XML_ERROR_PARSING_ATTRIBUTE, 2},
        {"<a/>\n" + StartTags(50) + "\n<!--c-->\n", XML_ERROR_PARSING, 2},
        {"<a/>\n" + Chain(50, "<e><e/>"), XML_ERROR_PARSING, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        XMLDocument doc;
        // Goes through the inner parse because the outer one clears the whole document on failure,
        // which would hide what the unwinding itself removed.
        EXPECT_EQ(DocumentProbe::ParseInner(doc, c.input.c_str()), c.code);
        EXPECT_EQ(doc.ErrorLine(), c.line);
        ASSERT_TRUE(doc.HasChildren());
        EXPECT_STREQ(doc.FirstChildNode()->Value(), "a");
        EXPECT_EQ(doc.FirstChildNode(), doc.LastChildNode());
        // One live item in the whole document means that the removed elements, texts and
        // attributes have all gone back to their pools.
        EXPECT_EQ(DocumentProbe::LiveItems(doc), 1);
        EXPECT_EQ(DocumentProbe::NestingDepth(doc), 0);
    }
}

TEST(Parse, FailureCleanupDiffersBetweenOuterAndInnerParse) {
    XMLDocument doc;
    // The same text goes through both ways in: the outer parse drops a as well, the inner one
    // keeps it and removes only the unclosed b.
    EXPECT_EQ(doc.Parse("<a/><b>"), XML_ERROR_MISMATCHED_ELEMENT);
    EXPECT_FALSE(doc.HasChildren());
    EXPECT_EQ(DocumentProbe::ParseInner(doc, "<a/><b>"), XML_ERROR_MISMATCHED_ELEMENT);
    ASSERT_TRUE(doc.HasChildren());
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "a");
    EXPECT_EQ(doc.FirstChildNode(), doc.LastChildNode());
    // A node created but not yet linked into the tree would be counted here if the failure had
    // left it behind.
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 0);
}

TEST(Parse, SuccessLeavesEveryItemTracked) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<?d?><!--c--><r a='1'><x>t</x><![CDATA[c]]><!u></r>"), XML_SUCCESS);
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 0);
    for (auto state : {DocumentProbe::Elements(doc), DocumentProbe::Attributes(doc),
                       DocumentProbe::Texts(doc), DocumentProbe::Misc(doc)}) {
        // Holds for each of the four pools: after a successful parse no item is still waiting to
        // be placed in the tree.
        EXPECT_EQ(state.untracked, 0);
    }
    // The elements are r and x; the other three are the declaration, the comment and the unknown
    // node, while the text and the CDATA section belong to the text pool.
    EXPECT_EQ(DocumentProbe::Elements(doc).live, 2);
    EXPECT_EQ(DocumentProbe::Misc(doc).live, 3);
}

TEST(Errors, NoErrorAndPrintError) {
    XMLDocument doc;
    EXPECT_STREQ(doc.ErrorStr(), "");
    EXPECT_STREQ(doc.ErrorName(), "XML_SUCCESS");
    EXPECT_EQ(doc.ErrorLine(), 0);
    ::testing::internal::CaptureStdout();
    doc.PrintError();
    // Without an error the message is empty, so only the newline is printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");

    doc.Parse("<a>");
    ::testing::internal::CaptureStdout();
    doc.PrintError();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(doc.ErrorStr()) + "\n");
    // Clears the stored message along with the code, without another parse.
    doc.ClearError();
    EXPECT_FALSE(doc.HasError());
    EXPECT_STREQ(doc.ErrorStr(), "");
}

TEST(Errors, NamesOfEveryCode) {
    // The place in this array is the numeric value of the code, so a new code has to be entered at
    // the matching position.
    const char* names[] = {"XML_SUCCESS",
                           "XML_NO_ATTRIBUTE",
                           "XML_WRONG_ATTRIBUTE_TYPE",
                           "XML_ERROR_FILE_NOT_FOUND",
                           "XML_ERROR_FILE_COULD_NOT_BE_OPENED",
                           "XML_ERROR_FILE_READ_ERROR",
                           "XML_ERROR_PARSING_ELEMENT",
                           "XML_ERROR_PARSING_ATTRIBUTE",
                           "XML_ERROR_PARSING_TEXT",
                           "XML_ERROR_PARSING_CDATA",
                           "XML_ERROR_PARSING_COMMENT",
                           "XML_ERROR_PARSING_DECLARATION",
                           "XML_ERROR_PARSING_UNKNOWN",
                           "XML_ERROR_EMPTY_DOCUMENT",
                           "XML_ERROR_MISMATCHED_ELEMENT",
                           "XML_ERROR_PARSING",
                           "XML_CAN_NOT_CONVERT_TEXT",
                           "XML_NO_TEXT_NODE",
                           "XML_ELEMENT_DEPTH_EXCEEDED",
                           "XML_ERROR_FILE_WRITE_ERROR",
                           "XML_ERROR_ENCODING",
                           "XML_ERROR_ENTITY",
                           "XML_ERROR_CHARACTER",
                           "XML_ERROR_DOCTYPE"};
    // Fatal, because the loop below runs up to XML_ERROR_COUNT and would read past a shorter
    // array.
    ASSERT_EQ(sizeof names / sizeof names[0], static_cast<size_t>(XML_ERROR_COUNT));
    for (int i = 0; i < XML_ERROR_COUNT; ++i) {
        EXPECT_STREQ(XMLDocument::ErrorIDToName(static_cast<XMLError>(i)), names[i]);
    }
    // One value below and one above the valid codes: both must give a fixed name and not index
    // outside the table.
    EXPECT_STREQ(XMLDocument::ErrorIDToName(static_cast<XMLError>(-1)), "XML_ERROR_UNKNOWN");
    EXPECT_STREQ(XMLDocument::ErrorIDToName(XML_ERROR_COUNT), "XML_ERROR_UNKNOWN");
}

TEST(Errors, LongDetailIsCutTo999Characters) {
    // The name alone is longer than the whole message may be, so the cut falls inside it.
    const std::string name(2000, 'n');
    XMLDocument doc;
    doc.Parse(("<" + name + ">").c_str());
    const std::string message = doc.ErrorStr();
    EXPECT_EQ(message.size(), 999u);
    // rfind with position 0 can match only at the very start, which makes it a test for the
    // prefix.
    EXPECT_EQ(message.rfind("Error=XML_ERROR_MISMATCHED_ELEMENT ErrorID=14 (0xe) Line number=1: "
                            "XMLElement name=nnn",
                            0),
              0u);
}

TEST(Parse, ReparseReplacesTheContent) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<a><b/></a>"), XML_SUCCESS);
    ASSERT_EQ(doc.Parse("<c/>"), XML_SUCCESS);
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "c");
    // The two elements of the first document have been given back, so only c is counted.
    EXPECT_EQ(DocumentProbe::Elements(doc).live, 1);
}

// A small document's parse buffer may share an allocation with the document's first pool
// blocks, a large one has its own: documents of sizes on both sides of 16 KiB, parsed again,
// moved, cleared and destroyed in every order, each read back whole.
TEST(Parse, BuffersOfEverySizeSurviveReparseMoveAndClear) {
    // Makes a document of roughly the given size. The loop stops about 30 bytes early to leave
    // room for the closing part, whose last element shows that the text was read to its end.
    const auto text = [](size_t bytes) {
        std::string out = "<r>";
        for (int i = 0; out.size() + 30 < bytes; ++i)
            out += "<e a='" + std::to_string(i) + "'/>";
        out += "<last v='end'/></r>";
        return out;
    };
    // Gives a marker text when the element or its attribute is missing, since a std::string must
    // not be built from a null pointer. The result is a copy and does not depend on the document's
    // memory.
    const auto lastValue = [](const XMLDocument& doc) -> std::string {
        const XMLElement* root = doc.RootElement();
        const XMLElement* last = root ? root->LastChildElement("last") : nullptr;
        return last && last->Attribute("v") ? last->Attribute("v") : "<none>";
    };
    // 16 KiB is 16384 bytes, so 16300 and 16352 lie just below it and 16400 just above.
    for (size_t first : {size_t{40}, size_t{16300}, size_t{16352}, size_t{16400}, size_t{40000}}) {
        for (size_t second : {size_t{40}, size_t{16340}, size_t{50000}}) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
            const std::string a = text(first);
            const std::string b = text(second);
            XMLDocument doc;
            ASSERT_EQ(doc.Parse(a.data(), a.size()), XML_SUCCESS);
            EXPECT_EQ(lastValue(doc), "end");
            // The nodes and the text they point to must move together, and the source must stay
            // usable, as it is parsed again right after.
            XMLDocument moved(std::move(doc));
            EXPECT_EQ(lastValue(moved), "end");
            // The new content of the source must not disturb what was moved out of it.
            ASSERT_EQ(doc.Parse(b.data(), b.size()), XML_SUCCESS);
            EXPECT_EQ(lastValue(doc), "end");
            moved.Clear();
            // A failed parse between the clearing and the next good one checks that the error path
            // also leaves the buffers reusable.
            EXPECT_EQ(moved.Parse("<r><broken></r>"), XML_ERROR_MISMATCHED_ELEMENT);
            ASSERT_EQ(moved.Parse(b.data(), b.size()), XML_SUCCESS);
            EXPECT_EQ(lastValue(moved), "end");
            // Assigning replaces a document that still has content, so its old buffer has to be
            // released before it takes over the other's.
            doc = std::move(moved);
            EXPECT_EQ(lastValue(doc), "end");
            // The document that was moved from is left empty rather than sharing nodes with the
            // target.
            EXPECT_EQ(moved.RootElement(), nullptr);
        }
    }
}

}  // namespace
