// Strict parsing from memory checks the document while building the tree; from a seekable
// stream it checks the whole document first. Both must accept and refuse the same documents,
// with the same error and the same tree.
#include <gtest/gtest.h>
#include <quillon.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
    {"form feed after a space in a tag", "<a b='1' \fc='2'/>", false},
    {"vertical tab after indentation in a tag", "<a\n\t\vb='1'/>", false},
    {"line feeds and indentation between attributes", "<a\n\tb='1'\r\n\t c='2' \n/>", true},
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
        // References: plain characters in the other markup, decoded in a value, where the
        // tree then differs if the value's scan missed them
        {"&amp;", true},
        {"&#65;\r", true},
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

// The text check reads 16 and 32 bytes at a time: each piece of text, placed at every offset
// from a run's start and so across every load boundary, is decided as the full check decides it,
// and a following element keeps its line.
TEST(StrictPaths, TextPiecesAtEveryOffset) {
    struct Piece {
        const char* what;
        std::string text;
        bool wellFormed;
    };
    const Piece kPieces[] = {
        {"predefined entities", "&lt;&gt;&amp;&quot;&apos;", true},
        {"character references", "&#9;&#xA;&#13;&#32;&#55295;&#xE000;&#xFFFD;&#x10000;&#1114111;",
         true},
        {"long character reference", "&#x0000000041;&#00000065;", true},
        {"eight-digit character references to Chars", "&#00000065;&#x0010FFFF;&#x0001f600;", true},
        {"hexadecimal digits of both cases", "&#xAbC;&#xaBc;&#x1F600;", true},
        {"eight zeros", "&#00000000;", false},
        {"capital X", "&#X41;", false},
        {"hexadecimal reference without digits", "&#x;", false},
        {"letter in a decimal reference", "&#12a;", false},
        {"letter past 'f'", "&#x1G;", false},
        {"reference to the last surrogate", "&#57343;", false},
        {"reference to U+FFFE", "&#xFFFE;", false},
        {"reference past U+10FFFF in decimal", "&#1114112;", false},
        {"nine digits past U+10FFFF", "&#100000065;", false},
        {"nine hexadecimal digits past U+10FFFF", "&#x100000041;", false},
        {"two-byte characters", "\xC2\x80\xC3\xA9\xDF\xBF", true},
        {"three-byte characters", "\xE0\xA0\x80\xE2\x80\x94\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD",
         true},
        {"four-byte characters", "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
        {"brackets and '>'", "] ]] >]>] ]>", true},
        {"CR, LF and TAB", "\r\n\t\r", true},
        {"undeclared entity", "&nbsp;", false},
        {"reference to a control", "&#1;", false},
        {"reference past U+10FFFF", "&#x110000;", false},
        {"reference to U+FFFF", "&#65535;", false},
        {"reference without digits", "&#;", false},
        {"reference without ';'", "&#65 ", false},
        {"bare '&'", "a & b", false},
        {"']]>'", "]]>", false},
        {"control character", "\x1F", false},
        {"cut two-byte form", "\xC3 ", false},
        {"cut three-byte form", "\xE2\x80 ", false},
        {"cut four-byte form", "\xF0\x9F\x98 ", false},
        {"stray continuation byte", "\xA9", false},
        {"two-byte form, then a stray continuation byte", "\xD0\x80\x80", false},
        {"three-byte form, then a stray continuation byte", "\xE2\x82\xAC\x80", false},
        {"three-byte form cut by a two-byte one", "\xE2\xC3\xA9", false},
        {"overlong two-byte form", "\xC1\xBF", false},
        {"overlong three-byte form", "\xE0\x9F\xBF", false},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xB0\x80", false},
        {"U+FFFE", "\xEF\xBF\xBE", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"lead byte FF", "\xFF", false},
        {"lead byte FF, then a two-byte form", "\xFF\xC2\x80", false},
        {"cut four-byte form, then a two-byte one", "\xF0\x9F\xC3\xA9", false},
        {"cut three-byte form with a range test, then a two-byte one", "\xED\xC3\xA9", false},
    };
    for (const Piece& piece : kPieces) {
        SCOPED_TRACE(piece.what);
        for (size_t offset = 0; offset < 70; ++offset) {
            SCOPED_TRACE(offset);
            // A line feed in the filler, and one in the run's last load.
            std::string filler(offset, 'x');
            if (offset > 4) filler[offset / 2] = '\n';
            const std::string text =
                "<a>" + filler + piece.text + "y\nz<b/>" + std::string(offset % 7, ' ') + "</a>";
            XMLDocument fromMemory;
            fromMemory.SetStrict(true);
            const XMLError memoryError = fromMemory.Parse(text.data(), text.size());
            EXPECT_EQ(memoryError == XML_SUCCESS, piece.wellFormed) << fromMemory.ErrorStr();

            FILE* stream = std::tmpfile();
            ASSERT_NE(stream, nullptr);
            std::fwrite(text.data(), 1, text.size(), stream);
            std::rewind(stream);
            XMLDocument fromStream;
            fromStream.SetStrict(true);
            const XMLError streamError = fromStream.LoadFile(stream);
            std::fclose(stream);
            EXPECT_EQ(streamError, memoryError);
            EXPECT_STREQ(fromMemory.ErrorStr(), fromStream.ErrorStr());
            if (memoryError != XML_SUCCESS || streamError != XML_SUCCESS) continue;
            EXPECT_EQ(Compact(fromMemory), Compact(fromStream));
            const XMLElement* b = fromMemory.RootElement()->FirstChildElement("b");
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->LineNumber(),
                      fromStream.RootElement()->FirstChildElement("b")->LineNumber());
        }
    }
}

// A short text run is decided in the loads that find its end: each piece ends the run (an
// element follows at once), at every offset from the run's start, so a form or reference the
// '<' cuts stands at every place of the first loads and past them.
TEST(StrictPaths, TextEndingInAPieceAtEveryOffset) {
    struct Piece {
        const char* text;
        bool wellFormed;
    };
    const Piece kPieces[] = {
        {"\xC3\xA9", true},
        {"\xE2\x80\x94", true},
        {"\xEE\x80\x80", true},
        {"\xEF\xBD\x81", true},
        {"\xF0\x9F\x98\x80", true},
        {"&amp;", true},
        {"&#x10FFFF;", true},
        {"\r\n\t\n", true},
        {"]", true},
        {"\xC3", false},
        {"\xE2\x80", false},
        {"\xE2", false},
        {"\xF0\x9F\x98", false},
        {"\xC3\xA9\xA9", false},
        {"&amp", false},
        {"&#65", false},
        {"]]>", false},
        {"\x0B", false},
        // Bytes of both kinds in one run: each kind's check must count
        {"\xC3\xA9&amp;\r", true},
        {"&amp;\xC3", false},
        {"\x01\xC3\xA9", false},
        {"\xE2\x80\x94&nbsp;", false},
    };
    for (const Piece& piece : kPieces) {
        for (size_t offset = 0; offset < 70; ++offset) {
            std::string filler(offset, 'x');
            if (offset > 20) filler[offset - 20] = '\n';
            const std::string text = "<a>" + filler + piece.text + "<b/></a>";
            SCOPED_TRACE(text);
            XMLDocument fromMemory;
            ExpectMemoryAndStreamAgree(text, piece.wellFormed, &fromMemory);
            if (!piece.wellFormed) continue;
            const XMLElement* b = fromMemory.RootElement()->FirstChildElement("b");
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->LineNumber(),
                      1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')));
        }
    }
}

// A run's last wide block whose only event is the run's end is decided without its own checks:
// each piece stands at every offset of a run of plain characters that ends one to two blocks
// later, so it is in the last block, or in a block before it whose findings (references, a
// form open at its end) that exit must still count.
TEST(StrictPaths, PieceBeforeAPlainLastBlock) {
    struct Piece {
        const char* text;
        bool wellFormed;
    };
    const Piece kPieces[] = {
        {"&amp;", true},
        {"&#x10FFFF;", true},
        {"\xE2\x80\x94", true},
        {"\xF0\x9F\x98\x80", true},
        {"]", true},
        {"\r", true},
        {"&nbsp;", false},
        {"&#1;", false},
        {"a & b", false},
        {"]]>", false},
        {"\x1F", false},
        {"\x0C", false},
        {"\xA9", false},
        {"\xC3", false},
        {"\xE2\x80", false},
        {"\xED\xB0\x80", false},
        {"\xEF\xBF\xBF", false},
        {"\xF0\x9F\x98", false},
    };
    for (const Piece& piece : kPieces) {
        for (size_t offset = 0; offset < 130; ++offset) {
            const std::string text = "<a>" + std::string(offset, 'x') + piece.text +
                                     std::string(80 - offset % 64, 'y') + "<b/>\n</a>";
            SCOPED_TRACE(text);
            XMLDocument fromMemory;
            ExpectMemoryAndStreamAgree(text, piece.wellFormed, &fromMemory);
        }
    }
}

// A name is taken as ASCII from one load of its bytes: a character of 0x80 and above at every
// place of names of every length up to past one load, in element and attribute names, leaves
// the name to the full check, which accepts the name characters and rejects the others.
TEST(StrictPaths, NameCharactersAtEveryPlace) {
    struct Piece {
        const char* text;
        bool first;  // allowed as the name's first character
        bool later;  // allowed after it
    };
    const Piece kPieces[] = {
        {"\xC3\xA9", true, true},    // U+00E9, a letter
        {"\xCC\x80", false, true},   // U+0300, a combining mark: not first
        {"\xC3\x97", false, false},  // U+00D7, the multiplication sign: no name character
        {"\xC3", false, false},      // a cut form
    };
    for (const Piece& piece : kPieces) {
        for (size_t length = 1; length <= 34; ++length) {
            for (size_t place = 0; place < length; ++place) {
                const std::string name =
                    std::string(place, 'n') + piece.text + std::string(length - place - 1, 'm');
                const bool wellFormed = place == 0 ? piece.first : piece.later;
                for (const std::string& text :
                     {"<a><" + name + "/></a>", "<a><" + name + ">t</" + name + "></a>",
                      "<a><c " + name + "='1'/></a>"}) {
                    SCOPED_TRACE(text);
                    XMLDocument fromMemory;
                    ExpectMemoryAndStreamAgree(text, wellFormed, &fromMemory);
                }
            }
        }
    }
}

// An attribute value's scan steps over predefined references and the usual UTF-8 forms in its
// loads and leaves the rest to the value's full check: each piece at every offset of a load,
// right before the closing quote or before more text, in both quotes ('Q' is the value's quote,
// 'O' the other one), is decided as the full check decides it, decoded as a lenient parse
// decodes it, and a following element keeps its line.
TEST(StrictPaths, ValuePiecesAtEveryOffset) {
    struct Piece {
        const char* text;
        bool allowed;
    };
    const Piece kPieces[] = {
        {"&lt;&gt;&amp;&quot;&apos;", true},
        {"&lt;\xC3\xA9&amp;\xE2\x82\xAC&gt;", true},
        {"&amp;\n\t\r", true},  // a step, then white space for the full check
        {"\xEE\x80\x80\xED\x9F\xBF", true},
        {"\xE0\xA0\x80\xF0\x9F\x98\x80", true},  // forms the steps leave to the full check
        {"&#65;&#x42;", true},
        {"O&lt;O", true},
        {"\x7F~", true},
        {"&amp", false},  // cut by the quote or by the text after it
        {"&lt", false},
        {"&ampx;", false},
        {"&quot", false},
        {"&lt;<", false},
        {"\xC3\xA9<", false},
        {"&amp;\x01", false},
        {"\xC3", false},  // cut forms
        {"\xE2\x82", false},
        {"&lt;\xEE\x80", false},
        {"\xC3\xC3\xA9", false},
        {"\x80", false},
        {"\xED\xA0\x80", false},  // surrogate
        {"\xEF\xBF\xBF", false},  // U+FFFF
        {"\xC0\xAF", false},
        {"&#0;", false},
        {"&Q", false},
    };
    for (const char quote : {'"', '\''}) {
        const char other = quote == '"' ? '\'' : '"';
        for (const Piece& piece : kPieces) {
            std::string body = piece.text;
            for (char& c : body) {
                if (c == 'Q') c = quote;
                if (c == 'O') c = other;
            }
            const int feeds = static_cast<int>(std::count(body.begin(), body.end(), '\n'));
            for (const char* tail : {"", " then more than one load of plain text"}) {
                for (size_t offset = 0; offset < 20; ++offset) {
                    const std::string text = std::string("<a><c v=") + quote +
                                             std::string(offset, 'x') + body + tail + quote +
                                             " w='1'/><b/></a>";
                    SCOPED_TRACE(text);
                    XMLDocument fromMemory;
                    ExpectMemoryAndStreamAgree(text, piece.allowed, &fromMemory);
                    if (!piece.allowed) continue;
                    XMLDocument lenient;
                    ASSERT_EQ(lenient.Parse(text.data(), text.size()), XML_SUCCESS);
                    EXPECT_EQ(Compact(fromMemory), Compact(lenient));
                    EXPECT_STREQ(fromMemory.RootElement()->FirstChildElement("c")->Attribute("v"),
                                 lenient.RootElement()->FirstChildElement("c")->Attribute("v"));
                    const XMLElement* b = fromMemory.RootElement()->FirstChildElement("b");
                    ASSERT_NE(b, nullptr);
                    EXPECT_EQ(b->LineNumber(), 1 + feeds);
                }
            }
        }
    }
}

// The gaps between a tag's name, its attributes and its end are skipped with their line feeds
// counted: the element after the tag keeps its line, as in a lenient parse.
TEST(StrictPaths, GapsInTagsKeepLines) {
    const char* const kGaps[] = {" ", "\n", "\n\t\t", " \r\n ", "\t \n\n", "  \t"};
    for (const char* gap : kGaps) {
        const std::string text =
            std::string("<a><c") + gap + "x='1'" + gap + "y='2'" + gap + "/><b/></a>";
        SCOPED_TRACE(text);
        XMLDocument strict;
        ExpectMemoryAndStreamAgree(text, true, &strict);
        XMLDocument lenient;
        ASSERT_EQ(lenient.Parse(text.data(), text.size()), XML_SUCCESS);
        const XMLElement* b = strict.RootElement()->FirstChildElement("b");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->LineNumber(), lenient.RootElement()->FirstChildElement("b")->LineNumber());
        EXPECT_EQ(b->LineNumber(),
                  1 + 3 * static_cast<int>(std::count(gap, gap + std::strlen(gap), '\n')));
    }
}

// A form cut by the end of a wide load, where the loads after it hold plain characters only and
// so nothing that would make the scan look at them: the cut must still be seen.
TEST(StrictPaths, FormCutBeforeAPlainStretch) {
    const char* const kCut[] = {"\xC3", "\xE2\x82", "\xE2", "\xED", "\xF0\x9F\x98", "\xEF\xBF"};
    for (const char* cut : kCut) {
        for (size_t offset = 0; offset < 140; ++offset) {
            const std::string text =
                "<a>" + std::string(offset, 'x') + cut + std::string(200, 'y') + "</a>";
            SCOPED_TRACE(text);
            XMLDocument fromMemory;
            ExpectMemoryAndStreamAgree(text, false, &fromMemory);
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
