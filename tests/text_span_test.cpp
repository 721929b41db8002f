// Decoding of parsed text on first read, and the character rules behind names and references.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "probe.h"
#include "quillon.h"

using namespace quillon;

namespace {

// The decoded value of `raw` as the content of an element, and as an attribute value.
std::string AsText(const std::string& raw, bool entities = true) {
    XMLDocument doc(entities);
    const std::string text = "<a>" + raw + "</a>";
    EXPECT_EQ(doc.Parse(text.c_str()), XML_SUCCESS) << raw;
    const XMLNode* child = doc.FirstChildNode() ? doc.FirstChildNode()->FirstChildNode() : nullptr;
    return child ? child->Value() : "<no text>";
}

std::string AsAttribute(const std::string& raw, bool entities = true) {
    XMLDocument doc(entities);
    const std::string text = "<a v=\"" + raw + "\"/>";
    EXPECT_EQ(doc.Parse(text.c_str()), XML_SUCCESS) << raw;
    return doc.FirstChildNode()->ToElement()->AttributeList()->Value();
}

struct DecodeCase {
    const char* raw;
    const char* decoded;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, InTextAndAttributes) {
    EXPECT_EQ(AsText(GetParam().raw), GetParam().decoded);
    EXPECT_EQ(AsAttribute(GetParam().raw), GetParam().decoded);
}

const DecodeCase kDecodeCases[] = {
    {"a&lt;b&gt;&amp;&quot;&apos;", "a<b>&\"'"},
    {"&nbsp;", "&nbsp;"},
    {"&lt", "&lt"},
    {"x&y", "x&y"},
    {"&lt;&nbsp;", "<&nbsp;"},
    {"&LT;&Amp;", "&LT;&Amp;"},
    // Names that share an initial with a known one, or stop short of it, stay as written.
    {"&ap;&am;&ampx;&apos", "&ap;&am;&ampx;&apos"},
    {"&quo;&g;&l;&q", "&quo;&g;&l;&q"},
    {"&apos;&amp;&quot;x&a", "'&\"x&a"},
    {"&#65;&#x42;&#x63;", "ABc"},
    {"&#X41;", "&#X41;"},
    {"&#x4G;", "&#x4G;"},
    {"&#xE9;", "\xC3\xA9"},
    {"&#x20AC;", "\xE2\x82\xAC"},
    {"&#x1F600;", "\xF0\x9F\x98\x80"},
    {"&#1114111;", "\xF4\x8F\xBF\xBF"},
    {"&#0000000065;", "A"},
    {"&#x00000041;&#00000066;&#xe9;&#xFFFFFFFF;", "AB\xC3\xA9&#xFFFFFFFF;"},
    // Malformed references stay as written: nothing is cut off, no invalid UTF-8 is made.
    {"a&#0;b", "a&#0;b"},
    {"a&#x0;b", "a&#x0;b"},
    {"a&#;b", "a&#;b"},
    {"a&#x;b", "a&#x;b"},
    {"&#xD800;&#xDFFF;", "&#xD800;&#xDFFF;"},
    {"&#xD7FF;&#xE000;", "\xED\x9F\xBF\xEE\x80\x80"},
    {"&#x110000;", "&#x110000;"},
    {"&#x200000;", "&#x200000;"},
    {"&#x100000041;", "&#x100000041;"},
    {"&#99999999999999999999999999999;", "&#99999999999999999999999999999;"},
    {"&#65", "&#65"},
    {"a&#", "a&#"},
    {"a&", "a&"},
    {"&#&#65;", "&#A"},
    // Line ends become single LFs: CR LF and a lone CR each make one; LF CR is two line ends.
    {"a\r\nb\rc\n\rd\n\ne", "a\nb\nc\n\nd\n\ne"},
    {"a\r\n\r", "a\n\n"},
    {"a\n\r\r", "a\n\n\n"},
    {"x\n\r", "x\n\n"},
    {"a\n\r\nb", "a\n\nb"},
    {"x\n\r\n", "x\n\n"},
    {"&amp;\r&#10;\r\n", "&\n\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, Decoding, ::testing::ValuesIn(kDecodeCases));

TEST(Decoding, WithEntitiesOffOnlyNewlinesChange) {
    EXPECT_EQ(AsText("&lt;&#65;\r\n", false), "&lt;&#65;\n");
    EXPECT_EQ(AsAttribute("&amp;\r", false), "&amp;\n");
}

TEST(Decoding, MarkupOtherThanTextOnlyNormalisesNewlines) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<!--&lt;\r\n--><r><![CDATA[&amp;\r]]></r>"), XML_SUCCESS);
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "&lt;\n");
    EXPECT_STREQ(doc.LastChildNode()->FirstChildNode()->Value(), "&amp;\n");
}

// The parse tells markup text with a CR from markup text without one as it finds the markup's
// end: a CR at any place of the text, before and after the 16-byte steps of that scan and after
// a byte that begins the end marker without ending it, is still turned into an LF, and the line
// feeds of the text still count.
TEST(Decoding, MarkupTextNormalisedWhereverItsReturnIs) {
    const char* const returns[] = {"\r", "\r\n", "\n"};
    for (const char* ret : returns) {
        for (size_t length = 1; length <= 40; ++length) {
            for (size_t at = 0; at < length; ++at) {
                std::string text(length, 'x');
                text.replace(at, 1, ret);
                // A byte that begins each end marker, just before the return.
                if (at > 0) text[at - 1] = at % 3 == 0 ? ']' : at % 3 == 1 ? '-' : '?';
                std::string expected = text;
                expected.replace(at, std::char_traits<char>::length(ret), "\n");
                const std::string source =
                    "<r><!--" + text + "--><![CDATA[" + text + "]]><?pi " + text + "?>\n<e/></r>";
                XMLDocument doc;
                ASSERT_EQ(doc.Parse(source.c_str()), XML_SUCCESS) << source;
                const XMLNode* node = doc.FirstChildElement()->FirstChildNode();
                EXPECT_EQ(std::string(node->Value()), expected) << source;
                EXPECT_EQ(std::string(node->NextSiblingNode()->Value()), expected) << source;
                const XMLNode* pi = node->NextSiblingNode()->NextSiblingNode();
                EXPECT_EQ(std::string(pi->Value()), "pi " + expected) << source;
                const int feeds = ret[0] == '\n' || ret[1] == '\n' ? 1 : 0;
                EXPECT_EQ(doc.FirstChildElement()->LastChildElement()->LineNumber(), 2 + 3 * feeds)
                    << source;
            }
        }
    }
}

TEST(Decoding, SecondReadReturnsTheSameTextUndecoded) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<a>&amp;amp;</a>"), XML_SUCCESS);
    const XMLNode* text = doc.FirstChildNode()->FirstChildNode();
    const char* first = text->Value();
    EXPECT_STREQ(first, "&amp;");
    EXPECT_EQ(text->Value(), first);
    EXPECT_STREQ(text->Value(), "&amp;");
}

TEST(Decoding, LongTextWithScatteredReferences) {
    std::string raw, expected;
    for (int i = 0; i < 2000; ++i) {
        raw += std::string(static_cast<size_t>(i % 37), 'x') + "&lt;\r\n";
        expected += std::string(static_cast<size_t>(i % 37), 'x') + "<\n";
    }
    EXPECT_EQ(AsText(raw), expected);
}

// Texts made of pieces whose decoded forms are known and do not run into each other: runs of
// plain bytes of every length around the 16-byte loads, references back to back (each shrinks
// the text by a different amount) and line ends. Each text must decode to its pieces' forms.
TEST(Decoding, PiecesAcrossLoadBoundaries) {
    const DecodeCase pieces[] = {
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&amp;", "&"},
        {"&apos;", "'"},
        {"&quot;", "\""},
        {"&#233;", "\xC3\xA9"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#10;", "\n"},
        {"&nbsp;", "&nbsp;"},
        {"&", "&"},
        {"&#", "&#"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\r\n", "\n"},
        {"\n", "\n"},
        {"z\rz", "z\nz"},
    };
    constexpr int kPieceKinds = static_cast<int>(sizeof pieces / sizeof pieces[0]);
    uint32_t state = 12345;
    const auto next = [&state](uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for (int round = 0; round < 3000; ++round) {
        // Framed by plain bytes, so that no text is white space alone.
        std::string raw = "a", decoded = "a";
        for (uint32_t n = 1 + next(24); n > 0; --n) {
            const uint32_t pick = next(2 * kPieceKinds);
            if (pick < kPieceKinds) {
                raw += pieces[pick].raw;
                decoded += pieces[pick].decoded;
            } else {
                const std::string run(1 + next(40), 'z');
                raw += run;
                decoded += run;
            }
        }
        raw += "b";
        decoded += "b";
        ASSERT_EQ(AsText(raw), decoded) << raw;
        ASSERT_EQ(AsAttribute(raw), decoded) << raw;
    }
}

// Decoding writes inside its own span only: the next span starts a few bytes after this one's
// NUL, and another reader may have decoded it already (or be decoding it right now).
TEST(Decoding, LeavesTheNextSpanAlone) {
    for (int tail = 0; tail <= 20; ++tail) {
        for (const char* head : {"&lt;", "&#x1F600;", "\r\n", "&lt;&gt;&amp;"}) {
            const std::string first = head + std::string(static_cast<size_t>(tail), 'z');
            const std::string text = "<a x=\"" + first + "\" y=\"&amp;" + first + "\"/>";
            XMLDocument doc;
            ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS) << text;
            const XMLElement* a = doc.FirstChildElement();
            const std::string second = a->Attribute("y");
            a->Attribute("x");
            EXPECT_EQ(a->Attribute("y"), second) << text;
        }
    }
}

// A span is empty when its decoded text is, which a pending span's raw bytes do not tell:
// references and folded white space can leave nothing of them.
TEST(TextSpan, IsEmptyAnswersForTheDecodedText) {
    struct Case {
        const char* raw;
        Whitespace mode;
        bool empty;
    };
    const Case cases[] = {
        {"&#32; ", WHITESPACE_COLLAPSE, true}, {"&#x20;&#9;\r\n", WHITESPACE_COLLAPSE, true},
        {"&#32;", WHITESPACE_KEEP, false},     {"&amp;", WHITESPACE_COLLAPSE, false},
        {"x", WHITESPACE_KEEP, false},         {"\r\nb", WHITESPACE_KEEP, false},
    };
    for (const Case& c : cases) {
        XMLDocument doc(true, c.mode);
        ASSERT_EQ(doc.Parse(("<a>" + std::string(c.raw) + "</a>").c_str()), XML_SUCCESS) << c.raw;
        const XMLNode* text = doc.FirstChildElement()->FirstChildNode();
        ASSERT_NE(text, nullptr) << c.raw;
        const StrPair& span = DocumentProbe::ValueSpan(*text);
        EXPECT_EQ(span.IsEmpty(), c.empty) << c.raw;  // still pending
        EXPECT_EQ(text->Value()[0] == 0, c.empty) << c.raw;
        EXPECT_EQ(span.IsEmpty(), c.empty) << c.raw;  // decoded
    }
    StrPair unset;
    EXPECT_TRUE(unset.IsEmpty());
    StrPair set;
    set.SetStr("");
    EXPECT_TRUE(set.IsEmpty());
    set.SetStr("a");
    EXPECT_FALSE(set.IsEmpty());
}

// The setters that make a span point into a buffer are not the caller's: a pending span is
// decoded with loads past its NUL, which only the parse buffer's slack makes safe.
template <class Span, class = void>
struct CanSetPending : std::false_type {};
template <class Span>
struct CanSetPending<
    Span, std::void_t<decltype(std::declval<Span&>().SetPending(std::declval<char*>(), 0u))>>
    : std::true_type {};
template <class Span, class = void>
struct CanSetBorrowed : std::false_type {};
template <class Span>
struct CanSetBorrowed<
    Span, std::void_t<decltype(std::declval<Span&>().SetBorrowed(std::declval<const char*>()))>>
    : std::true_type {};
static_assert(!CanSetPending<StrPair>::value, "SetPending is the library's own");
static_assert(!CanSetBorrowed<StrPair>::value, "SetBorrowed is the library's own");

// A copy is never decoded: only the marks of how it prints travel with it.
TEST(TextSpan, SetStrKeepsOnlyTheKeptMarks) {
    StrPair span;
    span.SetStr("a&amp;\r", StrPair::DECODE_ENTITIES | StrPair::NORMALIZE_NEWLINES |
                                StrPair::DECODE_PENDING | StrPair::DECODE_CLAIMED |
                                StrPair::AS_WRITTEN);
    EXPECT_STREQ(span.GetStr(), "a&amp;\r");
    EXPECT_EQ(span.Flags(), unsigned{StrPair::OWNS_BUFFER | StrPair::AS_WRITTEN});
}

TEST(CharacterRules, Blanks) {
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        EXPECT_TRUE(XMLUtil::IsBlank(c));
    for (int c : std::initializer_list<int>{'a', '\0', '_', 0x85, 0xA0}) {
        EXPECT_FALSE(XMLUtil::IsBlank(static_cast<unsigned char>(c)));
    }
    int lines = 0;
    const char* text = " \n\t\n x";
    EXPECT_EQ(XMLUtil::SkipBlanks(text, &lines), text + 5);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(XMLUtil::SkipBlanks(text, nullptr), text + 5);
}

TEST(CharacterRules, NameBytes) {
    for (int c : std::initializer_list<int>{'a', 'Z', '_', ':', 0x80, 0xFF}) {
        EXPECT_TRUE(XMLUtil::IsNameStart(static_cast<unsigned char>(c))) << c;
        EXPECT_TRUE(XMLUtil::IsNamePart(static_cast<unsigned char>(c))) << c;
    }
    for (unsigned char c : {'0', '9', '-', '.'}) {
        EXPECT_FALSE(XMLUtil::IsNameStart(c));
        EXPECT_TRUE(XMLUtil::IsNamePart(c));
    }
    for (unsigned char c : {' ', '<', '>', '/', '=', '\'', '"', '\0'}) {
        EXPECT_FALSE(XMLUtil::IsNamePart(c)) << int(c);
    }
}

TEST(CharacterRules, SameText) {
    const char* a = "abc";
    std::string copy = a;
    EXPECT_TRUE(XMLUtil::SameText(a, a));
    EXPECT_TRUE(XMLUtil::SameText(a, copy.c_str()));
    EXPECT_FALSE(XMLUtil::SameText(a, "abcd"));
    EXPECT_FALSE(XMLUtil::SameText(a, "ABC"));
}

TEST(CharacterRules, ReadBOM) {
    bool bom = true;
    const char* shortText = "\xEF\xBB";
    EXPECT_EQ(XMLUtil::ReadBOM(shortText, &bom), shortText);
    EXPECT_FALSE(bom);
    const char* marked = "\xEF\xBB\xBFx";
    EXPECT_EQ(XMLUtil::ReadBOM(marked, &bom), marked + 3);
    EXPECT_TRUE(bom);
}

TEST(CharacterRules, CharacterReferences) {
    char out[4];
    int length = -1;
    const char* amp = "&amp;";
    EXPECT_EQ(XMLUtil::GetCharacterRef(amp, out, &length), amp + 1) << "not a character reference";
    EXPECT_EQ(length, 0);
    const char* ref = "&#x41;rest";
    EXPECT_EQ(XMLUtil::GetCharacterRef(ref, out, &length), ref + 6);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(out[0], 'A');
    for (const char* bad : {"&#x", "&#xZ;", "&#12a;", "&#0;", "&#xD800;", "&#x110000;", "&#65"}) {
        EXPECT_EQ(XMLUtil::GetCharacterRef(bad, out, &length), nullptr) << bad;
    }
}

TEST(CharacterRules, Utf8Encoding) {
    struct {
        unsigned long codePoint;
        const char* bytes;
    } const cases[] = {{0x41, "A"},
                       {0x7FF, "\xDF\xBF"},
                       {0x800, "\xE0\xA0\x80"},
                       {0xFFFF, "\xEF\xBF\xBF"},
                       {0x10000, "\xF0\x90\x80\x80"},
                       {0x1FFFFF, "\xF7\xBF\xBF\xBF"}};
    for (const auto& c : cases) {
        char out[4];
        int length = 0;
        XMLUtil::ConvertUTF32ToUTF8(c.codePoint, out, &length);
        EXPECT_EQ(std::string(out, static_cast<size_t>(length)), c.bytes) << c.codePoint;
    }
    int length = 9;
    char out[4];
    XMLUtil::ConvertUTF32ToUTF8(0x200000, out, &length);
    EXPECT_EQ(length, 0);
}

}  // namespace
