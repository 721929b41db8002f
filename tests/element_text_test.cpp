// Element text: which child carries it, reading it as a string or typed, and setting it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "probe.h"
#include "quillon.h"

using namespace quillon;

namespace {

// The element's children as "text(x) comment(c) element(b)", so that placement is visible.
std::string Children(const XMLNode* node) {
    std::string out;
    for (const XMLNode* c = node->FirstChildNode(); c; c = c->NextSiblingNode()) {
        if (!out.empty()) out += ' ';
        // CDATA is a text node marked by a flag, so one branch serves both kinds; what is neither
        // text, comment nor element, such as a processing instruction, falls through to "other".
        if (const XMLText* t = c->ToText()) {
            out += std::string(t->IsCDataSection() ? "cdata(" : "text(") + c->Value() + ")";
        } else if (c->ToComment()) {
            out += std::string("comment(") + c->Value() + ")";
        } else if (c->ToElement()) {
            out += std::string("element(") + c->Value() + ")";
        } else {
            out += std::string("other(") + c->Value() + ")";
        }
    }
    return out;
}

// The expectation is non-fatal because gtest's ASSERT macros need a function returning void; after
// a failed parse the caller still goes on with whatever root there is. The element belongs to doc,
// which must outlive it.
XMLElement* Parsed(XMLDocument& doc, const char* xml) {
    EXPECT_EQ(doc.Parse(xml), XML_SUCCESS) << doc.ErrorStr();
    return doc.RootElement();
}

// GetText passes over leading comments; the typed queries and SetText look only at the very
// first child.
struct TextRow {
    const char* xml;
    const char* getText;   // null for none
    XMLError query;        // QueryIntText
    // A row whose text converts to 7 could not show whether the output was written.
    int queried;           // its output (7 when untouched)
    const char* afterSet;  // Children() after SetText("x")
};

// For "<a><!--c-->12</a>", GetText skips the comment and finds "12", QueryIntText stops at the
// comment and leaves 7, and SetText puts a new text in front, leaving "12" as the third child.
const TextRow kTextRows[] = {
    {"<a/>", nullptr, XML_NO_TEXT_NODE, 7, "text(x)"},
    {"<a>12</a>", "12", XML_SUCCESS, 12, "text(x)"},
    {"<a><!--c-->12</a>", "12", XML_NO_TEXT_NODE, 7, "text(x) comment(c) text(12)"},
    {"<a><!--c--><!--d--></a>", nullptr, XML_NO_TEXT_NODE, 7, "text(x) comment(c) comment(d)"},
    {"<a><b/>tail</a>", nullptr, XML_NO_TEXT_NODE, 7, "text(x) element(b) text(tail)"},
    {"<a>old<b/></a>", "old", XML_CAN_NOT_CONVERT_TEXT, 7, "text(x) element(b)"},
    {"<a><![CDATA[1]]></a>", "1", XML_SUCCESS, 1, "cdata(x)"},
    {"<a>abc</a>", "abc", XML_CAN_NOT_CONVERT_TEXT, 7, "text(x)"},
    {"<a>0x1F</a>", "0x1F", XML_SUCCESS, 31, "text(x)"},
    {"<a>42abc</a>", "42abc", XML_SUCCESS, 42, "text(x)"},
    {"<a>&#52;2</a>", "42", XML_SUCCESS, 42, "text(x)"},
    {"<a><?pi?>5</a>", nullptr, XML_NO_TEXT_NODE, 7, "text(x) other(pi) text(5)"},
};

TEST(ElementText, WhichChildCarriesTheText) {
    for (const TextRow& row : kTextRows) {
        SCOPED_TRACE(row.xml);
        XMLDocument doc;
        XMLElement* a = Parsed(doc, row.xml);
        if (row.getText) {
            EXPECT_STREQ(a->GetText(), row.getText);
        } else {
            EXPECT_EQ(a->GetText(), nullptr);
        }
        int value = 7;
        EXPECT_EQ(a->QueryIntText(&value), row.query);
        EXPECT_EQ(value, row.queried);
        // The default equals the starting value above, so one column serves both the query and the
        // getter.
        EXPECT_EQ(a->IntText(7), row.queried);
        // Taken before SetText, which may insert a new first child.
        const XMLNode* first = a->FirstChildNode();
        a->SetText("x");
        EXPECT_EQ(Children(a), row.afterSet);
        // With no child, or a first child of another kind, SetText adds a node, so there is no
        // identity to check.
        if (first && first->ToText()) {
            EXPECT_EQ(a->FirstChildNode(), first);  // the same node, only its value changed
        }
        EXPECT_STREQ(a->GetText(), "x");
        EXPECT_EQ(DocumentProbe::DetachedCount(doc), 0);
    }
}

TEST(ElementText, SetTextStoresExactlyWhatWasPassed) {
    XMLDocument doc;
    XMLElement* a = doc.NewElement("a");
    // An empty string still makes a text node: GetText gives "" rather than null, and the query
    // fails on conversion rather than for lack of text.
    a->SetText("");
    EXPECT_STREQ(a->GetText(), "");
    int value = 7;
    EXPECT_EQ(a->QueryIntText(&value), XML_CAN_NOT_CONVERT_TEXT);
    // The value is not parsed, so "&lt;" stays four characters, whereas the parsed "&#52;2" in the
    // table reads as "42".
    a->SetText("a&b &lt;");
    EXPECT_STREQ(a->GetText(), "a&b &lt;");
    // The argument points into the value being replaced, so SetText must not lose the old
    // characters before it has copied them.
    a->SetText(a->GetText() + 2);  // a text inside the current value
    EXPECT_STREQ(a->GetText(), "b &lt;");
    EXPECT_EQ(Children(a), "text(b &lt;)");
}

class TypedText : public ::testing::Test {
  protected:
    // The bool words are static state shared by all documents; left at "on" and "off" they would
    // carry over into later tests in the same process.
    void TearDown() override { XMLUtil::SetBoolSerialization(nullptr, nullptr); }
    XMLDocument doc;
    // Initialised from doc, so doc must be declared first. The element is never inserted into the
    // tree.
    XMLElement* a = doc.NewElement("a");
};

TEST_F(TypedText, SettersWriteTheTextForms) {
    a->SetText(0.1);
    EXPECT_STREQ(a->GetText(), "0.10000000000000001");
    a->SetText(1.5f);
    EXPECT_STREQ(a->GetText(), "1.5");
    // The float overload gives eight significant digits here; widened to double, the value would
    // show more.
    a->SetText(1.0f / 3);
    EXPECT_STREQ(a->GetText(), "0.33333334");
    a->SetText(true);
    EXPECT_STREQ(a->GetText(), "true");
    XMLUtil::SetBoolSerialization("on", "off");
    a->SetText(false);
    EXPECT_STREQ(a->GetText(), "off");
    a->SetText(-7);
    EXPECT_STREQ(a->GetText(), "-7");
    // Above INT32_MAX, so a signed path would show -294967296.
    a->SetText(4000000000u);
    EXPECT_STREQ(a->GetText(), "4000000000");
    a->SetText(INT64_MIN);
    EXPECT_STREQ(a->GetText(), "-9223372036854775808");
    a->SetText(UINT64_MAX);
    EXPECT_STREQ(a->GetText(), "18446744073709551615");
    EXPECT_EQ(Children(a), "text(18446744073709551615)");
}

TEST_F(TypedText, QueriesAndGettersOfEveryType) {
    a->SetText(INT32_MIN);
    EXPECT_EQ(a->IntText(), INT32_MIN);
    a->SetText(UINT32_MAX);
    EXPECT_EQ(a->UnsignedText(), UINT32_MAX);
    a->SetText(INT64_MIN);
    EXPECT_EQ(a->Int64Text(), INT64_MIN);
    a->SetText(UINT64_MAX);
    EXPECT_EQ(a->Unsigned64Text(), UINT64_MAX);
    a->SetText(0.1);
    // Exact equality holds because 17 significant digits are enough to restore a double.
    EXPECT_EQ(a->DoubleText(), 0.1);
    a->SetText(0.1f);
    EXPECT_EQ(a->FloatText(), 0.1f);
    a->SetText(true);
    EXPECT_TRUE(a->BoolText(false));

    a->SetText("nope");
    int i = 1;
    unsigned u = 1;
    int64_t i64 = 1;
    uint64_t u64 = 1;
    bool b = true;
    double d = 1;
    float f = 1;
    // The queries all run while the list is built, before the loop body; the check after it shows
    // that no failure touched an output.
    for (XMLError result : {a->QueryIntText(&i), a->QueryUnsignedText(&u), a->QueryInt64Text(&i64),
                            a->QueryUnsigned64Text(&u64), a->QueryBoolText(&b),
                            a->QueryDoubleText(&d), a->QueryFloatText(&f)}) {
        EXPECT_EQ(result, XML_CAN_NOT_CONVERT_TEXT);
    }
    EXPECT_TRUE(i == 1 && u == 1 && i64 == 1 && u64 == 1 && b && d == 1 && f == 1);
    EXPECT_EQ(a->UnsignedText(3), 3u);
    EXPECT_EQ(a->Int64Text(3), 3);
    EXPECT_EQ(a->Unsigned64Text(3), 3u);
    EXPECT_TRUE(a->BoolText(true));
    EXPECT_EQ(a->DoubleText(2.5), 2.5);
    EXPECT_EQ(a->FloatText(2.5f), 2.5f);

    XMLElement* empty = doc.NewElement("e");
    EXPECT_EQ(empty->QueryBoolText(&b), XML_NO_TEXT_NODE);
    EXPECT_EQ(empty->QueryFloatText(&f), XML_NO_TEXT_NODE);
    // Out of range fails rather than wrapping (mended).
    a->SetText("4294967296");
    // The text is 2^32, one more than UINT32_MAX, and wrapping would give 0; it fits in 64 bits.
    EXPECT_EQ(a->QueryUnsignedText(&u), XML_CAN_NOT_CONVERT_TEXT);
    EXPECT_EQ(a->QueryInt64Text(&i64), XML_SUCCESS);
    EXPECT_EQ(i64, 4294967296);
}

}  // namespace
