// Entities that the internal subset declares: expansion in text and attribute values, the
// nodes that markup in them becomes, attribute defaults, and the limits of expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quillon.h"

using namespace quillon;

namespace {

std::string PrintedRoot(const XMLDocument& doc) {
    XMLPrinter printer(nullptr, true);
    doc.RootElement()->Accept(&printer);
    return printer.OutputText();
}

struct Expansion {
    const char* subset;   // the DOCTYPE's internal subset
    const char* element;  // the root element
    const char* printed;  // the root element as compact printing writes it
};

const Expansion kExpansions[] = {
    // text and attribute values
    {"<!ENTITY c '&#231;'>", "<a>fran&c;ais</a>",
     "<a>fran\xC3\xA7"
     "ais</a>"},
    {"<!ENTITY c '&#231;'>", "<a t='fran&c;ais'/>",
     "<a t=\"fran\xC3\xA7"
     "ais\"/>"},
    {"<!ENTITY c 'x'>", "<a t='&c;&amp;&#65;'>&c;&lt;&#65;</a>", "<a t=\"x&amp;A\">x&lt;A</a>"},
    // nested, and declared after the entity that refers to it
    {"<!ENTITY a '[&b;]'><!ENTITY b '&c;&c;'><!ENTITY c 'c'>", "<a>&a;</a>", "<a>[cc]</a>"},
    {"<!ENTITY a '[&b;]'><!ENTITY b 'c'>", "<a t='&a;'/>", "<a t=\"[c]\"/>"},
    // markup becomes the nodes it stands for
    {"<!ENTITY e '<b>x</b> y'>", "<a>1&e;2</a>", "<a>1<b>x</b> y2</a>"},
    {"<!ENTITY e '<b t=\"&f;\">&f;</b>'><!ENTITY f 'F'>", "<a>&e;</a>", "<a><b t=\"F\">F</b></a>"},
    // a quote that an entity puts in a value of an entity's tag does not end the value
    {"<!ENTITY e \"<b t='&f;' u='&#38;#34;&f;'/>\"><!ENTITY f '&#39;&#34;'>", "<a>&e;</a>",
     "<a><b t=\"&apos;&quot;\" u=\"&quot;&apos;&quot;\"/></a>"},
    {"<!ENTITY e '<!--c--><?p d?><![CDATA[&f;<]]>'><!ENTITY f 'F'>", "<a>&e;</a>",
     "<a><!--c--><?p d?><![CDATA[&f;<]]></a>"},
    // a character reference in the value gives a character, never markup
    {"<!ENTITY e '&#38;#60;b/>'>", "<a>&e;</a>", "<a>&lt;b/&gt;</a>"},
    {"<!ENTITY e '&#60;b/>'>", "<a>&e;</a>", "<a><b/></a>"},
    // parameter entities: in values, and declarations between declarations
    {"<!ENTITY % p 'pp'><!ENTITY e 'x%p;y'>", "<a>&e;</a>", "<a>xppy</a>"},
    {"<!ENTITY % d '<!ENTITY q \"Q\">'>%d;", "<a>&q;</a>", "<a>Q</a>"},
    // the first declaration binds; the predefined entities keep their meaning
    {"<!ENTITY e 'one'><!ENTITY e 'two'><!ENTITY lt '&#38;#60;'>", "<a>&e;&lt;</a>",
     "<a>one&lt;</a>"},
    // in a tag of an entity's markup, a value's '<' begins no CDATA section
    {"<!ENTITY c 'C'><!ENTITY e \"<b t='<![CDATA[&c;'/>\">", "<a>&e;</a>",
     "<a><b t=\"&lt;![CDATA[C\"/></a>"},
    // an entity that is empty, or only white space, gives no text node
    {"<!ENTITY e ''><!ENTITY s ' '>", "<a>&e;<b/>&s;</a>", "<a><b/></a>"},
    // a reference never spans an entity's edge: a bare '&' (which the lenient parse lets
    // stand) stays a character beside the text an expansion puts next to it
    {"<!ENTITY c '&'>", "<a t='fran&c;c;ais'>fran&c;c;ais</a>",
     "<a t=\"fran&amp;c;ais\">fran&amp;c;ais</a>"},
    {"<!ENTITY e 'lt;'>", "<a t='x&&e;'>x&&e;</a>", "<a t=\"x&amp;lt;\">x&amp;lt;</a>"},
    // an external parameter entity is not read, and what follows it is not used: the
    // reference stays as written
    {"<!ENTITY % x SYSTEM 'x.dtd'>%x;<!ENTITY e 'E'>", "<a>&e;</a>", "<a>&e;</a>"},
    // ... nor what a later parameter entity's text declares
    {"<!ENTITY % x SYSTEM 'x.dtd'>%x;<!ENTITY % p '<!ENTITY e \"E\">'>%p;", "<a>&e;</a>",
     "<a>&e;</a>"},
    {"<!ENTITY % p \"<!ENTITY e 'E'>\">%undeclared;%p;", "<a>&e;</a>", "<a>&e;</a>"},
    // a CR from a character reference stays a CR in an entity's markup, in text and values,
    // and is white space between a tag's names
    {"<!ENTITY e '<b t=\"1&#13;2\">x&#13;y</b>&#13;'>", "<a>&e;</a>",
     "<a><b t=\"1&#13;2\">x&#13;y</b>&#13;</a>"},
    {"<!ENTITY e '<b&#13;t=\"x\"/>'>", "<a>&e;</a>", "<a><b t=\"x\"/></a>"},
    {"<!ENTITY e '<![CDATA[x&#13;y]]>'>", "<a>&e;</a>", "<a><![CDATA[x]]>&#13;<![CDATA[y]]></a>"},
    // ... and in the text of a parameter entity, where it is a character of the value too
    {"<!ENTITY % p '<!ENTITY e \"x&#13;y\">'>%p;", "<a>&e;</a>", "<a>x&#13;y</a>"},
    // white space from the document's character references beside an empty entity is text
    {"<!ENTITY e ''>", "<a>&#13;&e;&#32;</a>", "<a>&#13;&#32;</a>"},
    // xml:space="preserve" holds inside an entity's text
    {"<!ENTITY e '<b/> <c/>'><!ENTITY s ' '>", "<a xml:space='preserve'>&e;&s;</a>",
     "<a xml:space=\"preserve\"><b/> <c/> </a>"},
};

TEST(Entities, ExpandInTextAndAttributes) {
    for (const Expansion& expansion : kExpansions) {
        const std::string text =
            std::string("<!DOCTYPE a [") + expansion.subset + "]>\n" + expansion.element;
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS) << text << "\n" << doc.ErrorStr();
        EXPECT_EQ(PrintedRoot(doc), expansion.printed) << text;
        // The DOCTYPE stays one node with the text as written.
        ASSERT_TRUE(doc.FirstChildNode()->ToUnknown()) << text;
        EXPECT_EQ(std::string(doc.FirstChildNode()->Value()),
                  std::string("DOCTYPE a [") + expansion.subset + "]")
            << text;
    }
}

TEST(Entities, ExternalAndUndeclaredReferencesStayAsWritten) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<!DOCTYPE a [<!ENTITY x SYSTEM 'x.xml'><!ENTITY u SYSTEM 'u' NDATA n>]>"
                        "<a t='&x;&none;'>&x;&u;&none;</a>"),
              XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->GetText(), "&x;&u;&none;");
    EXPECT_STREQ(doc.RootElement()->Attribute("t"), "&x;&none;");
}

TEST(Entities, LineEndsAreReadBeforeReferencesAreReplaced) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<!DOCTYPE a [<!ENTITY e 'x&#13;y\r\nz'>]><a t='1\r&e;'>1\r\n&e;</a>"),
              XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->GetText(), "1\nx\ry\nz");
    EXPECT_STREQ(doc.RootElement()->Attribute("t"), "1\nx\ry\nz");

    // LF CR is two line ends, in the entity's value as in the text around it.
    ASSERT_EQ(doc.Parse("<!DOCTYPE a [<!ENTITY e 'x\n\ry'>]><a t='1\n\r&e;'>1\n\r&e;</a>"),
              XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->GetText(), "1\n\nx\n\ny");
    EXPECT_STREQ(doc.RootElement()->Attribute("t"), "1\n\nx\n\ny");
}

TEST(Entities, AMalformedSubsetKeepsWhatCameBeforeTheFault) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<!DOCTYPE a [<!ENTITY b 'B'><!ELEMENT a (x|y,z)><!ENTITY c 'C'>]>"
                        "<a>&b;&c;</a>"),
              XML_SUCCESS)
        << doc.ErrorStr();
    EXPECT_STREQ(doc.RootElement()->GetText(), "B&c;");
    XMLDocument strict;
    strict.SetStrict(true);
    EXPECT_EQ(strict.Parse("<!DOCTYPE a [<!ENTITY b 'B'><!ELEMENT a (x|y,z)>]><a/>"),
              XML_ERROR_DOCTYPE);
}

TEST(Entities, StayAsWrittenWithoutEntityProcessing) {
    XMLDocument doc(false);
    ASSERT_EQ(doc.Parse("<!DOCTYPE a [<!ENTITY c 'C'>]><a t='&c;'>&c;&lt;</a>"), XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->GetText(), "&c;&lt;");
    EXPECT_STREQ(doc.RootElement()->Attribute("t"), "&c;");
}

TEST(Entities, NodesFromAnEntityTakeTheReferencesLine) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<!DOCTYPE a [<!ENTITY e '<b><c/>x</b>'>]>\n<a>\n\n&e;</a>"), XML_SUCCESS);
    const XMLElement* b = doc.RootElement()->FirstChildElement("b");
    EXPECT_EQ(b->LineNumber(), 4);
    EXPECT_EQ(b->FirstChildElement("c")->LineNumber(), 4);
    EXPECT_EQ(b->LastChildNode()->LineNumber(), 4);
}

TEST(Entities, AttributeDefaultsOnlyWhenAskedFor) {
    const char* text =
        "<!DOCTYPE a [<!ENTITY c 'C'><!ATTLIST a d CDATA 'x&c;&lt;' f CDATA #FIXED 'F'"
        " r CDATA #REQUIRED i CDATA #IMPLIED><!ATTLIST a d CDATA 'second' i CDATA 'late'>]>"
        "<a f='given'><a/></a>";
    XMLDocument plain;
    ASSERT_EQ(plain.Parse(text), XML_SUCCESS);
    EXPECT_FALSE(plain.AttributeDefaults());
    EXPECT_EQ(PrintedRoot(plain), "<a f=\"given\"><a/></a>");

    XMLDocument doc;
    doc.SetAttributeDefaults(true);
    ASSERT_EQ(doc.Parse(text), XML_SUCCESS);
    EXPECT_EQ(PrintedRoot(doc), "<a f=\"given\" d=\"xC&lt;\"><a d=\"xC&lt;\" f=\"F\"/></a>");

    // Defaults reach the elements an entity's markup gives, and a default xml:space is heeded.
    const Expansion kDefaults[] = {
        {"<!ENTITY e '<b>x</b>'><!ATTLIST b d CDATA 'D'>", "<a>&e;<b d='own'/></a>",
         "<a><b d=\"D\">x</b><b d=\"own\"/></a>"},
        {"<!ATTLIST b xml:space (default|preserve) 'preserve'>", "<a><b> <c/> </b></a>",
         "<a><b xml:space=\"preserve\"> <c/> </b></a>"},
        {"<!ENTITY % p '<!ATTLIST a t CDATA \"1&#13;2\">'>%p;", "<a/>", "<a t=\"1&#13;2\"/>"},
        {"<!ENTITY % p '<!ATTLIST a t CDATA \"T\">'>%undeclared;%p;", "<a/>", "<a/>"},
        // a default knows only the entities declared before it (a parameter entity makes
        // undeclared names allowed): the others stay as written, a recursive one too
        {"<!ENTITY % p ''>%p;<!ENTITY f '[&e;]'><!ATTLIST a t CDATA 'x&e;&f;' u CDATA '&r;'>"
         "<!ENTITY e 'E'><!ENTITY r '&r;'>",
         "<a>&f;</a>", "<a t=\"x&amp;e;[&amp;e;]\" u=\"&amp;r;\">[E]</a>"},
    };
    for (const Expansion& expansion : kDefaults) {
        const std::string text =
            std::string("<!DOCTYPE a [") + expansion.subset + "]>" + expansion.element;
        XMLDocument defaulted;
        defaulted.SetAttributeDefaults(true);
        ASSERT_EQ(defaulted.Parse(text.c_str()), XML_SUCCESS) << text << defaulted.ErrorStr();
        EXPECT_EQ(PrintedRoot(defaulted), expansion.printed) << text;
    }

    // Defaults multiplied by elements are bounded like entities: 100 defaults of about 100
    // bytes make 10 KB for each element, and 1000 elements pass the limit of 8 MiB.
    auto elements = [](int count) {
        std::string text = "<!DOCTYPE a [<!ATTLIST b";
        for (int i = 0; i < 100; ++i)
            text += " a" + std::to_string(i) + " CDATA '" + std::string(100, 'v') + "'";
        text += ">]><a>";
        for (int i = 0; i < count; ++i)
            text += "<b/>";
        return text + "</a>";
    };
    XMLDocument fewer;
    fewer.SetAttributeDefaults(true);
    EXPECT_EQ(fewer.Parse(elements(500).c_str()), XML_SUCCESS) << fewer.ErrorStr();
    XMLDocument more;
    more.SetAttributeDefaults(true);
    EXPECT_EQ(more.Parse(elements(1000).c_str()), XML_ERROR_ENTITY);
    EXPECT_NE(std::string(more.ErrorStr()).find("attribute defaults pass the size limit"),
              std::string::npos);
}

struct EntityFault {
    const char* document;
    int line;
    const char* detail;
};

std::string Chain(int length) {
    std::string subset;
    for (int i = 1; i < length; ++i)
        subset += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i + 1) + ";'>";
    return subset + "<!ENTITY e" + std::to_string(length) + " 'end'>";
}

std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

std::string Laughs() {
    std::string subset = "<!ENTITY l0 'lol'>";
    for (int i = 1; i <= 9; ++i) {
        subset += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j)
            subset += "&l" + std::to_string(i - 1) + ";";
        subset += "'>";
    }
    return subset;
}

TEST(Entities, LimitsAndRecursionAreErrors) {
    const std::string cases[][3] = {
        {"<!ENTITY a '&b;'><!ENTITY b '&a;'>", "<a>\n&a;</a>", "entity 'a' refers to itself"},
        {"<!ENTITY a 'x&a;'>", "<a\n t='&a;'/>", "entity 'a' refers to itself"},
        // the value, where the fault is placed, on a line after the attribute's name
        {"<!ENTITY a 'x&a;'>", "<a t=\n'&a;'/>", "entity 'a' refers to itself"},
        {"<!ENTITY a 'x&a;'>", "<a t\n='&a;'/>", "entity 'a' refers to itself"},
        // After markup the parser reads as a declaration (to its first '>').
        {"<!ENTITY e '<!<?>&e;'>", "<a>\n&e;</a>", "entity 'e' refers to itself"},
        {"<!ENTITY % p '%p;'>\n<!ENTITY e '%p;'>", "<a/>", "parameter entity 'p' refers to itself"},
        {Chain(41), "<a>\n&e1;</a>", "nest more than 40 deep"},
        // forty levels expanded once, then reached one level deeper through another entity
        {Chain(40) + "<!ENTITY x '&e1;'>", "<a>\n&e1;&x;</a>", "nest more than 40 deep"},
        {Chain(40) + "<!ENTITY x '&e1;'>", "<a\n t='&e1;' u='&x;'/>", "nest more than 40 deep"},
        {Laughs(), "<a>\n&l9;</a>", "size limit of 8388608 bytes"},
        {Laughs(), "<a\n t='&l9;'/>", "size limit"},
        {"<!ENTITY e '<b>'>", "<a>\n&e;</a>", "not well-formed"},
        // a large parameter entity read again and again between declarations
        {"<!ENTITY % big '<!--" + std::string(1 << 16, 'x') + "-->'>\n" + Repeat("%big;", 200),
         "<a/>", "size limit"},
    };
    for (const auto& c : cases) {
        const std::string text = "<!DOCTYPE a [" + c[0] + "]>" + c[1];
        XMLDocument doc;
        EXPECT_EQ(doc.Parse(text.c_str()), XML_ERROR_ENTITY) << c[1] << "\n" << doc.ErrorStr();
        EXPECT_EQ(doc.ErrorLine(), 2) << c[1];
        EXPECT_NE(std::string(doc.ErrorStr()).find(c[2]), std::string::npos) << doc.ErrorStr();
    }
    // A strict parse counts the levels of a text it has checked before the same way.
    for (const char* body : {"<a>\n&e1;&x;</a>", "<a\n t='&e1;' u='&x;'/>"}) {
        const std::string text = "<!DOCTYPE a [" + Chain(40) + "<!ENTITY x '&e1;'>]>" + body;
        XMLDocument doc;
        doc.SetStrict(true);
        EXPECT_EQ(doc.Parse(text.c_str()), XML_ERROR_ENTITY) << body;
        EXPECT_EQ(doc.ErrorLine(), 2) << body;
        EXPECT_NE(std::string(doc.ErrorStr()).find("nest more than 40 deep"), std::string::npos)
            << doc.ErrorStr();
    }
    // Where white space is kept, the text (and its error) starts on the line before its
    // reference, at the text's first byte: the position stays on the line given.
    for (const char* body :
         {"<a xml:space='preserve'>\n&e;</a>", "<a xml:space='preserve'>\n &r;</a>"}) {
        const std::string text =
            std::string("<!DOCTYPE a [<!ENTITY e '<b>'><!ENTITY r '&r;'>]>") + body;
        XMLDocument doc;
        EXPECT_EQ(doc.Parse(text.c_str()), XML_ERROR_ENTITY) << body;
        EXPECT_EQ(doc.ErrorLine(), 1) << body;
        EXPECT_EQ(text[static_cast<size_t>(doc.ErrorOffset())], '\n') << body;
    }
    // Forty levels are allowed.
    XMLDocument doc;
    const std::string deep = "<!DOCTYPE a [" + Chain(40) + "]><a>&e1;</a>";
    ASSERT_EQ(doc.Parse(deep.c_str()), XML_SUCCESS) << doc.ErrorStr();
    EXPECT_STREQ(doc.RootElement()->GetText(), "end");
}

// What a strict parse refuses in an entity's use; the lenient parse takes each of them.
TEST(Entities, StrictRefusesWhatTheDeclarationsCannotGive) {
    const std::string standalone = "<?xml version='1.0' standalone='yes'?>\n";
    const std::string inParameter = "<!ENTITY % p \"<!ENTITY e 'E'>\">%p;";
    const std::string cases[][2] = {
        // a default's entities are declared before it, also those it refers to through others
        {"<!DOCTYPE a [<!ENTITY d '&l;'>\n<!ATTLIST a t CDATA '&d;'><!ENTITY l 'L'>]><a/>",
         "entity 'l' is not declared before the default"},
        {"<!DOCTYPE a [<!ENTITY d '&l;'><!ENTITY l SYSTEM 'l'>\n<!ATTLIST a t CDATA '&d;'>]><a/>",
         "may not refer to the external entity 'l'"},
        {"<!DOCTYPE a [<!ENTITY d '&l;'><!ENTITY l '&#60;'>\n<!ATTLIST a t CDATA '&d;'>]><a/>",
         "in the text of entity 'l': '<' in an attribute value"},
        // an entity read for one default is not read again for the next, but still nests
        {"<!DOCTYPE a [" + Chain(40) + "<!ENTITY x '&e1;'><!ATTLIST a t CDATA '&e1;'>\n" +
             "<!ATTLIST a u CDATA '&x;'>]><a/>",
         "nest more than 40 deep"},
        // a standalone document may not use what a parameter entity declares
        {standalone + "<!DOCTYPE a [" + inParameter + "]><a>&e;</a>",
         "'e' is declared only in a parameter entity"},
        {standalone + "<!DOCTYPE a [" + inParameter + "]><a t='&e;'/>",
         "'e' is declared only in a parameter entity"},
        {standalone + "<!DOCTYPE a [" + inParameter + "<!ATTLIST a t CDATA '&e;'>]><a/>",
         "'e' is declared only in a parameter entity"},
    };
    for (const auto& c : cases) {
        XMLDocument doc;
        doc.SetStrict(true);
        const XMLError code = doc.Parse(c[0].c_str());
        EXPECT_TRUE(code == XML_ERROR_ENTITY || code == XML_ERROR_PARSING_ATTRIBUTE) << c[0];
        EXPECT_EQ(doc.ErrorLine(), 2) << c[0];
        EXPECT_NE(std::string(doc.ErrorStr()).find(c[1]), std::string::npos) << doc.ErrorStr();
        XMLDocument lenient;
        EXPECT_EQ(lenient.Parse(c[0].c_str()), XML_SUCCESS) << c[0] << lenient.ErrorStr();
    }
    // Without standalone='yes', what a parameter entity declares is used; and where a parameter
    // entity makes undeclared names allowed, a default's reference to a name declared only
    // after it is not read through that later declaration.
    const std::string accepted[] = {
        "<!DOCTYPE a [" + inParameter + "]><a t='&e;'>&e;</a>",
        "<!DOCTYPE a [<!ENTITY r '&r;'>%p;<!ATTLIST b d CDATA '&l;'><!ENTITY l '&r;'>]><a>E</a>",
        // a default that no element takes is checked, not expanded
        "<!DOCTYPE a [" + Laughs() + "<!ATTLIST b d CDATA '&l9;'>]><a>E</a>",
    };
    for (const std::string& text : accepted) {
        XMLDocument doc;
        doc.SetStrict(true);
        ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS) << text << doc.ErrorStr();
        EXPECT_STREQ(doc.RootElement()->GetText(), "E");
    }
}

// Elements nest as deep through an entity as written out: at each nesting limit around the
// document's depth, the reference and its text written in its place parse alike, for text read
// with its element's start tag and for text among other content.
TEST(Entities, ElementsNestThroughAnEntityAsWrittenOut) {
    const std::string markup = "<b><c><d/></c></b>";
    for (const char* shape : {"<a><x>%s</x></a>", "<a><x>%s<y/></x></a>"}) {
        const std::string body = shape;
        const size_t at = body.find("%s");
        for (int limit = 3; limit <= 8; ++limit) {
            const std::string referred = "<!DOCTYPE a [<!ENTITY e '" + markup + "'>]>" +
                                         body.substr(0, at) + "&e;" + body.substr(at + 2);
            const std::string written = body.substr(0, at) + markup + body.substr(at + 2);
            XMLDocument viaEntity;
            viaEntity.SetNestingLimit(limit);
            XMLDocument inPlace;
            inPlace.SetNestingLimit(limit);
            EXPECT_EQ(viaEntity.Parse(referred.c_str()), inPlace.Parse(written.c_str()))
                << written << " at limit " << limit << "\n"
                << viaEntity.ErrorStr();
        }
    }
}

TEST(Entities, TheSizeLimitGrowsWithTheInput) {
    // 10^6 bytes of expansion from a 1 MiB input is within 100 times the input.
    std::string text = "<!DOCTYPE a [" + Laughs() + "]><a>&l6;</a><!--";
    text.append(size_t{1} << 20, ' ');
    text += "-->";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS) << doc.ErrorStr();
    EXPECT_EQ(std::string(doc.RootElement()->GetText()).size(), 3000000u);
}

// ---- the conformance documents' canonical forms ----------------------------------------------

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string CanonicalEscape(const char* text) {
    std::string out;
    for (; *text; ++text) {
        switch (*text) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += *text;
                break;
        }
    }
    return out;
}

// The canonical form (James Clark's, as the suite's out/ documents hold it) of a node: no
// comments, no DOCTYPE, attributes sorted, every element with an end tag.
void Canonical(const XMLNode* node, bool top, std::string* out) {
    if (const XMLElement* element = node->ToElement()) {
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute())
            attributes.emplace_back(a->Name(), a->Value());
        std::sort(attributes.begin(), attributes.end());
        *out += std::string("<") + element->Name();
        for (const auto& a : attributes)
            *out += " " + a.first + "=\"" + CanonicalEscape(a.second.c_str()) + "\"";
        *out += ">";
        for (const XMLNode* child = element->FirstChildNode(); child;
             child = child->NextSiblingNode())
            Canonical(child, false, out);
        *out += std::string("</") + element->Name() + ">";
    } else if (const XMLText* text = node->ToText()) {
        if (!top) *out += CanonicalEscape(text->Value());
    } else if (const XMLDeclaration* pi = node->ToDeclaration()) {
        const std::string value = pi->Value();
        size_t end = 0;
        while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end])))
            ++end;
        size_t data = end;
        while (data < value.size() && std::isspace(static_cast<unsigned char>(value[data])))
            ++data;
        if (value.substr(0, end) != "xml") {
            *out += "<?" + value.substr(0, end) + " " + value.substr(data) + "?>";
        }
    }
}

// The canonical form without the text between markup that is only white space: the parser
// makes no node of it.
std::string WithoutWhiteSpaceBetweenMarkup(const std::string& canonical) {
    std::string out;
    size_t i = 0;
    while (i < canonical.size()) {
        out += canonical[i];
        if (canonical[i++] != '>') continue;
        size_t j = i;
        for (;;) {
            if (canonical.compare(j, 4, "&#9;") == 0) {
                j += 4;
            } else if (canonical.compare(j, 5, "&#10;") == 0 ||
                       canonical.compare(j, 5, "&#13;") == 0) {
                j += 5;
            } else if (j < canonical.size() && canonical[j] == ' ') {
                ++j;
            } else {
                break;
            }
        }
        if (j < canonical.size() && canonical[j] == '<') i = j;
    }
    return out;
}

// Documents whose canonical form this comparison cannot reach, for reasons other than entities.
const std::map<std::string, std::string> kNotComparable = {
    {"007.xml", "white space from a character reference, which the comparison drops"},
    {"009.xml", "white space from a character reference, which the comparison drops"},
    {"067.xml", "white space from a character reference, which the comparison drops"},
    {"116.xml", "white space from a character reference, which the comparison drops"},
    {"068.xml", "white space from a character reference, which the comparison drops"},
    {"017a.xml", "a processing instruction whose data ends in white space"},
    {"044.xml", "the canonical file writes empty-element tags"},
    {"043.xml", "attribute values keep their white space (no attribute-value normalisation)"},
    {"058.xml", "attribute values keep their white space (no attribute-value normalisation)"},
    {"096.xml", "attribute values keep their white space (no attribute-value normalisation)"},
    {"104.xml", "attribute values keep their white space (no attribute-value normalisation)"},
    {"108.xml", "attribute values keep their white space (no attribute-value normalisation)"},
    {"110.xml", "attribute values keep their white space (no attribute-value normalisation)"},
    {"111.xml", "attribute values keep their white space (no attribute-value normalisation)"},
    {"069.xml", "the canonical form of a document with notations keeps a DOCTYPE"},
    {"076.xml", "the canonical form of a document with notations keeps a DOCTYPE"},
    {"090.xml", "the canonical form of a document with notations keeps a DOCTYPE"},
    {"091.xml", "the canonical form of a document with notations keeps a DOCTYPE"},
    {"049.xml", "UTF-16"},
    {"050.xml", "UTF-16"},
    {"051.xml", "UTF-16"},
};

// Every standalone valid document, its entities expanded and its attribute defaults applied,
// reads as the canonical form the suite gives for it.
TEST(Entities, ValidDocumentsReadAsTheirCanonicalForm) {
    if (std::string(QUILLON_XMLCONF_DIR).empty()) GTEST_SKIP() << "QUILLON_XMLCONF_DIR is not set";
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(QUILLON_XMLCONF_DIR) / "xmltest" / "valid" / "sa";
    int compared = 0;
    int withEntities = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path path = entry.path();
        if (path.extension() != ".xml" || kNotComparable.count(path.filename().string())) continue;
        const std::string text = ReadFile(path);
        XMLDocument doc;
        doc.SetAttributeDefaults(true);
        ASSERT_EQ(doc.Parse(text.data(), text.size()), XML_SUCCESS) << path << doc.ErrorStr();
        std::string canonical;
        for (const XMLNode* node = doc.FirstChildNode(); node; node = node->NextSiblingNode())
            Canonical(node, true, &canonical);
        const std::string expected =
            WithoutWhiteSpaceBetweenMarkup(ReadFile(folder / "out" / path.filename()));
        EXPECT_EQ(canonical, expected) << path.filename();
        ++compared;
        withEntities += text.find("<!ENTITY") != std::string::npos;
    }
    EXPECT_GT(compared, 90);
    EXPECT_GT(withEntities, 20);
}

}  // namespace
