// Round trip: print, parse the print, print again, over the conformance documents and over a
// table of trees that are easy to lose on the way out; each print is also made through the
// output hooks, which must give the same bytes.
//
// For every document that parses, in each white-space mode, with entities processed or not, and
// in both layouts: P1 = print(parse(file)), P2 = print(parse(P1)). P2 equals P1 byte for byte,
// and parse(P1) is the same tree as parse(file). Two things are set apart, since no XML text can
// carry them: text outside the root element in indented mode (the newline written between top-level
// nodes joins it, so it grows with every round; only the first print is held to parse), and the
// indentation of indented output read back with WHITESPACE_PRESERVE (which keeps it as text,
// so only the bytes are held stable there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "quillon.h"
#if QUILLON_TEST_LIBXML2
#include "savediff.h"
#endif

using namespace quillon;
namespace fs = std::filesystem;

namespace {

std::string Print(const XMLDocument& doc, bool compact) {
    XMLPrinter printer(nullptr, compact);
    doc.Print(&printer);
    return std::string(printer.OutputText(), static_cast<size_t>(printer.OutputSize() - 1));
}

// The tree as text: each node's kind and content, elements with their attributes in order,
// children in brackets. Two trees are the same when their descriptions are.
void Describe(const XMLNode* node, std::string* out) {
    if (const XMLElement* element = node->ToElement()) {
        *out += "<" + std::string(element->Name());
        for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute()) {
            *out += " " + std::string(a->Name()) + "=[" + a->Value() + "]";
        }
        *out += ">";
    } else if (const XMLText* text = node->ToText()) {
        *out += (text->IsCDataSection() ? "cdata[" : "text[") + std::string(text->Value()) + "]";
    } else if (node->ToComment()) {
        *out += "comment[" + std::string(node->Value()) + "]";
    } else if (node->ToDeclaration()) {
        *out += "pi[" + std::string(node->Value()) + "]";
    } else if (node->ToUnknown()) {
        *out += "unknown[" + std::string(node->Value()) + "]";
    }
    if (!node->FirstChildNode()) return;
    *out += "{";
    for (const XMLNode* child = node->FirstChildNode(); child; child = child->NextSiblingNode()) {
        Describe(child, out);
    }
    *out += "}";
}

std::string Describe(const XMLNode& node) {
    std::string out;
    Describe(&node, &out);
    return out;
}

bool HasTextOutsideRoot(const XMLDocument& doc) {
    for (const XMLNode* child = doc.FirstChildNode(); child; child = child->NextSiblingNode()) {
        const XMLText* text = child->ToText();
        if (text && !text->IsCDataSection()) return true;
    }
    return false;
}

// Whether the tree read back from an indented or compact print must equal the printed tree.
bool TreeComesBack(const XMLDocument& doc, bool compact) {
    if (compact) return true;
    return doc.WhitespaceSetting() != WHITESPACE_PRESERVE && !HasTextOutsideRoot(doc);
}

const char* ModeName(Whitespace mode) {
    switch (mode) {
        case WHITESPACE_KEEP:
            return "keep";
        case WHITESPACE_COLLAPSE:
            return "collapse";
        default:
            return "preserve";
    }
}

constexpr Whitespace kModes[] = {WHITESPACE_KEEP, WHITESPACE_COLLAPSE, WHITESPACE_PRESERVE};

// Sends all output to a string through the hooks, so that the tree is printed by the visitor
// walk and the push operations instead of the one-pass writer.
class HookPrinter : public XMLPrinter {
  public:
    explicit HookPrinter(bool compact) : XMLPrinter(nullptr, compact) {}
    std::string text;

  protected:
    void Write(const char* data, size_t size) override { text.append(data, size); }
    void Putc(char ch) override { text.push_back(ch); }
};

// Prints doc, reads the print back with doc's settings and checks the rules above, and that
// printing through the hooks gives the same bytes; returns the print.
std::string CheckRoundTrip(const XMLDocument& doc, bool compact, const std::string& name) {
    const std::string p1 = Print(doc, compact);
    HookPrinter hooks(compact);
    doc.Print(&hooks);
    EXPECT_EQ(hooks.text, p1) << name << ": printing through the hooks differs";
    XMLDocument first(doc.DecodesEntities(), doc.WhitespaceSetting());
    EXPECT_EQ(first.Parse(p1.data(), p1.size()), XML_SUCCESS)
        << name << ": the print does not parse: " << first.ErrorStr() << "\n"
        << p1;
    if (TreeComesBack(doc, compact)) {
        EXPECT_EQ(Describe(first), Describe(doc)) << name << ": the tree changed\n" << p1;
    }
    EXPECT_EQ(Print(first, compact), p1) << name << ": the second print differs";
    return p1;
}

// ---- trees that are easy to lose on the way out ----------------------------------------------

struct LossCase {
    const char* name;
    const char* text;
};

// Each parsed in every white-space mode, printed compact and indented, and read back.
const LossCase kLossCases[] = {
    {"CR from a reference in text", "<a>x&#13;y&#13;&#10;z</a>"},
    {"TAB, LF and CR in an attribute value", "<a b=\"x&#9;y&#10;z&#13;\" c='&#13;&#10;'/>"},
    {"text of white space only from references",
     "<r><sep>&#9;</sep><s> &#32;&#10; </s><ff>&#12;&#11;&#9;</ff></r>"},
    {"white space inside xml:space=preserve",
     "<r xml:space=\"preserve\">  <b/>\n\t<c> <d/> </c>  </r>"},
    {"xml:space=default inside preserve",
     "<r xml:space='preserve'> <c xml:space='default'> <d/> </c> <e> </e></r>"},
    {"mixed content", "<p><b>bold</b> <i>italic</i> and <tt> x </tt></p>"},
    {"collapsible text", "<r><x>  a \t b  </x> <y>&#9; c </y></r>"},
    {"everything at once",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r a=\"&#9;\">\n  <!--c-->\n  <p>t&#13;<q/>"
     "</p>\n  <v xml:space=\"preserve\"> <w> </w> </v>\n</r>\n"},
};

TEST(RoundTripCases, EachCaseReadsBackInEveryModeAndLayout) {
    for (const LossCase& c : kLossCases) {
        for (const Whitespace mode : kModes) {
            XMLDocument doc(true, mode);
            ASSERT_EQ(doc.Parse(c.text), XML_SUCCESS) << c.name;
            for (const bool compact : {true, false}) {
                CheckRoundTrip(doc, compact,
                               std::string(c.name) + " (" + ModeName(mode) + ", " +
                                   (compact ? "compact" : "indented") + ")");
            }
        }
    }
}

// What the cases print as, compact: the references and the raw white space that carry them.
TEST(RoundTripCases, PrintedForms) {
    struct Expected {
        Whitespace mode;
        const char* text;
        const char* compact;
    };
    const Expected cases[] = {
        {WHITESPACE_KEEP, "<a>x&#13;y</a>", "<a>x&#13;y</a>"},
        {WHITESPACE_KEEP, "<a b=\"x&#9;y&#10;z&#13;\"/>", "<a b=\"x&#9;y&#10;z&#13;\"/>"},
        {WHITESPACE_KEEP, "<r><sep>&#9;</sep><s> &#10;</s></r>",
         "<r><sep>&#9;</sep><s>&#32;&#10;</s></r>"},
        {WHITESPACE_PRESERVE, "<r><sep>&#9;</sep><s> &#10;</s></r>",
         "<r><sep>\t</sep><s> \n</s></r>"},
        {WHITESPACE_COLLAPSE, "<r><sep>&#9;</sep></r>", "<r><sep>&#32;</sep></r>"},
        {WHITESPACE_KEEP, "<r xml:space=\"preserve\"> <b/> </r><!--after-->",
         "<r xml:space=\"preserve\"> <b/> </r><!--after-->"},
        {WHITESPACE_COLLAPSE, "<r xml:space=\"preserve\"> a  b </r>",
         "<r xml:space=\"preserve\"> a  b </r>"},
        {WHITESPACE_PRESERVE, "<p><b>bold</b> <i>italic</i></p>",
         "<p><b>bold</b> <i>italic</i></p>"},
        {WHITESPACE_KEEP, "<p><b>bold</b> <i>italic</i></p>", "<p><b>bold</b><i>italic</i></p>"},
    };
    for (const Expected& c : cases) {
        XMLDocument doc(true, c.mode);
        ASSERT_EQ(doc.Parse(c.text), XML_SUCCESS) << c.text;
        EXPECT_EQ(Print(doc, true), c.compact) << c.text << " (" << ModeName(c.mode) << ")";
    }
}

// Indented output adds no layout where it would become content, so formatting the output of a
// format gives the same bytes.
TEST(RoundTripCases, IndentedLayoutStaysOutOfPreservedContent) {
    struct Expected {
        Whitespace mode;
        const char* text;
        const char* indented;
    };
    const Expected cases[] = {
        {WHITESPACE_KEEP, "<r><v xml:space=\"preserve\"><w/><x>t</x></v><y/></r>",
         "<r>\n    <v xml:space=\"preserve\"><w/><x>t</x></v>\n    <y/>\n</r>\n"},
        {WHITESPACE_KEEP, "<r xml:space=\"preserve\"><v xml:space=\"default\"><w/></v></r>",
         "<r xml:space=\"preserve\"><v xml:space=\"default\">\n        <w/>\n    </v></r>\n"},
        {WHITESPACE_PRESERVE, "<r><p>a<b/></p><q><c/></q></r>",
         "<r>\n    <p>a<b/></p>\n    <q>\n        <c/>\n    </q>\n</r>\n"},
        {WHITESPACE_PRESERVE, "<p><b>bold</b> <i>italic</i></p>",
         "<p><b>bold</b> <i>italic</i></p>\n"},
    };
    for (const Expected& c : cases) {
        XMLDocument doc(true, c.mode);
        ASSERT_EQ(doc.Parse(c.text), XML_SUCCESS) << c.text;
        const std::string once = Print(doc, false);
        EXPECT_EQ(once, c.indented) << c.text;
        XMLDocument again(true, c.mode);
        ASSERT_EQ(again.Parse(once.c_str()), XML_SUCCESS);
        EXPECT_EQ(Print(again, false), once) << c.text;
    }
}

// Trees built through the interface, with values a parse could not have made from raw text.
TEST(RoundTripCases, BuiltTreesReadBack) {
    for (const Whitespace mode : {WHITESPACE_KEEP, WHITESPACE_PRESERVE}) {
        XMLDocument doc(true, mode);
        XMLElement* root = doc.NewElement("r");
        doc.InsertEndChild(root);
        root->SetAttribute("v", "line\none\ttab\rcr \"q\" 'a' <&>");
        root->InsertNewChildElement("blank")->SetText(" \t\n\r ");
        root->InsertNewChildElement("cr")->SetText("a\r\nb\r");
        root->InsertNewChildElement("set")->SetText("AT&T <x>");
        for (const bool compact : {true, false}) {
            CheckRoundTrip(doc, compact,
                           std::string("built (") + ModeName(mode) + ", " +
                               (compact ? "compact" : "indented") + ")");
        }
    }
}

// A CDATA section cannot hold "]]>": it is split into two sections, which read back as two
// CDATA nodes with the same text between them.
TEST(RoundTripCases, CDataHoldingItsEndIsSplitInTwo) {
    XMLDocument doc;
    XMLElement* root = doc.NewElement("r");
    doc.InsertEndChild(root);
    XMLText* cdata = doc.NewText("a]]>b]]>");
    cdata->SetCDataSection(true);
    root->InsertEndChild(cdata);
    const std::string printed = Print(doc, true);
    EXPECT_EQ(printed, "<r><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></r>");
    XMLDocument back;
    ASSERT_EQ(back.Parse(printed.c_str()), XML_SUCCESS);
    std::string joined;
    for (const XMLNode* n = back.RootElement()->FirstChildNode(); n; n = n->NextSiblingNode()) {
        ASSERT_TRUE(n->ToText() && n->ToText()->IsCDataSection());
        joined += n->Value();
    }
    EXPECT_EQ(joined, "a]]>b]]>");
    EXPECT_EQ(Print(back, true), printed);
}

// The same split for a parsed text made a CDATA section, whose "]]>" came from a reference and
// stands in the parse buffer, beside lone brackets that need no split.
TEST(RoundTripCases, ParsedTextMadeCDataIsSplitAtEachEnd) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><c>a]]&gt;b]]]&gt;] ]]</c><d>]]&gt;</d></r>"), XML_SUCCESS);
    for (const char* name : {"c", "d"})
        doc.RootElement()->FirstChildElement(name)->FirstChildNode()->ToText()->SetCDataSection(
            true);
    const std::string printed = Print(doc, true);
    EXPECT_EQ(printed,
              "<r><c><![CDATA[a]]]]><![CDATA[>b]]]]]><![CDATA[>] ]]]]></c>"
              "<d><![CDATA[]]]]><![CDATA[>]]></d></r>");
    HookPrinter hooks(true);
    doc.Print(&hooks);
    EXPECT_EQ(hooks.text, printed);
}

// A CR cannot stand inside a CDATA section either (a reader takes it for a line end): it is
// written between two sections as its reference, and reads back as a text node of its own, for
// text set by the caller and for parsed text (in the parse buffer) made a CDATA section, short
// and past the wide moves.
TEST(RoundTripCases, CDataHoldingCarriageReturnsKeepsThem) {
    const std::string longRun(70, 'x');
    struct Case {
        std::string text;
        const char* parsed;  // the same content as parsed text, or null
        std::string printed;
    } cases[] = {
        {"a\rb\r\n", "a&#13;b&#13;\n", "<r><![CDATA[a]]>&#13;<![CDATA[b]]>&#13;<![CDATA[\n]]></r>"},
        {"\r", "&#13;", "<r><![CDATA[]]>&#13;<![CDATA[]]></r>"},
        {"]]>\r", "]]&gt;&#13;", "<r><![CDATA[]]]]><![CDATA[>]]>&#13;<![CDATA[]]></r>"},
        {longRun + "\r" + longRun, nullptr,
         "<r><![CDATA[" + longRun + "]]>&#13;<![CDATA[" + longRun + "]]></r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        for (const bool parsed : {false, true}) {
            XMLDocument doc;
            if (parsed) {
                const std::string source =
                    "<r>" + (c.parsed ? std::string(c.parsed) : longRun + "&#13;" + longRun) +
                    "</r>";
                ASSERT_EQ(doc.Parse(source.c_str()), XML_SUCCESS);
            } else {
                doc.InsertEndChild(doc.NewElement("r"))
                    ->InsertEndChild(doc.NewText(c.text.c_str()));
            }
            doc.RootElement()->FirstChildNode()->ToText()->SetCDataSection(true);
            const std::string printed = Print(doc, true);
            EXPECT_EQ(printed, c.printed);
            HookPrinter hooks(true);
            doc.Print(&hooks);
            EXPECT_EQ(hooks.text, printed);
            XMLDocument back;
            ASSERT_EQ(back.Parse(printed.c_str()), XML_SUCCESS);
            std::string joined;
            for (const XMLNode* n = back.RootElement()->FirstChildNode(); n;
                 n = n->NextSiblingNode())
                joined += n->Value();
            EXPECT_EQ(joined, c.text);
        }
    }
}

// A kept reference whose name holds a character the save's encoding lacks cannot be written:
// a character reference inside the name would break it, so the save fails as it does for other
// names. Characters the encoding lacks beside a reference are still written as references.
TEST(RoundTripCases, SavesOfKeptReferencesInAnotherEncoding) {
    struct Case {
        const char* document;
        bool entities;
        const char* encoding;
        const char* saved;  // null: the save fails with XML_ERROR_ENCODING
    } cases[] = {
        {"<!DOCTYPE r SYSTEM \"r.dtd\"><r>&n\xC3\xA9;</r>", true, "US-ASCII", nullptr},
        {"<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"&n\xEF\xBB\xBF;\"/>", true, "ISO-8859-1", nullptr},
        {"<r>&n\xE5\x80\x80x;</r>", false, "ISO-8859-1", nullptr},
        {"<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"&nbsp;\xE5\x80\x80\">&nbsp;\xE5\x80\x80</r>", true,
         "US-ASCII",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><!DOCTYPE r SYSTEM \"r.dtd\">"
         "<r a=\"&nbsp;&#x5000;\">&nbsp;&#x5000;</r>"},
        {"<r a=\"&amp;\xE5\x80\x80\">&lt;\xE5\x80\x80&#38;\xE5\x80\x80</r>", true, "ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
         "<r a=\"&amp;&#x5000;\">&lt;&#x5000;&amp;&#x5000;</r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        XMLDocument doc(c.entities);
        ASSERT_EQ(doc.Parse(c.document), XML_SUCCESS);
        ASSERT_EQ(doc.SetEncoding(c.encoding), XML_SUCCESS);
        std::ostringstream out;
        const XMLError saved = doc.SaveFile(out, true);
        if (!c.saved) {
            EXPECT_EQ(saved, XML_ERROR_ENCODING);
            EXPECT_NE(std::string(doc.ErrorStr()).find("inside a reference's name"),
                      std::string::npos)
                << doc.ErrorStr();
            EXPECT_EQ(out.str(), "");
        } else {
            EXPECT_EQ(saved, XML_SUCCESS) << doc.ErrorStr();
            EXPECT_EQ(out.str(), c.saved);
        }
    }
}

// Parsed text, comments, CDATA sections and values of every length up to a few wide moves,
// with a byte to escape (or a "]]>" to split, a CR, or a lone ']') at each place, early in a long
// parse buffer and at the very end of a short one, and long ones with such bytes at every
// spacing around the moves' widths: printed as the push operations print them.
TEST(RoundTripCases, ParsedSpansOfEveryLengthAndStopPlace) {
    // length bytes of 'x', with `at` in place of each byte whose index isStop takes.
    const auto with = [](size_t length, const auto& isStop, const char* at) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += isStop(i) ? at : "x";
        return text;
    };
    const auto check = [&with](size_t length, const auto& isStop, bool padded) {
        const std::string source =
            "<r a=\"" + with(length, isStop, "&quot;") + "\">" + with(length, isStop, "&lt;") +
            "<!--" + std::string(length, 'x') + "--><c>" + with(length, isStop, "]]&gt;") +
            "</c><d>" + with(length, isStop, "&#13;") + "</d><![CDATA[" +
            with(length, isStop, "]") + "]]></r>" +
            (padded ? "<!--" + std::string(80, 'p') + "-->" : "");
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(source.c_str()), XML_SUCCESS) << source;
        for (const char* name : {"c", "d"}) {
            if (XMLNode* text = doc.RootElement()->FirstChildElement(name)->FirstChildNode())
                text->ToText()->SetCDataSection(true);
        }
        for (const bool compact : {true, false}) {
            HookPrinter hooks(compact);
            doc.Print(&hooks);
            ASSERT_EQ(Print(doc, compact), hooks.text) << source;
        }
    };
    for (const bool padded : {false, true}) {
        for (size_t length = 0; length <= 80; ++length) {
            for (size_t stop = 0; stop <= length; ++stop)
                check(
                    length, [stop](size_t i) { return i == stop; }, padded);
        }
        for (const size_t length : {100, 129, 200, 300}) {
            for (const size_t every : {1, 2, 15, 16, 17, 63, 64, 65, 130})
                check(
                    length, [every](size_t i) { return i % every == every - 1; }, padded);
        }
    }
}

std::vector<fs::path> ConformanceDocuments() {
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QUILLON_XMLCONF_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".xml") {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

class RoundTrip : public testing::TestWithParam<bool> {};

TEST_P(RoundTrip, PrintingTheParseOfAPrintGivesThePrintAgain) {
    if (std::strlen(QUILLON_XMLCONF_DIR) == 0) GTEST_SKIP() << "QUILLON_XMLCONF_DIR is not set";
    const bool compact = GetParam();
    const fs::path root(QUILLON_XMLCONF_DIR);

    for (const bool entities : {true, false}) {
        for (const Whitespace mode : kModes) {
            const std::string settings =
                std::string(ModeName(mode)) + (entities ? "" : ", entities off");
            int parsed = 0;
            std::vector<std::string> textOutsideRoot;
            for (const fs::path& path : ConformanceDocuments()) {
                const std::string name =
                    path.lexically_relative(root).string() + " (" + settings + ")";
                XMLDocument original(entities, mode);
                if (original.LoadFile(path.c_str()) != XML_SUCCESS) continue;
                ++parsed;
                if (!compact && HasTextOutsideRoot(original)) {
                    // Grows by a newline with every round: only the first print is held to parse.
                    textOutsideRoot.push_back(name);
                    const std::string p1 = Print(original, compact);
                    XMLDocument first(entities, mode);
                    EXPECT_EQ(first.Parse(p1.data(), p1.size()), XML_SUCCESS) << name;
                    continue;
                }
                CheckRoundTrip(original, compact, name);
                if (testing::Test::HasFailure()) return;
            }
            EXPECT_GT(parsed, 0);
            std::cout << (compact ? "compact" : "indented") << ", " << settings << ": " << parsed
                      << " documents parse";
            if (!compact) {
                std::cout << "; set apart for text outside the root element: "
                          << textOutsideRoot.size();
                for (const std::string& name : textOutsideRoot)
                    std::cout << "\n  " << name;
            }
            std::cout << "\n";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Compact" : "Indented";
                         });

#if QUILLON_TEST_LIBXML2
// ---- the output read by another parser -------------------------------------------------------
//
// libxml2 reads the document and each output of it (print compact and indented, saves in the
// document's own encoding and in others, with and without a byte-order mark), and the two
// readings must be the same document, compared as savediff.h says: attribute values with TAB,
// LF and CR as spaces (the parser does not normalise values, so a literal one is written back
// as a reference, which a reader keeps), white space between markup left out where the reading
// mode or the indented layout makes or drops it, and text collapsed in the collapse mode.

// The saves that each document is read back from: in the document's own encoding (null), or
// in the one named, with a byte-order mark or without.
struct SaveChoice {
    const char* encoding;
    bool mark;
};
constexpr SaveChoice kSaves[] = {
    {nullptr, false},      {"UTF-8", true},         {"UTF-16LE", true},  {"UTF-16BE", false},
    {"ISO-8859-1", false}, {"windows-1252", false}, {"US-ASCII", false}, {"Shift_JIS", false},
    {"EUC-JP", false},     {"UTF-32LE", true},
};

// Checks every output of text as parsed with the settings; returns how many were compared.
int CheckReadByLibxml(const std::string& text, bool entities, Whitespace mode,
                      const std::string& name) {
    XMLDocument doc(entities, mode);
    if (doc.Parse(text.data(), text.size()) != XML_SUCCESS) return 0;
    int compared = 0;
    const std::string own = doc.Encoding();
    const bool ownMark = doc.ByteOrderMark();
    for (const bool compact : {true, false}) {
        if (!compact && HasTextOutsideRoot(doc)) continue;
        const std::string layout = compact ? "compact" : "indented";
        const auto expectSame = [&](const std::string& output, const char* forced,
                                    const std::string& what) {
            ++compared;
            EXPECT_EQ(savediff::Difference(text, entities, mode, compact, output, forced), "")
                << name << ", " << what << ", " << layout << "\n"
                << output;
        };
        expectSame(Print(doc, compact), "UTF-8", "print");
        for (const SaveChoice& save : kSaves) {
            const char* encoding = save.encoding ? save.encoding : own.c_str();
            if (doc.SetEncoding(encoding) != XML_SUCCESS) continue;  // not in this build
            doc.SetByteOrderMark(save.encoding ? save.mark : ownMark);
            std::string bytes;
            XMLError code = XML_SUCCESS;
            if (!savediff::SavedToStream(doc, compact, &bytes, &code)) {
                // Only a character the encoding lacks where no reference can stand.
                EXPECT_EQ(code, XML_ERROR_ENCODING) << name << ", " << encoding;
                continue;
            }
            const char* forced = nullptr;
            if (std::strncmp(encoding, "UTF-32", 6) == 0) {
                // libxml2 reads no UTF-32: the save is read through iconv instead.
                EXPECT_TRUE(savediff::ToUtf8(encoding, &bytes)) << name;
                forced = "UTF-8";
            }
            expectSame(bytes, forced,
                       std::string("save in ") + encoding + (save.mark ? " with its mark" : ""));
        }
        doc.SetEncoding(own.c_str());
        doc.SetByteOrderMark(ownMark);
    }
    return compared;
}

// Documents whose output is easy to get wrong for another reader.
const LossCase kOtherReaderCases[] = {
    {"kept references to an external DTD's entities",
     "<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"&nbsp;x\">&nbsp;&copy; &#233;</r>"},
    {"internal subset with entities and comments",
     "<!DOCTYPE r [<!ENTITY e \"t&#233;xt\"><!-- c --><!ATTLIST r a CDATA 'd'>]><r>&e;</r>"},
    {"CDATA holding its end and markup", "<r><![CDATA[a]]]]><![CDATA[>b<c/>&amp;]]>x</r>"},
    {"CR and LF from references next to CDATA", "<r>&#13;<![CDATA[ ]]>&#10;</r>"},
    {"declaration, standalone, PI and comment",
     "<?xml version=\"1.0\" standalone=\"yes\"?><?pi data?><!--c--><r><?q \xC3\xA9?></r>"},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF<r>\xE2\x82\xAC</r>"},
    {"ISO-8859-1 declared",
     "<?xml version='1.0' encoding='latin1'?>\n<r \xE9='\xE9'>\xE9\xFF<!--\xE9--></r>"},
    {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x80\x9F</r>"},
    {"backslash and tilde, which Shift_JIS maps elsewhere",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\\~\">\\~\xE3\x81\x82</r>"},
    {"characters past the BMP", "<r a=\"\xF0\x9F\x98\x80\">&#x10000;\xF4\x8F\xBF\xBF</r>"},
    {"namespace declarations with LF", "<r xmlns=\"u&#10;v\" xmlns:p=\"w\"><p:s p:a=\"1\"/></r>"},
    {"xml:space across an indented layout",
     "<r><a xml:space=\"preserve\"> <b> x </b>\n</a><c> <d/> </c></r>"},
};

TEST(ReadByAnotherParser, TheTablesCases) {
    std::vector<LossCase> cases(std::begin(kLossCases), std::end(kLossCases));
    cases.insert(cases.end(), std::begin(kOtherReaderCases), std::end(kOtherReaderCases));
    int compared = 0;
    for (const LossCase& c : cases) {
        for (const bool entities : {true, false}) {
            for (const Whitespace mode : kModes) {
                compared += CheckReadByLibxml(c.text, entities, mode,
                                              std::string(c.name) + " (" + ModeName(mode) +
                                                  (entities ? "" : ", entities off") + ")");
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

TEST(ReadByAnotherParser, ConformanceDocuments) {
    if (std::strlen(QUILLON_XMLCONF_DIR) == 0) GTEST_SKIP() << "QUILLON_XMLCONF_DIR is not set";
    const fs::path root(QUILLON_XMLCONF_DIR);
    int compared = 0;
    for (const fs::path& path : ConformanceDocuments()) {
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        std::string text;
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, got);
        std::fclose(file);
        std::string reading;
        if (!savediff::Read(text, false, nullptr, savediff::Normal(), &reading)) continue;
        const std::string name = path.lexically_relative(root).string();
        compared += CheckReadByLibxml(text, true, WHITESPACE_KEEP, name);
        compared += CheckReadByLibxml(text, false, WHITESPACE_PRESERVE, name);
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(compared, 5000);
}
#endif  // QUILLON_TEST_LIBXML2

}  // namespace
