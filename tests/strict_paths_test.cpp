// Strict parsing from memory checks the document while building the tree; from a seekable
// stream it checks the whole document first. Both must accept and refuse the same documents,
// with the same error and the same tree.
#include <gtest/gtest.h>
#include <quillon.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace quillon;

namespace {

std::string Compact(const XMLDocument& doc) {
    XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.OutputText();
}

struct Case {
    const char* what;
    std::string text;
    bool wellFormed;
};

// Each case stresses one check the parse makes as it reads, or one thing it leaves to the
// full check.
const Case kCases[] = {
    {"references and characters",
     "<a b='&amp;&#x41;&#66;'>t &lt; ]] &gt; \xC3\xA9 \xE2\x80\x94</a>", true},
    {"white space in text", "<a>\r\n\t x</a>", true},
    {"four-byte character", "<a b='\xF0\x9F\x98\x80'>\xF0\x9F\x98\x80</a>", true},
    {"three-byte form with a range test", "<a>\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBD</a>", true},
    {"name beyond ASCII", "<\xC3\xA9 \xC3\xA9='1'>x</\xC3\xA9>", true},
    {"declared entity", "<!DOCTYPE a [<!ENTITY e 'x'>]><a b='&e;'>&e;</a>", true},
    {"comments and instructions after the root", "<a/><!-- c --><?p x?>\n", true},
    {"empty comment, stylesheet instruction", "<a><!----><?xml-stylesheet x?></a>", true},
    {"CDATA section", "<a><![CDATA[ ]] > < & ]]></a>", true},
    {"end tag with white space", "<a><b></b\n></a >", true},
    {"declaration", "<?xml version='1.0' encoding='UTF-8'?><a/>", true},
    {"']]>' in text", "<a>x]]>y</a>", false},
    {"'<' in a value", "<a b='<'/>", false},
    {"no space between attributes", "<a b='1'c='2'/>", false},
    {"vertical tab in a tag", "<a\vb='1'/>", false},
    {"form feed between elements", "<a><b/>\f<b/></a>", false},
    {"form feed after the root", "<a/>\f", false},
    {"control character in text", "<a>\x01</a>", false},
    {"control character in a value", "<a b='\x7F\x02'/>", false},
    {"reference to NUL", "<a>&#0;</a>", false},
    {"reference to a surrogate", "<a b='&#xD800;'/>", false},
    {"undeclared entity", "<a>&e;</a>", false},
    {"bare ampersand", "<a>x & y</a>", false},
    {"surrogate in UTF-8", "<a>\xED\xA0\x80</a>", false},
    {"U+FFFE", "<a>\xEF\xBF\xBE</a>", false},
    {"overlong form", "<a>\xE0\x80\x80</a>", false},
    {"cut sequence", "<a>\xC3</a>", false},
    {"stray continuation byte", "<a b='\x80'/>", false},
    {"bad byte in a name", "<a\xC3/>", false},
    {"'--' in a comment", "<a><!-- x -- y --></a>", false},
    {"comment ending in '-'", "<a><!-- x ---></a>", false},
    {"instruction named xml", "<a><?xml x?></a>", false},
    {"no space after a target", "<a><?pi?x?></a>", false},
    {"CDATA outside the root", "<a/><![CDATA[x]]>", false},
    {"second root", "<a/><b/>", false},
    {"text after the root", "<a/>text", false},
    {"text before the root", "text<a/>", false},
    {"attribute in an end tag", "<a></a b='1'>", false},
    {"space after '<'", "< a/>", false},
    {"repeated attribute", "<a b='1' b='2'/>", false},
    {"declaration inside the root", "<a><!ELEMENT a ANY></a>", false},
    {"unclosed element", "<a><b></a>", false},
    {"bad version", "<?xml version='2.0'?><a/>", false},
    {"NUL after the root", std::string("<a/>\0<b/>", 8), false},
};

// Parses text strictly from memory (into fromMemory) and from a stream, and expects the
// outcome wellFormed says and the same result both ways.
void ExpectMemoryAndStreamAgree(const std::string& text, bool wellFormed, XMLDocument* fromMemory) {
    fromMemory->SetStrict(true);
    const XMLError memoryError = fromMemory->Parse(text.data(), text.size());
    EXPECT_EQ(memoryError == XML_SUCCESS, wellFormed) << fromMemory->ErrorStr();

    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);
    XMLDocument fromStream;
    fromStream.SetStrict(true);
    EXPECT_EQ(fromStream.LoadFile(stream), memoryError);
    std::fclose(stream);

    EXPECT_STREQ(fromMemory->ErrorStr(), fromStream.ErrorStr());
    EXPECT_EQ(fromMemory->ErrorLine(), fromStream.ErrorLine());
    EXPECT_EQ(fromMemory->ErrorColumn(), fromStream.ErrorColumn());
    EXPECT_EQ(fromMemory->ErrorOffset(), fromStream.ErrorOffset());
    EXPECT_EQ(Compact(*fromMemory), Compact(fromStream));
}

TEST(StrictPaths, MemoryAndStreamAgree) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        XMLDocument fromMemory;
        ExpectMemoryAndStreamAgree(c.text, c.wellFormed, &fromMemory);
    }
}

// The characters of comments, processing instructions, CDATA sections and attribute values are
// checked in the loads that find their ends, 16 bytes at a time: each piece stands at every
// offset of a load, and beside the byte whose search ends a load early ('-', '?' or ']',
// written '@' here; a plain 'y' in a value).
TEST(StrictPaths, CharactersAtEveryOffset) {
    struct Markup {
        const char* open;
        const char* close;
        char stop;
    };
    const Markup kMarkup[] = {{"<!--", "-->", '-'},
                              {"<?pi ", "?>", '?'},
                              {"<![CDATA[", "]]>", ']'},
                              {"<c v='", "'/>", 'y'}};
    struct Piece {
        const char* text;
        bool allowed;
    };
    const Piece kPieces[] = {
        {"\xC3\xA9", true},          // two-byte form
        {"\xE2\x82\xAC@", true},     // three-byte form, then the stop byte
        {"\xEF\xBD\x81", true},      // three-byte form with a range test
        {"\xF0\x9F\x98\x80", true},  // four-byte form
        {"\t\r\n\n", true},          // white space: the element after it is two lines down
        {"@", true},
        {"\xC3@", false},  // a form cut by the stop byte
        {"\xE2\x82@", false},
        {"\x80", false},          // stray continuation byte
        {"\xC3\xC3\xA9", false},  // lead byte without its continuation
        {"\xC0\xAF", false},      // overlong form
        {"\xED\xA0\x80", false},  // surrogate
        {"\xEF\xBF\xBF", false},  // U+FFFF
        {"\x01", false},
        {"\x1F\t", false},
        {"\x7F", true},  // DEL is a Char
    };
    for (const Markup& markup : kMarkup) {
        for (const Piece& piece : kPieces) {
            std::string body = piece.text;
            for (char& c : body) {
                if (c == '@') c = markup.stop;
            }
            const int feeds = static_cast<int>(std::count(body.begin(), body.end(), '\n'));
            // The end in the piece's load, or in a later one of plain ASCII.
            for (const size_t tail : {1, 20}) {
                for (size_t offset = 0; offset < 20; ++offset) {
                    const std::string text = "<a>" + std::string(markup.open) +
                                             std::string(offset, 'x') + body + " " +
                                             std::string(tail, 'x') + markup.close + "<b/></a>";
                    SCOPED_TRACE(text);
                    XMLDocument fromMemory;
                    ExpectMemoryAndStreamAgree(text, piece.allowed, &fromMemory);
                    if (piece.allowed) {
                        const XMLElement* b = fromMemory.RootElement()->FirstChildElement("b");
                        ASSERT_NE(b, nullptr);
                        EXPECT_EQ(b->LineNumber(), 1 + feeds);
                    }
                }
            }
        }
    }
}

// A document the parse cannot decide alone is checked again in full from the caller's text,
// which the first attempt must not have changed.
TEST(StrictPaths, CheckingAgainLeavesTheCallersTextAlone) {
    const std::string text = "<a b='1'>x</a><b/>";
    const std::string before = text;
    XMLDocument doc;
    doc.SetStrict(true);
    EXPECT_EQ(doc.Parse(text.data(), text.size()), XML_ERROR_PARSING);
    EXPECT_EQ(text, before);
    EXPECT_FALSE(doc.HasChildren());
    // The same document parses again after a refusal.
    EXPECT_EQ(doc.Parse("<a>\xF0\x9F\x98\x80</a>"), XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->GetText(), "\xF0\x9F\x98\x80");
}

}  // namespace
