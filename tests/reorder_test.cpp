// Child reordering: element children take the list's order, other children keep their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "quillon.h"

using namespace quillon;

namespace {

using Order = std::list<const void*>;

XMLElement* Parsed(XMLDocument& doc, const char* xml) {
    EXPECT_EQ(doc.Parse(xml), XML_SUCCESS) << doc.ErrorStr();
    return doc.RootElement();
}

// The children's values in order, as "T E1 C E2".
std::string Values(const XMLNode* node) {
    std::string out;
    for (const XMLNode* c = node->FirstChildNode(); c; c = c->NextSiblingNode()) {
        if (!out.empty()) out += ' ';
        out += c->Value();
    }
    return out;
}

// The link invariants: forward and backward walks give the same nodes in opposite orders, the
// ends have no outer neighbours, and every child has node as its parent.
::testing::AssertionResult WellLinked(const XMLNode* node) {
    std::vector<const XMLNode*> forward, backward;
    for (const XMLNode* c = node->FirstChildNode(); c; c = c->NextSiblingNode()) {
        if (c->ParentNode() != node) return ::testing::AssertionFailure() << "parent";
        if (forward.size() > 100000) return ::testing::AssertionFailure() << "cycle";
        forward.push_back(c);
    }
    for (const XMLNode* c = node->LastChildNode(); c; c = c->PreviousSiblingNode()) {
        if (backward.size() > forward.size()) return ::testing::AssertionFailure() << "cycle";
        backward.push_back(c);
    }
    std::reverse(backward.begin(), backward.end());
    if (forward != backward) return ::testing::AssertionFailure() << "forward != backward";
    return ::testing::AssertionSuccess();
}

TEST(RearrangeChildren, ElementsMoveAndOtherChildrenStay) {
    XMLDocument doc;
    XMLElement* r = Parsed(doc, "<r>T<E1/><!--C--><E2/></r>");
    XMLElement* e1 = r->FirstChildElement("E1");
    XMLElement* e2 = r->FirstChildElement("E2");
    Order order = {e2, e1};
    r->RearrangeChildren(order);
    EXPECT_EQ(Values(r), "T E2 C E1");
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(WellLinked(r));
    EXPECT_EQ(r->FirstChildNode()->PreviousSiblingNode(), nullptr);
    EXPECT_EQ(r->LastChildNode(), e1);
    EXPECT_EQ(e1->NextSiblingNode(), nullptr);
}

TEST(RearrangeChildren, ElementsAtTheEnds) {
    XMLDocument doc;
    XMLElement* r = Parsed(doc, "<r><a/>t<b/>u<c/></r>");
    XMLElement* a = r->FirstChildElement("a");
    XMLElement* b = r->FirstChildElement("b");
    XMLElement* c = r->FirstChildElement("c");
    Order order = {c, a, b};
    r->RearrangeChildren(order);
    EXPECT_EQ(Values(r), "c t a u b");
    EXPECT_EQ(r->FirstChildNode(), c);
    EXPECT_EQ(r->LastChildNode(), b);
    EXPECT_TRUE(WellLinked(r));

    XMLDocument single;
    XMLElement* s = Parsed(single, "<s>x<e/>y</s>");
    Order one = {s->FirstChildElement()};
    s->RearrangeChildren(one);
    EXPECT_EQ(Values(s), "x e y");
    EXPECT_TRUE(one.empty());
    EXPECT_TRUE(WellLinked(s));
}

// Nothing to do, or a list of the wrong length: the tree and the list stay as they were.
TEST(RearrangeChildren, WrongLengthChangesNothing) {
    XMLDocument doc;
    XMLElement* r = Parsed(doc, "<r><a/>t<b/><texts>x<!--y--></texts><none/></r>");
    XMLElement* a = r->FirstChildElement("a");
    XMLElement* b = r->FirstChildElement("b");
    XMLElement* texts = r->FirstChildElement("texts");
    XMLElement* none = r->FirstChildElement("none");
    Order empty;
    r->RearrangeChildren(empty);
    const std::string before = Values(r);
    for (Order order : {Order{b}, Order{b, a, texts}, Order{b, a, texts, none, a}}) {
        const Order passed = order;
        r->RearrangeChildren(order);
        EXPECT_EQ(Values(r), before);
        EXPECT_EQ(order, passed);
    }
    for (XMLElement* leafy : {texts, none}) {  // only text and comments, and no children
        Order order = {a};
        leafy->RearrangeChildren(order);
        EXPECT_EQ(order, Order{a});
    }
    EXPECT_EQ(Values(texts), "x y");
    EXPECT_TRUE(WellLinked(r));
}

// Mended: a list of the right length that is not exactly the element children, each once,
// changes nothing and leaves the list as it was. Its entries are never dereferenced.
TEST(RearrangeChildren, ListThatIsNotTheElementChildrenChangesNothing) {
    XMLDocument doc;
    XMLElement* r = Parsed(doc, "<r>t<a><inner/></a><b/>u</r><!--x-->");
    XMLDocument other;
    XMLElement* foreign = Parsed(other, "<f/>");
    XMLElement* a = r->FirstChildElement("a");
    XMLElement* b = r->FirstChildElement("b");
    const XMLNode* text = r->FirstChildNode();
    const XMLNode* comment = doc.LastChildNode();
    XMLElement* loose = doc.NewElement("loose");
    int notANode = 0;
    const Order wrongLists[] = {
        {a, a},                                       // the same element twice
        {b, b},         {a, a->FirstChildElement()},  // a grandchild
        {b, loose},      // an element of this document that is not a child
        {foreign, a},    // an element of another document
        {text, b},       // a child that is not an element
        {comment, a},    // a node elsewhere in the document
        {a, &notANode},  // not a node at all
        {r, b},          // the node itself
    };
    for (const Order& wrong : wrongLists) {
        Order order = wrong;
        r->RearrangeChildren(order);
        EXPECT_EQ(Values(r), "t a b u");
        EXPECT_EQ(order, wrong);
        EXPECT_TRUE(WellLinked(r));
    }
    Order right = {b, a};
    r->RearrangeChildren(right);
    EXPECT_EQ(Values(r), "t b a u");
}

TEST(RearrangeChildren, DocumentKeepsItsNonElementChildren) {
    XMLDocument doc;
    XMLElement* root = Parsed(doc, "<?xml version='1.0'?><!--C--><R/>");
    Order order = {root};
    doc.RearrangeChildren(order);
    EXPECT_EQ(Values(&doc), "xml version='1.0' C R");
    EXPECT_TRUE(order.empty());
    XMLElement* second = doc.NewElement("S");
    doc.InsertFirstChild(second);
    Order swapped = {root, second};
    doc.RearrangeChildren(swapped);
    EXPECT_EQ(Values(&doc), "R xml version='1.0' C S");
    EXPECT_TRUE(WellLinked(&doc));
}

TEST(RearrangeChildren, ManyChildrenInARandomOrder) {
    XMLDocument doc;
    XMLElement* r = doc.NewElement("r");
    std::vector<XMLElement*> elements;
    for (int i = 0; i < 5000; ++i) {
        if (i % 3 == 0) r->InsertNewText("t");
        elements.push_back(r->InsertNewChildElement(std::to_string(i).c_str()));
    }
    std::mt19937 random(99);
    std::shuffle(elements.begin(), elements.end(), random);
    Order order(elements.begin(), elements.end());
    r->RearrangeChildren(order);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(WellLinked(r));
    size_t i = 0;
    int position = 0;
    for (const XMLNode* c = r->FirstChildNode(); c; c = c->NextSiblingNode(), ++position) {
        if (c->ToElement()) {
            ASSERT_EQ(c, elements[i++]);
        } else {
            // The texts stand where they stood: before every third element.
            ASSERT_EQ(position % 4, 0) << position;
        }
    }
    EXPECT_EQ(i, elements.size());
}

}  // namespace
