// Element navigation among children and siblings, and the insertion shortcuts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "probe.h"
#include "quillon.h"

using namespace quillon;

namespace {

// EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function that returns
// void. A failed parse is therefore reported with its error text, but control still goes on and
// returns whatever RootElement gives, so a test that depends on the result checks it for null
// itself.
XMLElement* Parsed(XMLDocument& doc, const char* xml) {
    EXPECT_EQ(doc.Parse(xml), XML_SUCCESS) << doc.ErrorStr();
    return doc.RootElement();
}

// Each test gets a fresh document whose root holds, in order, a text, a comment, a1, b and a2. The
// two leading non-elements and the nested "inner" element are there to be skipped by the sibling
// and child scans.
class Navigation : public ::testing::Test {
  protected:
    void SetUp() override {
        // Three elements share the name a, and just two of them are children of r. A scan that
        // descended would hit "inner" and give a different pointer from a1 or a2.
        r = Parsed(doc, "<r>text<!--c--><a id='1'/><b/><a id='2'><a id='inner'/></a></r>");
        a1 = r->FirstChildElement();
        b = a1->NextSiblingElement();
        a2 = b->NextSiblingElement();
    }
    XMLDocument doc;
    XMLElement* r = nullptr;
    XMLElement* a1 = nullptr;
    XMLElement* b = nullptr;
    XMLElement* a2 = nullptr;
};

TEST_F(Navigation, ScansPassOverOtherNodesAndNeverDescend) {
    ASSERT_TRUE(a1 && b && a2);
    EXPECT_STREQ(a1->Attribute("id"), "1");
    EXPECT_STREQ(a2->Attribute("id"), "2");
    EXPECT_EQ(r->FirstChildElement("b"), b);
    EXPECT_EQ(r->FirstChildElement("a"), a1);
    EXPECT_EQ(r->LastChildElement(), a2);
    EXPECT_EQ(r->LastChildElement("a"), a2);
    EXPECT_EQ(r->LastChildElement("b"), b);
    EXPECT_EQ(a1->NextSiblingElement("a"), a2);
    EXPECT_EQ(a2->PreviousSiblingElement("a"), a1);
    EXPECT_EQ(a2->PreviousSiblingElement(), b);
    EXPECT_EQ(a1->PreviousSiblingElement(), nullptr);  // only text and a comment before it
    EXPECT_EQ(a2->NextSiblingElement(), nullptr);
    // A sibling scan starts past the node it is called on, so b doesn't find itself although its
    // name matches.
    EXPECT_EQ(b->NextSiblingElement("b"), nullptr);
    EXPECT_EQ(r->FirstChildElement("z"), nullptr);
    EXPECT_EQ(b->FirstChildElement(), nullptr);
    EXPECT_EQ(r->FirstChildNode()->NextSiblingElement(), a1);  // from a text node
    XMLElement* inner = a2->FirstChildElement("a");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->Attribute("id"), "inner");
    // The scan stays among the children of one parent: inner has no siblings, and the search
    // doesn't climb to the level of a1 and a2.
    EXPECT_EQ(inner->NextSiblingElement("a"), nullptr);
}

// The const overloads are separate entry points, so the main lookups are repeated through const
// references and must give the very same nodes.
TEST_F(Navigation, ConstFormsFindTheSameElements) {
    const XMLNode& cr = *r;
    const XMLNode& ca1 = *a1;
    const XMLNode& ca2 = *a2;
    EXPECT_EQ(cr.FirstChildElement(), a1);
    EXPECT_EQ(cr.FirstChildElement("b"), b);
    EXPECT_EQ(cr.LastChildElement(), a2);
    EXPECT_EQ(ca1.NextSiblingElement("a"), a2);
    EXPECT_EQ(ca2.PreviousSiblingElement("a"), a1);
    EXPECT_EQ(ca1.ToElementWithName("a"), a1);
    const XMLDocument& cdoc = doc;
    EXPECT_EQ(cdoc.RootElement(), r);
}

// The names are chosen to catch partial comparison: "a" is a prefix of both "a:b" and "ab", "b" is
// a suffix of both, and "x " differs from "x" by a trailing space. A prefix such as "a:" is part
// of the name and isn't split off.
TEST(NameMatching, ExactAndCaseSensitive) {
    XMLDocument doc;
    XMLElement* r = Parsed(doc, "<r><Item/><a:b/><ab/><x/></r>");
    EXPECT_EQ(r->FirstChildElement("item"), nullptr);
    EXPECT_NE(r->FirstChildElement("Item"), nullptr);
    EXPECT_EQ(r->FirstChildElement("b"), nullptr);
    EXPECT_NE(r->FirstChildElement("a:b"), nullptr);
    EXPECT_EQ(r->FirstChildElement("a"), nullptr);
    EXPECT_EQ(r->LastChildElement("a"), nullptr);
    EXPECT_EQ(r->FirstChildElement("x "), nullptr);

    XMLElement* x = r->LastChildElement();
    // A null name matches an element of whatever name, which is what lets the scans without an
    // argument share the same test.
    EXPECT_EQ(x->ToElementWithName(nullptr), x);
    EXPECT_EQ(x->ToElementWithName("x"), x);
    EXPECT_EQ(x->ToElementWithName("X"), nullptr);
    // The same pointer as the element's own name matches too.
    EXPECT_EQ(r->FirstChildElement(x->Name()), x);

    XMLDocument textDoc;
    XMLElement* t = Parsed(textDoc, "<t>words</t>");
    // The kind of node is tested before the name: a text yields null for a null name, and also
    // when its own value equals the name asked for.
    EXPECT_EQ(t->FirstChildNode()->ToElementWithName(nullptr), nullptr);
    EXPECT_EQ(t->FirstChildNode()->ToElementWithName("words"), nullptr);
}

TEST(DocumentNavigation, RootAmongTopLevelNodes) {
    XMLDocument doc;
    XMLElement* root = Parsed(doc, "<?xml version='1.0'?><!--c--><root/><!--d-->");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "root");
    EXPECT_EQ(doc.FirstChildElement(), root);
    EXPECT_EQ(doc.LastChildElement(), root);
    EXPECT_EQ(root->NextSiblingElement(), nullptr);
    // The document is a node but not an element, so even the null name gives no match.
    EXPECT_EQ(doc.ToElementWithName(nullptr), nullptr);
    // The insert accepts a second element at the top level; code that edits a document can't rely
    // on there being just one.
    XMLNode* second = doc.InsertEndChild(doc.NewElement("second"));
    EXPECT_EQ(root->NextSiblingElement(), second);
    EXPECT_EQ(doc.LastChildElement(), second);
}

TEST(InsertionShortcuts, AppendANewNodeOfTheElementsDocument) {
    XMLDocument doc;
    XMLElement* a = Parsed(doc, "<a><b/></a>");
    char name[] = "c";
    XMLElement* c = a->InsertNewChildElement(name);
    // Changing the caller's buffer to "z" after the call must not change the element, which the
    // value "c" in the table below proves.
    name[0] = 'z';  // the name was copied
    XMLComment* comment = a->InsertNewComment("note");
    XMLText* text = a->InsertNewText("words");
    XMLDeclaration* defaultDeclaration = a->InsertNewDeclaration();
    XMLDeclaration* declaration = a->InsertNewDeclaration("pi data");
    XMLUnknown* unknown = a->InsertNewUnknown("DOCTYPE x");

    // The parsed b stays first, and the six new nodes follow in the order of the calls, since each
    // shortcut appends.
    const XMLNode* expected[] = {a->FirstChildElement("b"), c,           comment, text,
                                 defaultDeclaration,        declaration, unknown};
    const char* values[] = {
        "b",       "c",        "note", "words", "xml version=\"1.0\" encoding=\"UTF-8\"",
        "pi data", "DOCTYPE x"};
    const XMLNode* node = a->FirstChildNode();
    // ASSERT stops the test at the first wrong pointer, so the lines after it never read through a
    // null or unexpected node. After seven steps node must be null, which shows that nothing extra
    // was added.
    for (int i = 0; i < 7; ++i, node = node->NextSiblingNode()) {
        ASSERT_EQ(node, expected[i]) << i;
        EXPECT_STREQ(node->Value(), values[i]);
        EXPECT_EQ(node->ParentNode(), a);
        EXPECT_EQ(node->OwnerDocument(), &doc);
    }
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(a->LastChildNode(), unknown);
    EXPECT_FALSE(text->IsCDataSection());
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 0);

    // On an element that is itself not in the tree, the new child goes with it.
    XMLElement* loose = doc.NewElement("loose");
    // The detached count of 1 below stands for loose alone: child has a parent, so it is reached
    // through loose and isn't listed itself. Clear then has to free both.
    XMLElement* child = loose->InsertNewChildElement("child");
    EXPECT_EQ(child->ParentNode(), loose);
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 1);
    doc.Clear();
    EXPECT_EQ(DocumentProbe::LiveItems(doc), 0);
}

}  // namespace
