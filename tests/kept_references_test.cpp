// References the parser keeps as written (to entities that are undeclared or external, or all of
// them with entity processing off) print back as the same references, while text set through the
// interface is escaped; copies keep the difference and setters clear it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "quillon.h"

using namespace quillon;

namespace {

std::string Print(const XMLNode& node, bool compact) {
    XMLPrinter printer(nullptr, compact);
    node.Accept(&printer);
    return printer.OutputText();
}

// The same print through the virtual hooks: the visitor walk and the push operations.
class HookPrinter : public XMLPrinter {
  public:
    explicit HookPrinter(bool compact) : XMLPrinter(nullptr, compact) {}
    std::string text;

  protected:
    void Write(const char* data, size_t size) override { text.append(data, size); }
    void Putc(char ch) override { text.push_back(ch); }
};

// And to a stream, which the push operations write directly.
std::string PrintToStream(const XMLDocument& doc, bool compact) {
    std::FILE* file = std::tmpfile();
    {
        XMLPrinter printer(file, compact);
        doc.Print(&printer);
    }
    std::string text(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    const size_t read = std::fread(&text[0], 1, text.size(), file);
    text.resize(read);
    std::fclose(file);
    return text;
}

// Element names, attributes and text values of the subtree, in document order.
void Describe(const XMLNode* node, std::string* out) {
    for (const XMLNode* child = node->FirstChildNode(); child; child = child->NextSiblingNode()) {
        if (const XMLElement* element = child->ToElement()) {
            *out += "<" + std::string(element->Name());
            for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute())
                *out += " " + std::string(a->Name()) + "=[" + a->Value() + "]";
            *out += ">";
            Describe(element, out);
            *out += "</>";
        } else if (child->ToText()) {
            *out += "[" + std::string(child->Value()) + "]";
        }
    }
}

std::string Describe(const XMLNode& node) {
    std::string out;
    Describe(&node, &out);
    return out;
}

struct KeptCase {
    const char* name;
    bool entities;
    Whitespace mode;
    const char* text;
    const char* printed;  // the root element, compact
};

const KeptCase kCases[] = {
    {"undeclared, no DOCTYPE", true, WHITESPACE_KEEP, "<a t='x&nbsp;y'>&nbsp;</a>",
     "<a t=\"x&nbsp;y\">&nbsp;</a>"},
    {"undeclared, external subset", true, WHITESPACE_KEEP,
     "<!DOCTYPE a SYSTEM 'a.dtd'><a t='&nbsp;'>&nbsp;b&copy;</a>",
     "<a t=\"&nbsp;\">&nbsp;b&copy;</a>"},
    {"external entity declared in the subset", true, WHITESPACE_KEEP,
     "<!DOCTYPE a [<!ENTITY ext SYSTEM 'ext.xml'><!ENTITY in 'I'>]><a t='&ext;'>&ext;&in;</a>",
     "<a t=\"&ext;\">&ext;I</a>"},
    {"beside the five and character references", true, WHITESPACE_KEEP,
     "<a t='&nbsp;&amp;&#38;&lt;&quot;'>&nbsp;&amp;&#38;&lt;&gt;&#x26;</a>",
     "<a t=\"&nbsp;&amp;&amp;&lt;&quot;\">&nbsp;&amp;&amp;&lt;&gt;&amp;</a>"},
    // An escaped '&' before one of the five names is text, and must not become a reference.
    {"escaped names of the five", true, WHITESPACE_KEEP, "<a t='&nbsp;&amp;lt;'>&nbsp;&amp;lt;</a>",
     "<a t=\"&nbsp;&amp;lt;\">&nbsp;&amp;lt;</a>"},
    {"a bare ampersand", true, WHITESPACE_KEEP, "<a>&nbsp; & b</a>", "<a>&nbsp; &amp; b</a>"},
    {"inside an internal entity", true, WHITESPACE_KEEP,
     "<!DOCTYPE a [<!ENTITY e 'x &nbsp; y'>]><a t='&e;'>&e;</a>",
     "<a t=\"x &nbsp; y\">x &nbsp; y</a>"},
    {"inside an entity with markup", true, WHITESPACE_KEEP,
     "<!DOCTYPE a [<!ENTITY e '<b t=\"&nbsp;\">&nbsp;</b>'>]><a>&e;</a>",
     "<a><b t=\"&nbsp;\">&nbsp;</b></a>"},
    // Where the document declares entities, an escaped '&' before a name beside a kept
    // reference would become a reference to the declared entity: the text is escaped whole.
    {"escaped name of a declared entity beside a kept one", true, WHITESPACE_KEEP,
     "<!DOCTYPE a [<!ENTITY c '&#38;#38;'>]><a t='&amp;c; &m;'>&amp;c;ais &m;</a>",
     "<a t=\"&amp;c; &amp;m;\">&amp;c;ais &amp;m;</a>"},
    {"collapsed", true, WHITESPACE_COLLAPSE, "<a>  &nbsp;   x </a>", "<a>&nbsp; x</a>"},
    {"entity processing off", false, WHITESPACE_KEEP, "<a t='&nbsp;&lt;'>&nbsp;&amp;x>y &#38;</a>",
     "<a t=\"&nbsp;&lt;\">&nbsp;&amp;x>y &#38;</a>"},
    // Read between apostrophes, a value that holds a double quote is written between them.
    {"entity processing off, quotes", false, WHITESPACE_KEEP, "<a t='say \"&nbsp;\"' u=\"it's\"/>",
     "<a t='say \"&nbsp;\"' u=\"it's\"/>"},
    {"entity processing off, external subset", false, WHITESPACE_KEEP,
     "<!DOCTYPE a SYSTEM 'a.dtd'><a>&nbsp;</a>", "<a>&nbsp;</a>"},
};

// Printed compact and indented, by each way of printing, and read back with the same settings:
// the same tree, and the same bytes when printed again.
TEST(KeptReferences, PrintBackAsWrittenAndReadBackAsTheSameTree) {
    for (const KeptCase& c : kCases) {
        XMLDocument doc(c.entities, c.mode);
        ASSERT_EQ(doc.Parse(c.text), XML_SUCCESS) << c.name << ": " << doc.ErrorStr();
        EXPECT_EQ(Print(*doc.RootElement(), true), c.printed) << c.name;
        for (const bool compact : {true, false}) {
            const std::string printed = Print(doc, compact);
            HookPrinter hooks(compact);
            doc.Print(&hooks);
            EXPECT_EQ(hooks.text, printed) << c.name;
            EXPECT_EQ(PrintToStream(doc, compact), printed) << c.name;
            XMLDocument again(c.entities, c.mode);
            ASSERT_EQ(again.Parse(printed.c_str()), XML_SUCCESS) << c.name << "\n" << printed;
            EXPECT_EQ(Describe(again), Describe(doc)) << c.name << "\n" << printed;
            EXPECT_EQ(Print(again, compact), printed) << c.name;
        }
    }
}

// Whatever the document's setting, text that a caller sets is escaped, also where it replaces
// parsed text that kept references.
TEST(KeptReferences, SettersClearTheMarkSoCallerTextIsEscaped) {
    for (const bool entities : {true, false}) {
        XMLDocument doc(entities);
        ASSERT_EQ(doc.Parse("<r><a t='&nbsp;'>&nbsp;</a><b u='&nbsp;'>&nbsp;</b><c>&nbsp;</c></r>"),
                  XML_SUCCESS);
        XMLElement* a = doc.RootElement()->FirstChildElement("a");
        a->SetText("AT&T &nbsp;");
        a->SetAttribute("t", "&nbsp;");
        XMLElement* b = doc.RootElement()->FirstChildElement("b");
        b->FirstChildNode()->SetValue("&lt;");
        b->SetAttribute("u", "&amp;");
        doc.RootElement()->InsertEndChild(doc.NewText("<&nbsp;>"));
        const char* expected =
            "<r><a t=\"&amp;nbsp;\">AT&amp;T &amp;nbsp;</a><b u=\"&amp;amp;\">&amp;lt;</b>"
            "<c>&nbsp;</c>&lt;&amp;nbsp;&gt;</r>";
        EXPECT_EQ(Print(doc, true), expected) << (entities ? "entities on" : "entities off");
        HookPrinter hooks(true);
        doc.Print(&hooks);
        EXPECT_EQ(hooks.text, expected);
    }
}

// A copy keeps what the parser kept, into a document of either setting; a copy of text that was
// set is escaped as the original is.
TEST(KeptReferences, CopiesKeepTheMark) {
    for (const bool entities : {true, false}) {
        XMLDocument doc(entities);
        ASSERT_EQ(doc.Parse("<r t='&nbsp;&lt;'>&nbsp;&lt;<s>&ext;</s></r>"), XML_SUCCESS);
        doc.RootElement()->InsertEndChild(doc.NewText("&x;"));
        const std::string expected = Print(doc, true);
        EXPECT_EQ(expected, "<r t=\"&nbsp;&lt;\">&nbsp;&lt;<s>&ext;</s>&amp;x;</r>");

        for (const bool targetEntities : {true, false}) {
            XMLDocument target(targetEntities);
            doc.DeepCopy(&target);
            EXPECT_EQ(Print(target, true), expected);
            XMLDocument other(targetEntities);
            other.InsertEndChild(doc.RootElement()->DeepClone(&other));
            EXPECT_EQ(Print(other, true), expected);
        }
        XMLNode* within = doc.RootElement()->FirstChildElement("s")->DeepClone(nullptr);
        doc.RootElement()->InsertEndChild(within);
        EXPECT_EQ(Print(*within, true), "<s>&ext;</s>");
    }
}

// Attribute defaults of the internal subset print back as they would be read.
TEST(KeptReferences, AttributeDefaultsKeepTheirReferences) {
    for (const bool entities : {true, false}) {
        XMLDocument doc(entities);
        doc.SetAttributeDefaults(true);
        ASSERT_EQ(doc.Parse("<!DOCTYPE a [<!ATTLIST a t CDATA 'x&nbsp;&amp;'>]><a/>"), XML_SUCCESS);
        EXPECT_EQ(Print(*doc.RootElement(), true), "<a t=\"x&nbsp;&amp;\"/>");
    }
}

}  // namespace
