// XMLPrinter: memory and stream output, escaping, the push interface and its line layout.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "quillon.h"

using namespace quillon;

namespace {

// Opens the protected primitives to the tests.
class OpenPrinter : public XMLPrinter {
  public:
    using XMLPrinter::PrintSpace;
    using XMLPrinter::PrintString;
    using XMLPrinter::Putc;
    using XMLPrinter::Write;
    using XMLPrinter::XMLPrinter;
};

// Records every Write and Putc as "W(bytes)" and "P(byte)", and still writes to memory.
class RecordingPrinter : public OpenPrinter {
  public:
    std::vector<std::string> calls;

  protected:
    void Write(const char* data, size_t size) override {
        calls.push_back("W(" + std::string(data, size) + ")");
        XMLPrinter::Write(data, size);
    }
    void Putc(char ch) override {
        calls.push_back(std::string("P(") + ch + ")");
        XMLPrinter::Putc(ch);
    }
};

// Sends all output to a string of its own, leaving the memory buffer (or the stream) untouched.
class StringPrinter : public XMLPrinter {
  public:
    using XMLPrinter::XMLPrinter;
    std::string text;

  protected:
    void Write(const char* data, size_t size) override { text.append(data, size); }
    void Putc(char ch) override { text.push_back(ch); }
};

// Indents with two spaces per level.
class NarrowPrinter : public XMLPrinter {
  protected:
    void PrintSpace(int levels) override {
        for (int i = 0; i < levels; ++i)
            Write("  ", 2);
    }
};

std::string ReadAll(FILE* stream) {
    std::rewind(stream);
    std::string text;
    for (int ch; (ch = std::fgetc(stream)) != EOF;)
        text.push_back(static_cast<char>(ch));
    return text;
}

// Switches a printer's escaping off the way printing a document does.
void PrintDocumentWithoutEntities(XMLPrinter& printer) {
    XMLDocument noEntities(false);
    printer.VisitEnter(noEntities);
}

}  // namespace

// ---- memory and stream output ----------------------------------------------------------------

TEST(PrinterOutput, NewMemoryPrinterHoldsOnlyTheTerminator) {
    XMLPrinter printer;
    EXPECT_STREQ(printer.OutputText(), "");
    EXPECT_EQ(printer.OutputSize(), 1);
}

TEST(PrinterOutput, MemoryGrowsPastTheInObjectStoreAndStaysTerminated) {
    OpenPrinter printer;
    const std::string first(25, 'x');
    printer.Write(first.data(), first.size());
    EXPECT_EQ(printer.OutputSize(), 26);
    EXPECT_EQ(std::string(printer.OutputText()), first);

    for (int i = 0; i < 100; ++i)
        printer.Putc(static_cast<char>('a' + i % 26));
    EXPECT_EQ(printer.OutputSize(), 126);
    EXPECT_EQ(std::strlen(printer.OutputText()), 125u);
    EXPECT_EQ(printer.OutputText()[125], '\0');

    // Bytes need not be terminated and may hold NULs; the count says how many there are.
    printer.ResetOutput();
    printer.Write("a\0b", 3);
    EXPECT_EQ(printer.OutputSize(), 4);
    EXPECT_EQ(std::memcmp(printer.OutputText(), "a\0b\0", 4), 0);
}

TEST(PrinterOutput, PrintFormatsIntoMemoryInPlace) {
    XMLPrinter printer;
    printer.Print("%d", 42);
    EXPECT_STREQ(printer.OutputText(), "42");
    EXPECT_EQ(printer.OutputSize(), 3);
    const std::string longText(300, 'q');
    printer.Print("[%s]%c", longText.c_str(), '!');
    EXPECT_EQ(std::string(printer.OutputText()), "42[" + longText + "]!");
    EXPECT_EQ(printer.OutputSize(), 3 + 303);
}

// A write that the signed 32-bit count cannot hold throws before changing anything; the huge
// sizes are never read, since the check comes first.
TEST(PrinterOutput, WritePastTheSignedCountThrowsAndKeepsTheText) {
    OpenPrinter printer;
    printer.Write("keep", 4);
    const char* anything = "x";
    EXPECT_THROW(printer.Write(anything, static_cast<size_t>(INT_MAX) + 1), std::bad_alloc);
    EXPECT_THROW(printer.Write(anything, static_cast<size_t>(INT_MAX) - 3), std::bad_alloc);
    EXPECT_THROW(printer.Write(anything, static_cast<size_t>(-1)), std::bad_alloc);
    EXPECT_STREQ(printer.OutputText(), "keep");
    EXPECT_EQ(printer.OutputSize(), 5);
}

TEST(PrinterOutput, StreamModeWritesToTheStreamAndLeavesItOpen) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        OpenPrinter printer(stream);
        printer.Write("ab", 2);
        printer.Putc('c');
        printer.Print("%d", 7);
        printer.OpenElement("e");
        printer.CloseElement();
        EXPECT_STREQ(printer.OutputText(), "");
        EXPECT_EQ(printer.OutputSize(), 1);
    }
    // Destroying the printer neither closed nor broke the stream.
    EXPECT_GE(std::fputs("!", stream), 0);
    EXPECT_EQ(ReadAll(stream), "abc7<e/>\n!");
    std::fclose(stream);
}

// Each operation's bytes have reached the stream when it returns, so writes of the caller's own
// to the same stream land between them, in order; a tree printed through the stream and the
// printer's formatted output are no exception.
TEST(PrinterOutput, StreamModeOutputIsInTheStreamAfterEachOperation) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<t a='1'><u>v &amp; w</u></t>"), XML_SUCCESS);
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    XMLPrinter printer(stream, true);
    printer.OpenElement("r", true);
    std::fputs("|1|", stream);
    printer.PushAttribute("k", "<v>");
    std::fputs("|2|", stream);
    printer.PushText("text");
    std::fputs("|3|", stream);
    doc.RootElement()->Accept(&printer);
    std::fputs("|4|", stream);
    printer.Print("%s", "<!--p-->");
    std::fputs("|5|", stream);
    printer.CloseElement(true);
    EXPECT_STREQ(printer.OutputText(), "");
    EXPECT_EQ(ReadAll(stream),
              "<r|1| k=\"&lt;v&gt;\"|2|>text|3|<t a=\"1\"><u>v &amp; w</u></t>|4|<!--p-->|5|</r>");
    std::fclose(stream);
}

// ---- escaping --------------------------------------------------------------------------------

struct EscapeCase {
    const char* text;
    bool textContent;
    const char* expected;
};

TEST(PrinterEscaping, TextAndAttributeTables) {
    const EscapeCase cases[] = {
        {"a<b&c>", true, "a&lt;b&amp;c&gt;"},
        {"a<b&c>", false, "a&lt;b&amp;c&gt;"},
        {"say \"hi\" 'x'", true, "say \"hi\" 'x'"},
        {"say \"hi\" 'x'", false, "say &quot;hi&quot; &apos;x&apos;"},
        // A reading parser makes LF of a raw CR, and spaces of TAB, LF and CR in attribute
        // values: those go out as character references.
        {"\t\n\r\x01\x1f ?=;#%", true, "\t\n&#13;\x01\x1f ?=;#%"},
        {"\t\n\r\x01\x1f ?=;#%", false, "&#9;&#10;&#13;\x01\x1f ?=;#%"},
        {"a\r\nb\r", true, "a&#13;\nb&#13;"},
        {"0123456789abcdef\t0123456789abcdef\n", false,
         "0123456789abcdef&#9;0123456789abcdef&#10;"},
        {"@[]^`{|}~\x7f", false, "@[]^`{|}~\x7f"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF", false,
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF"},
        {"<<>>", true, "&lt;&lt;&gt;&gt;"},
        {"", true, ""},
    };
    for (const EscapeCase& c : cases) {
        OpenPrinter printer;
        printer.PrintString(c.text, c.textContent);
        EXPECT_STREQ(printer.OutputText(), c.expected)
            << "text \"" << c.text << "\" as " << (c.textContent ? "text" : "attribute");
    }
}

// A document without entity processing prints its own parsed text as read; what a caller
// writes is escaped after it as before it.
TEST(PrinterEscaping, CallerTextIsEscapedAfterADocumentWithoutEntities) {
    for (bool textContent : {true, false}) {
        OpenPrinter printer;
        PrintDocumentWithoutEntities(printer);
        printer.PrintString("a<b&c>\"'", textContent);
        EXPECT_STREQ(printer.OutputText(),
                     textContent ? "a&lt;b&amp;c&gt;\"'" : "a&lt;b&amp;c&gt;&quot;&apos;");
    }
}

// Runs of ordinary bytes go out whole; each special byte costs '&', its name and ';'.
TEST(PrinterEscaping, CallsPerRunAndPerEntity) {
    RecordingPrinter printer;
    printer.PrintString("ab&cd<", true);
    const std::vector<std::string> expected = {"W(ab)", "P(&)", "W(amp)", "P(;)",
                                               "W(cd)", "P(&)", "W(lt)",  "P(;)"};
    EXPECT_EQ(printer.calls, expected);

    printer.calls.clear();
    printer.PrintString("", true);
    EXPECT_TRUE(printer.calls.empty());

    PrintDocumentWithoutEntities(printer);
    printer.PrintString("", true);
    EXPECT_TRUE(printer.calls.empty());
}

TEST(PrinterIndentation, FourSpacesPerLevelThroughWrite) {
    RecordingPrinter printer;
    printer.PrintSpace(0);
    printer.PrintSpace(-3);
    EXPECT_TRUE(printer.calls.empty());
    printer.PrintSpace(2);
    EXPECT_EQ(printer.calls, (std::vector<std::string>{"W(    )", "W(    )"}));
}

// Each byte as the printer escapes it, one at a time: what the wide scans must give at every
// place of their loads.
static std::string EscapedByteByByte(const std::string& text, bool textContent) {
    std::string out;
    for (const char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '"':
                out += textContent ? "\"" : "&quot;";
                break;
            case '\'':
                out += textContent ? "'" : "&apos;";
                break;
            case '\t':
                out += textContent ? "\t" : "&#9;";
                break;
            case '\n':
                out += textContent ? "\n" : "&#10;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// Text and values of lengths around the 16-byte loads and 64-byte blocks, with each byte the
// printer escapes (and one it does not) at every place, or in every place: printed from a tree
// built by calls, and from a parse of that print, early in a long parse buffer and at the very
// end of a short one, they give the bytes of a byte-at-a-time escaping.
TEST(PrinterEscaping, EveryLengthAndPlaceAsEscapedByteByByte) {
    const char* const specials[] = {"&", "<", ">", "\r", "\"", "'", "\t", "\n", "\xC3\xA9"};
    std::vector<size_t> lengths;
    for (size_t length = 1; length <= 20; ++length)
        lengths.push_back(length);
    for (size_t length : {31, 32, 33, 47, 48, 49, 63, 64, 65, 66, 79, 80, 81, 127, 128, 129})
        lengths.push_back(length);
    const auto check = [](const std::string& raw) {
        if (raw.find_first_not_of(" \t\n\r") == std::string::npos) return;  // blank text
        const std::string expected = "<e v=\"" + EscapedByteByByte(raw, false) + "\">" +
                                     EscapedByteByByte(raw, true) + "</e>";
        XMLDocument built;
        XMLElement* e = built.NewElement("e");
        built.InsertEndChild(e);
        e->SetAttribute("v", raw.c_str());
        e->SetText(raw.c_str());
        XMLPrinter fromCalls(nullptr, true);
        built.Print(&fromCalls);
        ASSERT_EQ(fromCalls.OutputText(), expected);
        for (const char* after : {"", "<!--pppppppppppppppppppppppppppppppppppppppppppppppp-->"}) {
            XMLDocument parsed;
            ASSERT_EQ(parsed.Parse((expected + after).c_str()), XML_SUCCESS) << expected;
            XMLPrinter fromParse(nullptr, true);
            parsed.Print(&fromParse);
            ASSERT_EQ(fromParse.OutputText(), expected + after);
        }
    };
    for (const size_t length : lengths) {
        for (const char* special : specials) {
            std::string every;
            for (size_t at = 0; at < length; ++at) {
                std::string raw;
                for (size_t i = 0; i < length; ++i)
                    raw += i == at ? std::string(special) : std::string(1, 'a' + i % 26);
                check(raw);
                every += special;
            }
            check(every);
        }
    }
}

// ---- push interface and layout -------------------------------------------------------------

struct PushCase {
    const char* name;
    bool compact;
    int startLevel;
    std::function<void(XMLPrinter&)> calls;
    std::string expected;
};

TEST(PrinterPush, LayoutOfCallSequences) {
    const PushCase cases[] = {
        {"children indented, text inline", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.OpenElement("b");
             p.PushText("x");
             p.CloseElement();
             p.OpenElement("c");
             p.CloseElement();
             p.CloseElement();
         },
         "<a>\n    <b>x</b>\n    <c/>\n</a>\n"},
        {"mixed content stays on one line", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("p");
             p.PushText("x");
             p.OpenElement("b");
             p.PushText("y");
             p.CloseElement();
             p.PushText("z");
             p.CloseElement();
         },
         "<p>x<b>y</b>z</p>\n"},
        {"closing the text's element resumes indentation", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("p");
             p.PushText("x");
             p.OpenElement("b");
             p.PushText("y");
             p.CloseElement();
             p.OpenElement("i");
             p.CloseElement();
             p.CloseElement();
         },
         "<p>x<b>y</b>\n    <i/>\n</p>\n"},
        {"BOM and declaration", false, 0,
         [](XMLPrinter& p) {
             p.PushHeader(true, true);
             p.OpenElement("r");
             p.CloseElement();
         },
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<r/>\n"},
        {"the BOM is not the first node", false, 0,
         [](XMLPrinter& p) {
             p.PushHeader(true, false);
             p.OpenElement("r");
             p.CloseElement();
         },
         "\xEF\xBB\xBF<r/>\n"},
        {"attribute value escaped", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushAttribute("k", "x<y\"'&>");
             p.CloseElement();
         },
         "<a k=\"x&lt;y&quot;&apos;&amp;&gt;\"/>\n"},
        {"CDATA unescaped", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushText("x<y&", true);
             p.CloseElement();
         },
         "<a><![CDATA[x<y&]]></a>\n"},
        {"text escaped, quotes kept", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushText("\"x\" < 'y' & z");
             p.CloseElement();
         },
         "<a>\"x\" &lt; 'y' &amp; z</a>\n"},
        {"comment on its own line", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushComment("c");
             p.CloseElement();
         },
         "<a>\n    <!--c-->\n</a>\n"},
        {"other markup first", false, 0, [](XMLPrinter& p) { p.PushUnknown("u"); }, "<!u>"},
        {"declaration, comment and markup unescaped", false, 0,
         [](XMLPrinter& p) {
             p.PushDeclaration("pi a<b");
             p.PushComment(" <&> ");
             p.PushUnknown("DOCTYPE r [<!ENTITY e '&'>]");
         },
         "<?pi a<b?>\n<!-- <&> -->\n<!DOCTYPE r [<!ENTITY e '&'>]>"},
        {"two top-level elements leave an empty line", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.CloseElement();
             p.OpenElement("b");
             p.CloseElement();
         },
         "<a/>\n\n<b/>\n"},
        {"compact printer", true, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a", true);
             p.PushAttribute("k", "v");
             p.OpenElement("b", true);
             p.CloseElement(true);
             p.PushComment("c");
             p.CloseElement(true);
         },
         "<a k=\"v\"><b/><!--c--></a>"},
        {"starting level 1", false, 1,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.CloseElement();
         },
         "    <a/>"},
        {"compact decisions per call", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.OpenElement("b", true);
             p.OpenElement("c");
             p.CloseElement(true);
             p.CloseElement(true);
             p.CloseElement();
         },
         "<a><b>\n        <c/></b>\n</a>\n"},
        {"an indented first node after text in compact elements adds no spaces to the text", true,
         0,
         [](XMLPrinter& p) {
             p.OpenElement("a", true);
             p.PushText("x");
             p.OpenElement("b", false);
             p.CloseElement(true);
             p.CloseElement(true);
         },
         "<a>x<b/></a>"},
        {"closing with nothing open writes nothing", false, 0,
         [](XMLPrinter& p) {
             p.CloseElement();
             p.OpenElement("a");
             p.CloseElement();
             p.CloseElement();
         },
         "<a/>\n"},
        {"null texts print as empty", false, 0,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushAttribute("k", static_cast<const char*>(nullptr));
             p.PushText(static_cast<const char*>(nullptr));
             p.CloseElement();
         },
         "<a k=\"\"></a>\n"},
    };
    for (const PushCase& c : cases) {
        XMLPrinter printer(nullptr, c.compact, c.startLevel);
        c.calls(printer);
        EXPECT_EQ(std::string(printer.OutputText()), c.expected) << c.name;
    }
}

// Many open elements outgrow the in-object name store; every name still comes back in order.
TEST(PrinterPush, DeepNestingClosesEveryNameInOrder) {
    XMLPrinter printer(nullptr, true);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("n" + std::to_string(i));
    std::string expected;
    for (const std::string& name : names) {
        printer.OpenElement(name.c_str(), true);
        printer.PushText("t");
        expected += "<" + name + ">t";
    }
    for (int i = 39; i >= 0; --i) {
        printer.CloseElement(true);
        expected += "</" + names[static_cast<size_t>(i)] + ">";
    }
    EXPECT_EQ(std::string(printer.OutputText()), expected);
}

TEST(PrinterPush, TypedValues) {
    XMLPrinter printer(nullptr, true);
    printer.OpenElement("v", true);
    printer.PushAttribute("i", -7);
    printer.PushAttribute("u", 4000000000u);
    printer.PushAttribute("l", static_cast<int64_t>(INT64_MIN));
    printer.PushAttribute("ul", static_cast<uint64_t>(UINT64_MAX));
    printer.PushAttribute("b", true);
    printer.PushAttribute("d", 0.5);
    printer.PushText(-3);
    printer.PushText(3u);
    printer.PushText(static_cast<int64_t>(-9000000000));
    printer.PushText(static_cast<uint64_t>(9000000000u));
    printer.PushText(false);
    printer.PushText(1.5f);
    printer.PushText(-0.25);
    printer.CloseElement(true);
    EXPECT_STREQ(printer.OutputText(),
                 "<v i=\"-7\" u=\"4000000000\" l=\"-9223372036854775808\" "
                 "ul=\"18446744073709551615\" b=\"true\" d=\"0.5\">-33-90000000009000000000false1."
                 "5-0.25</v>");
}

// The shortest text that reads back as the same float; long long goes to the 64-bit forms.
TEST(PrinterPush, FloatAttributesInShortestFormAndLongLongValues) {
    const float values[] = {0.1f,        0.3f,          1.0f / 3.0f, 1e-10f,
                            16777216.0f, 3.4028235e38f, -2.5f,       1.17549435e-38f};
    const char* expected[] = {"0.1",      "0.3",           "0.33333334", "1e-10",
                              "16777216", "3.4028235e+38", "-2.5",       "1.1754944e-38"};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        XMLPrinter printer(nullptr, true);
        printer.OpenElement("v", true);
        printer.PushAttribute("f", values[i]);
        printer.CloseElement(true);
        EXPECT_EQ(std::string(printer.OutputText()), std::string("<v f=\"") + expected[i] + "\"/>");
        float back = 0;
        EXPECT_TRUE(XMLUtil::ToFloat(expected[i], &back));
        EXPECT_EQ(back, values[i]) << expected[i];
    }

    XMLPrinter printer(nullptr, true);
    printer.OpenElement("n", true);
    printer.PushAttribute("ll", -5LL);
    printer.PushAttribute("ull", 18446744073709551615ULL);
    printer.PushText(-9000000000LL);
    printer.PushText(9000000000ULL);
    printer.CloseElement(true);
    EXPECT_STREQ(printer.OutputText(),
                 "<n ll=\"-5\" ull=\"18446744073709551615\">-90000000009000000000</n>");

    // long and unsigned long pick one overload too, whichever of them int64_t is.
    XMLPrinter longs(nullptr, true);
    longs.OpenElement("n", true);
    longs.PushAttribute("l", -7L);
    longs.PushAttribute("ul", 7UL);
    longs.PushText(-8L);
    longs.PushText(8UL);
    longs.CloseElement(true);
    EXPECT_STREQ(longs.OutputText(), "<n l=\"-7\" ul=\"7\">-88</n>");
}

// The printer keeps its own copy of every open name: the caller's text may change or go as
// soon as OpenElement returns, also for names that outgrow the printer's first store.
TEST(PrinterPush, OpenNamesAreCopied) {
    for (const bool hooks : {false, true}) {
        StringPrinter redirected;
        XMLPrinter memory(nullptr, true);
        XMLPrinter& printer = hooks ? static_cast<XMLPrinter&>(redirected) : memory;
        std::string expected;
        for (int i = 0; i < 30; ++i) {
            std::string name = "element-with-a-longer-name-" + std::to_string(i);
            printer.OpenElement(name.c_str(), true);
            expected += "<" + name + ">";
            name.assign(name.size(), 'X');  // the caller reuses its buffer
        }
        printer.PushText("t");
        expected += "t";
        for (int i = 29; i >= 0; --i) {
            printer.CloseElement(true);
            expected += "</element-with-a-longer-name-" + std::to_string(i) + ">";
        }
        EXPECT_EQ(hooks ? redirected.text : std::string(memory.OutputText()), expected);
    }
}

// Text of white space only reads back: as references where the reading mode drops it, raw
// where it is kept (WHITESPACE_PRESERVE, or inside xml:space="preserve"). Inside preserved
// content no layout is written.
TEST(PrinterPush, WhiteSpaceOnlyTextAndPreservedContent) {
    struct Case {
        const char* name;
        Whitespace mode;
        std::function<void(XMLPrinter&)> calls;
        const char* expected;
    };
    const Case cases[] = {
        {"blank text as references", WHITESPACE_KEEP,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushText(" \t\n\r\v\f");
             p.CloseElement();
         },
         "<a>&#32;&#9;&#10;&#13;&#11;&#12;</a>\n"},
        {"blank text raw when the mode keeps it", WHITESPACE_PRESERVE,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushText(" \t\n");
             p.CloseElement();
         },
         "<a> \t\n</a>\n"},
        {"empty text in collapse mode as one space", WHITESPACE_COLLAPSE,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushText("");
             p.CloseElement();
         },
         "<a>&#32;</a>\n"},
        {"text with other characters is written as it stands", WHITESPACE_KEEP,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushText(" x ");
             p.CloseElement();
         },
         "<a> x </a>\n"},
        {"xml:space=preserve: raw blanks, no layout, inherited; default resets", WHITESPACE_KEEP,
         [](XMLPrinter& p) {
             p.OpenElement("r");
             p.OpenElement("v");
             p.PushAttribute("xml:space", "preserve");
             p.OpenElement("w");
             p.PushText("  ");
             p.CloseElement();
             p.OpenElement("d");
             p.PushAttribute("xml:space", "default");
             p.OpenElement("e");
             p.CloseElement();
             p.CloseElement();
             p.CloseElement();
             p.OpenElement("x");
             p.CloseElement();
             p.CloseElement();
         },
         "<r>\n    <v xml:space=\"preserve\"><w>  </w><d xml:space=\"default\">\n"
         "            <e/>\n        </d></v>\n    <x/>\n</r>\n"},
        {"CDATA holding its end splits", WHITESPACE_KEEP,
         [](XMLPrinter& p) {
             p.OpenElement("a");
             p.PushText("x]]>y", true);
             p.CloseElement();
         },
         "<a><![CDATA[x]]]]><![CDATA[>y]]></a>\n"},
    };
    for (const Case& c : cases) {
        for (const bool hooks : {false, true}) {
            StringPrinter redirected;
            XMLPrinter memory;
            XMLPrinter& printer = hooks ? static_cast<XMLPrinter&>(redirected) : memory;
            printer.SetWhitespace(c.mode);
            EXPECT_EQ(printer.WhitespaceSetting(), c.mode);
            c.calls(printer);
            EXPECT_EQ(hooks ? redirected.text : std::string(memory.OutputText()), c.expected)
                << c.name << (hooks ? " (through the hooks)" : "");
        }
    }
}

// Printing a document takes its white-space mode: the same blank text goes out raw or as
// references.
TEST(PrinterPush, PrintingADocumentTakesItsWhiteSpaceMode) {
    for (const Whitespace mode : {WHITESPACE_KEEP, WHITESPACE_PRESERVE}) {
        XMLDocument doc(true, mode);
        ASSERT_EQ(doc.Parse("<a>&#9;</a>"), XML_SUCCESS);
        StringPrinter redirected;
        doc.Print(&redirected);
        XMLPrinter memory;
        doc.Print(&memory);
        EXPECT_EQ(memory.WhitespaceSetting(), mode);
        const char* expected = mode == WHITESPACE_KEEP ? "<a>&#9;</a>\n" : "<a>\t</a>\n";
        EXPECT_EQ(std::string(memory.OutputText()), expected);
        EXPECT_EQ(redirected.text, expected);
    }
}

// ---- overriding the output hooks -------------------------------------------------------------

TEST(PrinterHooks, WriteAndPutcCarryEveryByte) {
    const auto pushAll = [](XMLPrinter& p) {
        p.PushHeader(true, true);
        p.OpenElement("r");
        p.PushAttribute("a", "1&2");
        p.OpenElement("c");
        p.PushText("t<", false);
        p.CloseElement();
        p.PushComment("k");
        p.PushUnknown("u");
        p.CloseElement();
    };
    XMLPrinter memory;
    pushAll(memory);
    StringPrinter redirected;
    pushAll(redirected);
    EXPECT_EQ(redirected.text, std::string(memory.OutputText()));
    EXPECT_STREQ(redirected.OutputText(), "");
}

// A subclass of a stream-mode printer gets every byte of a large tree through its hooks, as a
// memory printer writes it, and whatever the hooks keep from the stream never reaches it.
TEST(PrinterHooks, StreamPrinterHooksSeeEveryByteOfALargeTree) {
    std::string text = "<list>";
    for (int i = 0; i < 20000; ++i)
        text += "<item n=\"" + std::to_string(i) + "\">a &amp; b<e/></item>";
    text += "</list>";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS);
    for (bool compact : {false, true}) {
        XMLPrinter memory(nullptr, compact);
        doc.Print(&memory);
        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        {
            StringPrinter redirected(stream, compact);
            doc.Print(&redirected);
            EXPECT_TRUE(redirected.text == memory.OutputText());
            EXPECT_STREQ(redirected.OutputText(), "");
        }
        EXPECT_EQ(ReadAll(stream), "");
        std::fclose(stream);
    }
}

TEST(PrinterHooks, PrintSpaceSetsTheIndentation) {
    NarrowPrinter printer;
    printer.OpenElement("a");
    printer.OpenElement("b");
    printer.OpenElement("c");
    printer.CloseElement();
    printer.CloseElement();
    printer.CloseElement();
    EXPECT_STREQ(printer.OutputText(), "<a>\n  <b>\n    <c/>\n  </b>\n</a>\n");
}

// ---- resetting the memory output -------------------------------------------------------------

// At the top level the printer can be reused for another document, which then prints as on a
// fresh printer; inside an open element the layout simply goes on.
TEST(PrinterReset, AtTopLevelStartsAfreshInsideAnElementGoesOn) {
    XMLPrinter printer;
    printer.OpenElement("a");
    printer.CloseElement();
    printer.ResetOutput();
    EXPECT_STREQ(printer.OutputText(), "");
    EXPECT_EQ(printer.OutputSize(), 1);
    printer.OpenElement("b");
    printer.OpenElement("c");
    EXPECT_STREQ(printer.OutputText(), "<b>\n    <c");

    printer.ResetOutput();
    printer.CloseElement();
    printer.CloseElement();
    EXPECT_STREQ(printer.OutputText(), "/>\n</b>\n");
}
