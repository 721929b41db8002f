// Visitor traversal and tree printing: Accept on every node kind, return rules, deep trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quillon.h"

using namespace quillon;

namespace {

std::string PrintToString(const XMLDocument& doc, bool compact) {
    XMLPrinter printer(nullptr, compact);
    doc.Print(&printer);
    return printer.OutputText();
}

// Logs every callback as "<a", ">a" (enter and exit of element a), "[doc", "]doc", "t:x",
// "c:x", "d:x", "u:x"; returns false from the callbacks whose log entries are in `refuse`.
class LoggingVisitor : public XMLVisitor {
  public:
    explicit LoggingVisitor(std::set<std::string> refuse = {}) : refuse(std::move(refuse)) {}
    std::vector<std::string> log;

    bool VisitEnter(const XMLDocument&) override { return Record("[doc"); }
    bool VisitExit(const XMLDocument&) override { return Record("]doc"); }
    bool VisitEnter(const XMLElement& e, const XMLAttribute*) override {
        return Record("<" + std::string(e.Name()));
    }
    bool VisitExit(const XMLElement& e) override { return Record(">" + std::string(e.Name())); }
    bool Visit(const XMLText& t) override { return Record("t:" + std::string(t.Value())); }
    bool Visit(const XMLComment& c) override { return Record("c:" + std::string(c.Value())); }
    bool Visit(const XMLDeclaration& d) override { return Record("d:" + std::string(d.Value())); }
    bool Visit(const XMLUnknown& u) override { return Record("u:" + std::string(u.Value())); }

    std::string Joined() const {
        std::string all;
        for (const std::string& entry : log)
            all += (all.empty() ? "" : " ") + entry;
        return all;
    }

  private:
    bool Record(const std::string& entry) {
        log.push_back(entry);
        return refuse.count(entry) == 0;
    }
    std::set<std::string> refuse;
};

// Prints the children of elements named "inline" compact, everything else indented.
class InlinePrinter : public XMLPrinter {
  protected:
    bool CompactMode(const XMLElement& element) override {
        return std::string(element.Name()) == "inline";
    }
};

}  // namespace

// ---- printing parsed documents ---------------------------------------------------------------

struct PrintCase {
    const char* input;
    const char* indented;
    const char* compact;
};

TEST(TreePrinting, ParsedDocumentsIndentedAndCompact) {
    const PrintCase cases[] = {
        {"<?xml version=\"1.0\"?><r a=\"1\"><c>t</c></r>",
         "<?xml version=\"1.0\"?>\n<r a=\"1\">\n    <c>t</c>\n</r>\n",
         "<?xml version=\"1.0\"?><r a=\"1\"><c>t</c></r>"},
        {"<!DOCTYPE r><!--top--><r><e/><f x='&lt;&quot;'>a &amp; b</f><?pi data?></r>",
         "<!DOCTYPE r>\n<!--top-->\n<r>\n    <e/>\n    <f x=\"&lt;&quot;\">a &amp; b</f>\n"
         "    <?pi data?>\n</r>\n",
         "<!DOCTYPE r><!--top--><r><e/><f x=\"&lt;&quot;\">a &amp; b</f><?pi data?></r>"},
        {"<p>x<b>y</b>z<!--c--></p>", "<p>x<b>y</b>z<!--c--></p>\n", "<p>x<b>y</b>z<!--c--></p>"},
        {"<a><![CDATA[<&>]]></a>", "<a><![CDATA[<&>]]></a>\n", "<a><![CDATA[<&>]]></a>"},
        {"<a/><b/>", "<a/>\n\n<b/>\n", "<a/><b/>"},
    };
    for (const PrintCase& c : cases) {
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(c.input), XML_SUCCESS) << c.input;
        EXPECT_EQ(PrintToString(doc, false), c.indented) << c.input;
        EXPECT_EQ(PrintToString(doc, true), c.compact) << c.input;
    }
}

TEST(TreePrinting, ByteOrderMarkIsWrittenWhenTheInputHadOne) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("\xEF\xBB\xBF<r/>"), XML_SUCCESS);
    EXPECT_EQ(PrintToString(doc, true), "\xEF\xBB\xBF<r/>");
    ASSERT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    EXPECT_EQ(PrintToString(doc, true), "<r/>");

    XMLDocument empty;
    EXPECT_EQ(PrintToString(empty, false), "");
    empty.SetByteOrderMark(true);
    EXPECT_EQ(PrintToString(empty, false), "\xEF\xBB\xBF");
}

// A document without entity processing prints its parsed text as it was read and the text set
// into it escaped, whether it is printed whole or an element on its own.
TEST(TreePrinting, EntityProcessingOffPrintsParsedTextAsReadAndSetTextEscaped) {
    XMLDocument doc(false);
    ASSERT_EQ(doc.Parse("<r k='a<b &amp;'>x>y &lt;</r>"), XML_SUCCESS);
    doc.FirstChildNode()->InsertEndChild(doc.NewText("&"));
    EXPECT_EQ(PrintToString(doc, true), "<r k=\"a<b &amp;\">x>y &lt;&amp;</r>");

    XMLPrinter fresh(nullptr, true);
    doc.FirstChildNode()->Accept(&fresh);
    EXPECT_STREQ(fresh.OutputText(), "<r k=\"a<b &amp;\">x>y &lt;&amp;</r>");
}

TEST(TreePrinting, PrintWithoutPrinterGoesToStandardOutputIndented) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><c/></r>"), XML_SUCCESS);
    testing::internal::CaptureStdout();
    doc.Print();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<r>\n    <c/>\n</r>\n");
}

TEST(TreePrinting, CompactModeChosenPerElement) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><inline><b/><c>t</c><!--k--></inline><d/></r>"), XML_SUCCESS);
    InlinePrinter printer;
    doc.Print(&printer);
    // Children of "inline" start without a line break and its end tag follows them directly;
    // the comment inside still follows the printer's own (indented) setting.
    EXPECT_STREQ(printer.OutputText(),
                 "<r>\n    <inline><b/><c>t</c>\n        <!--k--></inline>\n    <d/>\n</r>\n");
}

// A tree built through the interface prints what was set, escaped, whatever its text holds.
TEST(TreePrinting, BuiltTreeWithEveryNodeKind) {
    XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration(nullptr));
    doc.InsertEndChild(doc.NewUnknown("DOCTYPE r"));
    XMLElement* root = doc.NewElement("r");
    doc.InsertEndChild(root);
    root->InsertEndChild(doc.NewComment("note"));
    XMLText* cdata = doc.NewText("<raw>");
    cdata->SetCDataSection(true);
    root->InsertEndChild(doc.NewElement("e"))->InsertEndChild(cdata);
    EXPECT_EQ(PrintToString(doc, false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n"
              "<r>\n    <!--note-->\n    <e><![CDATA[<raw>]]></e>\n</r>\n");
}

// ---- the return rules ------------------------------------------------------------------------

struct WalkCase {
    std::set<std::string> refuse;
    const char* expected;
    bool result;
};

TEST(VisitorWalk, ReturnValuesSkipChildrenAndStopSiblings) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<?d?><r><a><b/>x<c/></a>y<e/></r><!--k--><s/>"), XML_SUCCESS);
    const WalkCase cases[] = {
        {{}, "[doc d:d <r <a <b >b t:x <c >c >a t:y <e >e >r c:k <s >s ]doc", true},
        // Children of a skipped, its exit still called, its siblings visited.
        {{"<a"}, "[doc d:d <r <a >a t:y <e >e >r c:k <s >s ]doc", true},
        // A false exit stops the parent before the node's following siblings.
        {{">a"}, "[doc d:d <r <a <b >b t:x <c >c >a >r c:k <s >s ]doc", true},
        // A false leaf stops its siblings; the parent's exit runs and the walk goes on.
        {{"t:x"}, "[doc d:d <r <a <b >b t:x >a t:y <e >e >r c:k <s >s ]doc", true},
        // Both: the parent's false exit stops the grandparent's loop as well.
        {{"t:x", ">a"}, "[doc d:d <r <a <b >b t:x >a >r c:k <s >s ]doc", true},
        {{"d:d"}, "[doc d:d ]doc", true},
        {{"[doc"}, "[doc ]doc", true},
        {{"]doc"}, "[doc d:d <r <a <b >b t:x <c >c >a t:y <e >e >r c:k <s >s ]doc", false},
        {{">r"}, "[doc d:d <r <a <b >b t:x <c >c >a t:y <e >e >r ]doc", true},
    };
    for (const WalkCase& c : cases) {
        LoggingVisitor visitor(c.refuse);
        EXPECT_EQ(doc.Accept(&visitor), c.result);
        EXPECT_EQ(visitor.Joined(), c.expected);
    }
}

// Accept on an element walks its subtree only and returns its VisitExit; a leaf returns Visit.
TEST(VisitorWalk, AcceptOnElementsAndLeaves) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><a k='1'><b/></a><c/>t</r>"), XML_SUCCESS);
    const XMLNode* a = doc.FirstChildNode()->FirstChildNode();

    LoggingVisitor all;
    EXPECT_TRUE(a->Accept(&all));
    EXPECT_EQ(all.Joined(), "<a <b >b >a");

    LoggingVisitor refuseExit({">a"});
    EXPECT_FALSE(a->Accept(&refuseExit));

    const XMLNode* text = doc.FirstChildNode()->LastChildNode();
    LoggingVisitor refuseText({"t:t"});
    EXPECT_FALSE(text->Accept(&refuseText));
    EXPECT_EQ(refuseText.Joined(), "t:t");

    XMLDocument empty;
    LoggingVisitor emptyWalk;
    EXPECT_TRUE(empty.Accept(&emptyWalk));
    EXPECT_EQ(emptyWalk.Joined(), "[doc ]doc");
}

TEST(VisitorWalk, FirstAttributeIsTheListHeadOrNull) {
    struct AttributeVisitor : XMLVisitor {
        std::vector<const XMLAttribute*> seen;
        bool VisitEnter(const XMLElement&, const XMLAttribute* first) override {
            seen.push_back(first);
            return true;
        }
    } visitor;
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r x='1' y='2'><c/></r>"), XML_SUCCESS);
    doc.Accept(&visitor);
    ASSERT_EQ(visitor.seen.size(), 2u);
    EXPECT_EQ(visitor.seen[0], doc.FirstChildNode()->ToElement()->AttributeList());
    EXPECT_STREQ(visitor.seen[0]->Name(), "x");
    EXPECT_EQ(visitor.seen[1], nullptr);
}

// The walk reads a child's next sibling only after that child's Accept has returned, so a
// sibling added meanwhile is visited.
TEST(VisitorWalk, SiblingAddedDuringAVisitIsVisited) {
    struct Appender : LoggingVisitor {
        bool VisitExit(const XMLElement& e) override {
            const bool result = LoggingVisitor::VisitExit(e);
            if (std::string(e.Name()) == "a") InsertAfter(e, "late", true);
            return result;
        }
        bool Visit(const XMLText& t) override {
            const bool result = LoggingVisitor::Visit(t);
            InsertAfter(t, "added", false);
            return result;
        }
        static void InsertAfter(const XMLNode& node, const char* value, bool element) {
            XMLNode& target = const_cast<XMLNode&>(node);
            XMLDocument* doc = target.OwnerDocument();
            XMLNode* added = element ? static_cast<XMLNode*>(doc->NewElement(value))
                                     : static_cast<XMLNode*>(doc->NewComment(value));
            target.ParentNode()->InsertAfterChild(&target, added);
        }
    } visitor;
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><a/>x</r>"), XML_SUCCESS);
    EXPECT_TRUE(doc.Accept(&visitor));
    EXPECT_EQ(visitor.Joined(), "[doc <r <a >a <late >late t:x c:added >r ]doc");
}

// ---- deep trees ------------------------------------------------------------------------------

// Counts callbacks and the deepest open element; refuses to enter at one chosen depth.
class DepthVisitor : public XMLVisitor {
  public:
    explicit DepthVisitor(int stopAt = -1) : stopAt(stopAt) {}
    long enters = 0;
    long exits = 0;
    int depth = 0;
    int deepest = 0;

    bool VisitEnter(const XMLElement&, const XMLAttribute*) override {
        ++enters;
        if (++depth > deepest) deepest = depth;
        return depth != stopAt;
    }
    bool VisitExit(const XMLElement&) override {
        ++exits;
        --depth;
        return true;
    }

  private:
    int stopAt;
};

TEST(VisitorWalk, MillionDeepChainIsVisitedAndPrintedWithoutRecursion) {
    constexpr int kDepth = 1000000;
    XMLDocument doc;
    XMLNode* parent = &doc;
    for (int i = 0; i < kDepth; ++i)
        parent = parent->InsertEndChild(doc.NewElement("d"));
    parent->InsertEndChild(doc.NewText("x"));

    DepthVisitor all;
    EXPECT_TRUE(doc.Accept(&all));
    EXPECT_EQ(all.enters, kDepth);
    EXPECT_EQ(all.exits, kDepth);
    EXPECT_EQ(all.deepest, kDepth);

    DepthVisitor half(kDepth / 2);
    EXPECT_TRUE(doc.Accept(&half));
    EXPECT_EQ(half.enters, kDepth / 2);
    EXPECT_EQ(half.exits, kDepth / 2);

    std::string expected;
    expected.reserve(7u * kDepth + 1);
    for (int i = 0; i < kDepth; ++i)
        expected += "<d>";
    expected += "x";
    for (int i = 0; i < kDepth; ++i)
        expected += "</d>";
    EXPECT_TRUE(PrintToString(doc, true) == expected);

    // A subtree of the chain prints on its own, from its own start.
    const XMLNode* middle = doc.FirstChildNode();
    for (int i = 0; i < kDepth - 2; ++i)
        middle = middle->FirstChildNode();
    XMLPrinter printer(nullptr, true);
    middle->Accept(&printer);
    EXPECT_STREQ(printer.OutputText(), "<d><d>x</d></d>");
}

// ---- a plain printer and a subclass print the same bytes -------------------------------------

namespace {

// Hands every piece on to XMLPrinter's own Write and Putc: the bytes land where a plain
// printer's do, but a plain printer takes its direct path and this one the hooks.
class ForwardingPrinter : public XMLPrinter {
  public:
    using XMLPrinter::XMLPrinter;

  protected:
    void Write(const char* data, size_t size) override { XMLPrinter::Write(data, size); }
    void Putc(char ch) override { XMLPrinter::Putc(ch); }
};

// Prints doc, then its root element alone inside a pushed element, to memory or through a
// stream.
template <class Printer>
std::string PrintWith(const XMLDocument& doc, bool compact, int startLevel, bool toStream) {
    FILE* stream = toStream ? std::tmpfile() : nullptr;
    std::string text;
    {
        Printer printer(stream, compact, startLevel);
        doc.Print(&printer);
        if (const XMLElement* root = doc.RootElement()) {
            printer.OpenElement("wrap", compact);
            printer.PushText("t");
            root->Accept(&printer);
            printer.CloseElement(compact);
        }
        text.assign(printer.OutputText(), static_cast<size_t>(printer.OutputSize()));
    }
    if (stream) {
        std::rewind(stream);
        for (int ch; (ch = std::fgetc(stream)) != EOF;)
            text.push_back(static_cast<char>(ch));
        std::fclose(stream);
    }
    return text;
}

// Parses text with every combination of the document settings and compares the plain
// printer's bytes with the forwarding printer's, compact and indented, from levels 0 and 2, in
// memory and (with streams set) through a stream.
void ExpectSameBytes(const std::string& text, const std::string& what, bool streams = true) {
    for (bool entities : {true, false}) {
        for (Whitespace whitespace : {WHITESPACE_KEEP, WHITESPACE_COLLAPSE}) {
            XMLDocument doc(entities, whitespace);
            if (doc.Parse(text.data(), text.size()) != XML_SUCCESS) return;
            for (bool compact : {false, true}) {
                for (int startLevel : {0, 2}) {
                    for (bool toStream : {false, true}) {
                        if (toStream && !streams) continue;
                        EXPECT_EQ(PrintWith<XMLPrinter>(doc, compact, startLevel, toStream),
                                  PrintWith<ForwardingPrinter>(doc, compact, startLevel, toStream))
                            << what << (entities ? "" : ", entities off")
                            << (whitespace == WHITESPACE_KEEP ? "" : ", collapsed")
                            << (compact ? ", compact" : ", indented") << ", level " << startLevel
                            << (toStream ? ", stream" : ", memory");
                    }
                }
            }
        }
    }
}

// Text of `length` bytes with `special` at position `at` (none when at >= length).
std::string TextWith(size_t length, size_t at, const char* special) {
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += i == at ? special : std::string(1, static_cast<char>('a' + i % 26));
    return text;
}

}  // namespace

// Lengths and positions around the 16-byte moves and the 64 bytes copied one by one.
TEST(TreePrinting, DirectPathMatchesTheHooksForEveryLengthAndEscapePosition) {
    for (size_t length : {0, 1, 15, 16, 17, 31, 33, 63, 64, 65, 66, 80, 130}) {
        for (size_t at = 0; at <= length; at += (length > 20 && at > 2 ? 7 : 1)) {
            for (const char* special : {"&amp;", "&lt;", "&quot;", "&apos;", "&gt;"}) {
                const std::string value = TextWith(length, at, special);
                const std::string name = "n" + TextWith(length, length, "");
                ExpectSameBytes("<" + name + " " + name + "='" + value + "' b=\"" + value +
                                    "\"><c>" + value + "</c><c/>" + value + "<![CDATA[" + value +
                                    "]]><!--" + value + "--></" + name + ">",
                                "length " + std::to_string(length) + ", escape at " +
                                    std::to_string(at) + " " + special,
                                false);
            }
        }
    }
}

TEST(TreePrinting, DirectPathMatchesTheHooksForDocumentShapes) {
    std::string deep;
    for (int i = 0; i < 50; ++i)
        deep += "<level" + std::to_string(i) + " i='" + std::to_string(i) + "'>" +
                (i % 3 ? "" : "t&amp;x");
    for (int i = 49; i >= 0; --i)
        deep += (i % 5 ? "" : "<!--c-->") + std::string("</level") + std::to_string(i) + ">";
    std::string large = "<big>";
    for (int i = 0; i < 4000; ++i)
        large += "<item n='" + std::to_string(i) + "'>some text &lt; &#x20AC; " +
                 std::to_string(i) + "</item>\n  ";
    large += "</big>";
    // Over 64 KB of compact input whose indented output is many times larger: the output grows
    // past the room reserved for a whole document.
    std::string wide;
    for (int i = 0; i < 30; ++i)
        wide += "<l>";
    for (int i = 0; i < 17000; ++i)
        wide += "<e/>";
    for (int i = 0; i < 30; ++i)
        wide += "</l>";
    const std::string shapes[] = {
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE r><r a='1'><?pi x?><e/>x<f>y</f></r>",
        "<r><a/><b></b>  <c> spaced  \n\t text </c><d>\r\n</d></r><!--after--><s/>",
        "<p>mixed <b>bold</b> and <i>italic &amp; more</i> text<br/>end</p>",
        "<r>&#38;&#60;&#62;&#34;&#39;&#xE9;&#x1F600;</r>",
        deep,
        large,
        wide,
    };
    for (const std::string& shape : shapes)
        ExpectSameBytes(shape, shape.substr(0, 40));
}

TEST(TreePrinting, DirectPathMatchesTheHooksOnTheConformanceDocuments) {
    if (std::strlen(QUILLON_XMLCONF_DIR) == 0) GTEST_SKIP() << "QUILLON_XMLCONF_DIR is not set";
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUILLON_XMLCONF_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".xml") {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    ASSERT_FALSE(paths.empty());
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        ExpectSameBytes(text.str(), path.string());
    }
}

namespace {

// Output of several times the stream buffer in which elements stay open while much is written
// inside them: 30 nested levels whose names run from 1 to 126 bytes, each with siblings before
// and after its child, attributes and text to escape, and a text of 300 KB half-way down.
std::string DeepAndLongDocument() {
    std::string text = "<?xml version=\"1.0\"?>\n<!--start-->";
    std::vector<std::string> names;
    for (int level = 0; level < 30; ++level) {
        names.push_back("level" + std::string(static_cast<size_t>(level * 4), 'n') + "." +
                        std::to_string(level));
        text += "<" + names.back() + " depth='" + std::to_string(level) + "' q=\"&quot;\">";
        for (int i = 0; i < 40; ++i)
            text += "<item n='" + std::to_string(i) + "'>a &lt; b &amp; c</item>";
        if (level == 15) text += "<long>" + TextWith(300000, 200000, "&amp;") + "</long>";
    }
    for (int level = 29; level >= 0; --level) {
        for (int i = 0; i < 50; ++i)
            text += "<after" + std::to_string(i % 7) + "/><![CDATA[x]]>";
        text += "</" + names[static_cast<size_t>(level)] + ">";
    }
    return text + "<?pi end?>";
}

// Hundreds of elements with a child and names of about 300 bytes, the largest pieces of the
// output: the stream buffer fills up most often in the middle of writing a start tag.
std::string LongNamesDocument() {
    std::string text = "<r>";
    for (int i = 0; i < 900; ++i) {
        const std::string name = "e" + std::to_string(i) + std::string(290 + i % 23, 'm');
        text += "<" + name + "><c/></" + name + ">";
    }
    return text + "</r>";
}

}  // namespace

// A stream-mode printer hands its output over in large pieces, keeping aside the names of the
// elements whose start tags have gone: the bytes are those of the hooks and of memory, for
// parsed names and values and for ones set through the interface.
TEST(TreePrinting, DirectPathMatchesTheHooksForLargeOutputThroughAStream) {
    for (const std::string& text : {DeepAndLongDocument(), LongNamesDocument()}) {
        XMLDocument parsed;
        ASSERT_EQ(parsed.Parse(text.data(), text.size()), XML_SUCCESS);
        XMLDocument built;
        parsed.DeepCopy(&built);
        for (const XMLDocument* doc : {&parsed, &built}) {
            const std::string what = text.substr(0, 40) + (doc == &parsed ? ", parsed" : ", built");
            for (bool compact : {false, true}) {
                for (int startLevel : {0, 3}) {
                    const std::string inMemory =
                        PrintWith<XMLPrinter>(*doc, compact, startLevel, false);
                    ASSERT_GT(inMemory.size(), 300000u);
                    const std::string throughStream =
                        PrintWith<XMLPrinter>(*doc, compact, startLevel, true);
                    // OutputText() stays empty in stream mode: the text starts with its NUL.
                    EXPECT_TRUE(throughStream.substr(1) + '\0' == inMemory && throughStream[0] == 0)
                        << what << (compact ? ", compact" : ", indented") << ", level "
                        << startLevel;
                    EXPECT_TRUE(throughStream ==
                                PrintWith<ForwardingPrinter>(*doc, compact, startLevel, true))
                        << what << (compact ? ", compact" : ", indented") << ", level "
                        << startLevel;
                }
            }
        }
    }
}
