// White space in parsed text: the three modes, and xml:space on elements.
#include <gtest/gtest.h>

#include <string>

#include "quillon.h"

using namespace quillon;

namespace {

// The element's children as text: each text child in brackets, each element as its name.
std::string Children(const XMLElement* element) {
    std::string out;
    for (const XMLNode* child = element->FirstChildNode(); child;
         child = child->NextSiblingNode()) {
        if (const XMLText* text = child->ToText()) {
            out += "[" + std::string(text->Value()) + "]";
        } else if (const XMLElement* inner = child->ToElement()) {
            out += inner->Name();
        }
    }
    return out;
}

struct SpaceCase {
    Whitespace mode;
    const char* text;
    const char* path;  // child element names from the root, separated by '/', or ""
    const char* children;
};

// White space between markup becomes text where it is content: in WHITESPACE_PRESERVE, and
// inside xml:space="preserve" (inherited, reset by xml:space="default"); there collapse mode
// does not collapse either. Top-level white space is never a node.
TEST(WhiteSpace, KeptWhereItIsContent) {
    const SpaceCase cases[] = {
        {WHITESPACE_KEEP, "<a> <b/>\n<c/> </a>", "", "bc"},
        {WHITESPACE_COLLAPSE, "<a> <b/>\n<c/> </a>", "", "bc"},
        {WHITESPACE_PRESERVE, "<a> <b/>\n<c/> </a>", "", "[ ]b[\n]c[ ]"},
        {WHITESPACE_PRESERVE, "<a>\n  </a>", "", "[\n  ]"},
        {WHITESPACE_PRESERVE, "<a> x </a>", "", "[ x ]"},
        {WHITESPACE_KEEP, "<a xml:space='preserve'> <b/> </a>", "", "[ ]b[ ]"},
        {WHITESPACE_KEEP, "<a xml:space='preserve'><b> <c/> </b></a>", "b", "[ ]c[ ]"},
        {WHITESPACE_KEEP, "<a xml:space='preserve'><b xml:space='default'> <c/> </b></a>", "b",
         "c"},
        {WHITESPACE_KEEP, "<a xml:space='preserve'><b xml:space='default'/> <c/></a>", "", "b[ ]c"},
        {WHITESPACE_KEEP, "<a xml:space='other'> <b/> </a>", "", "b"},
        {WHITESPACE_KEEP, "<a><b xml:space='preserve'> <c/> </b> <d/> </a>", "", "bd"},
        {WHITESPACE_KEEP, "<a><b xml:space='preserve'> <c/> </b> <d/> </a>", "b", "[ ]c[ ]"},
        {WHITESPACE_KEEP,
         "<a xml:space='preserve'><b xml:space='default'><c><d/> </c> </b> <e> <f/></e></a>", "e",
         "[ ]f"},
        {WHITESPACE_KEEP,
         "<a xml:space='preserve'><b xml:space='default'><c><d/> </c> </b> <e> <f/></e></a>", "b/c",
         "d"},
        {WHITESPACE_PRESERVE, "<a xml:space='default'> <b/> </a>", "", "[ ]b[ ]"},
        {WHITESPACE_COLLAPSE, "<a xml:space='preserve'>  x  y </a>", "", "[  x  y ]"},
        {WHITESPACE_COLLAPSE, "<a xml:space='preserve'><b xml:space='default'> x  y </b></a>", "b",
         "[x y]"},
        {WHITESPACE_COLLAPSE, "<a><b xml:space='preserve'> x </b> y  z </a>", "", "b[y z]"},
        // After other attributes, few and more than the tag's first ones.
        {WHITESPACE_KEEP, "<a id='1' class='c' xml:space='preserve'> <b/> </a>", "", "[ ]b[ ]"},
        {WHITESPACE_KEEP,
         "<a a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' b1='' b2='' b3='' b4='' b5=''"
         " b6='' b7='' b8='' xml:space='preserve'> <b/> </a>",
         "", "[ ]b[ ]"},
    };
    for (const SpaceCase& c : cases) {
        XMLDocument doc(true, c.mode);
        ASSERT_EQ(doc.Parse(c.text), XML_SUCCESS) << c.text;
        const XMLElement* element = doc.RootElement();
        const std::string path = c.path;
        for (size_t at = 0; !path.empty() && at != std::string::npos;) {
            const size_t slash = path.find('/', at);
            element = element->FirstChildElement(path.substr(at, slash - at).c_str());
            ASSERT_NE(element, nullptr) << c.text;
            at = slash == std::string::npos ? slash : slash + 1;
        }
        EXPECT_EQ(Children(element), c.children) << c.text << " in mode " << c.mode;
    }
}

TEST(WhiteSpace, NeverANodeAtTheTopLevelAndLinesStayRight) {
    XMLDocument doc(true, WHITESPACE_PRESERVE);
    ASSERT_EQ(doc.Parse("<?xml version='1.0'?>\n<!--c-->\n<a>\n\n  <b/></a>\n"), XML_SUCCESS);
    int nodes = 0;
    for (const XMLNode* n = doc.FirstChildNode(); n; n = n->NextSiblingNode())
        ++nodes;
    EXPECT_EQ(nodes, 3);
    const XMLNode* blank = doc.RootElement()->FirstChildNode();
    ASSERT_NE(blank->ToText(), nullptr);
    EXPECT_EQ(blank->LineNumber(), 3);
    EXPECT_EQ(doc.RootElement()->FirstChildElement("b")->LineNumber(), 5);
}

}  // namespace
