// Shallow and deep copies of nodes and documents, and node comparison.
#include <gtest/gtest.h>

#include <string>

#include "probe.h"
#include "quillon.h"

using namespace quillon;

namespace {

// Reports a failed parse without ending the test, since a function that returns a value cannot use
// ASSERT_EQ. The element lives as long as doc.
XMLElement* Parsed(XMLDocument& doc, const char* xml) {
    EXPECT_EQ(doc.Parse(xml), XML_SUCCESS) << doc.ErrorStr();
    return doc.RootElement();
}

// Attribute names and values of an element as "x=1 y=2".
std::string Attributes(const XMLElement* e) {
    std::string out;
    for (const XMLAttribute* a = e->AttributeList(); a; a = a->NextAttribute()) {
        if (!out.empty()) out += ' ';
        // The value is taken as read, decoded and not escaped again, so j='&amp;lt;' in the source
        // appears as "j=&lt;".
        out += std::string(a->Name()) + "=" + a->Value();
    }
    return out;
}

// Whether two subtrees have the same shape, kinds, values, attributes and CDATA flags, and
// every node of the copy belongs to copyOwner. Walks without recursion, for deep trees.
::testing::AssertionResult SameTree(const XMLNode* source, const XMLNode* copy,
                                    const XMLDocument* copyOwner) {
    // The two pointers move in step, each time to the same relative place in both trees, so
    // comparing the pair at every stop covers the whole shape.
    const XMLNode* s = source;
    const XMLNode* c = copy;
    for (;;) {
        if (c->OwnerDocument() != copyOwner) return ::testing::AssertionFailure() << "owner";
        // ShallowEqual is false for documents, even for one compared with itself, so a pair of
        // documents at the top is judged by its children alone.
        if (!s->ToDocument()) {
            if (!s->ShallowEqual(c)) {
                return ::testing::AssertionFailure() << "node " << s->Value();
            }
            // ShallowEqual ignores attribute names, so names and values are compared here. It has
            // already confirmed the kind, which is why c->ToElement() cannot be null; the same
            // holds for ToText below.
            if (s->ToElement() && Attributes(s->ToElement()) != Attributes(c->ToElement())) {
                return ::testing::AssertionFailure() << "attributes of " << s->Value();
            }
            if (s->ToText() && s->ToText()->IsCDataSection() != c->ToText()->IsCDataSection()) {
                return ::testing::AssertionFailure() << "CDATA flag of " << s->Value();
            }
        }
        // A node with children must be matched by one with children. Then both sides go down to
        // their first child and the comparison starts again there.
        if (s->FirstChildNode() || c->FirstChildNode()) {
            if (!s->FirstChildNode() || !c->FirstChildNode()) {
                return ::testing::AssertionFailure() << "children of " << s->Value();
            }
            s = s->FirstChildNode();
            c = c->FirstChildNode();
            continue;
        }
        for (;;) {
            // Tested before the siblings are looked at, so what follows the starting node is not
            // compared. A copy without siblings can therefore equal a source that has some.
            if (s == source) return ::testing::AssertionSuccess();
            // The ! turns each pointer into a bool, so the test is true when just one side has a
            // further sibling, that is, when one list of children is longer.
            if (!s->NextSiblingNode() != !c->NextSiblingNode()) {
                return ::testing::AssertionFailure() << "siblings of " << s->Value();
            }
            if (s->NextSiblingNode()) break;
            // Both lists of children are finished, so both sides climb one level. The climb ends
            // at source, before it could leave the subtree.
            s = s->ParentNode();
            c = c->ParentNode();
        }
        s = s->NextSiblingNode();
        c = c->NextSiblingNode();
    }
}

// ---- comparison ------------------------------------------------------------------------------

TEST(ShallowEqual, ElementsCompareNameAndAttributeValuesOnly) {
    // Attribute values are compared in list order. x="1" y="2" equals p="1" q="2", since both read
    // 1, 2; swapping the two attributes gives 2, 1 and no longer matches. A value more or less on
    // either side also makes them differ.
    struct {
        const char* left;
        const char* right;
        bool equal;
    } const rows[] = {
        {R"(<a x="1" y="2"/>)", R"(<a p="1" q="2"/>)", true},  // names of attributes ignored
        {R"(<a x="1"/>)", R"(<a x="1" y="2"/>)", false},
        {R"(<a x="1" y="2"/>)", R"(<a x="1"/>)", false},
        {R"(<a x="1" y="2"/>)", R"(<a y="2" x="1"/>)", false},
        {"<a>1</a>", "<a>2</a>", true},  // children ignored
        {"<a/>", "<b/>", false},
        {"<a/>", "<A/>", false},
        {R"(<a x="&lt;"/>)", R"(<a x="&#60;"/>)", true},  // decoded values compared
    };
    for (const auto& row : rows) {
        // Each side gets a document of its own, so the comparison also works across documents.
        XMLDocument left, right;
        EXPECT_EQ(Parsed(left, row.left)->ShallowEqual(Parsed(right, row.right)), row.equal)
            << row.left << " vs " << row.right;
    }
}

TEST(ShallowEqual, OtherKindsCompareKindAndValue) {
    XMLDocument doc;
    // The first five children all have the value "t", so nothing but their kind can tell them
    // apart. An element and a text "u" follow.
    XMLElement* r = Parsed(doc, "<r><![CDATA[t]]>t<!--t--><?t?><!t><e/>u</r>");
    const XMLNode* cdata = r->FirstChildNode();
    const XMLNode* text = cdata->NextSiblingNode();
    const XMLNode* comment = text->NextSiblingNode();
    const XMLNode* declaration = comment->NextSiblingNode();
    const XMLNode* unknown = declaration->NextSiblingNode();
    // Two steps, to pass over <e/> and reach the text "u".
    const XMLNode* other = unknown->NextSiblingNode()->NextSiblingNode();
    // Confirms that the walk ended on the intended nodes before anything is compared.
    ASSERT_TRUE(unknown->ToUnknown() && other->ToText());
    EXPECT_TRUE(cdata->ShallowEqual(text));  // the CDATA flag is not compared
    EXPECT_TRUE(text->ShallowEqual(cdata));
    EXPECT_FALSE(text->ShallowEqual(other));
    // The CDATA node is left out: it equals the plain text, which would break the rule below that
    // a node equals just itself.
    const XMLNode* kinds[] = {text, comment, declaration, unknown};
    for (const XMLNode* a : kinds) {
        for (const XMLNode* b : kinds) {
            // Of the 16 pairs, the four that compare a node with itself are equal.
            EXPECT_EQ(a->ShallowEqual(b), a == b) << a->Value();
        }
        EXPECT_FALSE(a->ShallowEqual(r));
        EXPECT_FALSE(a->ShallowEqual(&doc));
        EXPECT_FALSE(a->ShallowEqual(nullptr));
    }
    EXPECT_TRUE(r->ShallowEqual(r));
    EXPECT_FALSE(r->ShallowEqual(nullptr));
    // This is why SameTree does not call ShallowEqual on a document.
    EXPECT_FALSE(doc.ShallowEqual(&doc));
}

// ---- shallow copies --------------------------------------------------------------------------

TEST(ShallowClone, EachKindCopiesItselfWithoutChildren) {
    XMLDocument source, target;
    XMLElement* r = Parsed(source, "<r k='v' j='&amp;lt;'><![CDATA[c]]>t<!--m--><?p?><!u></r>");
    // Gives the source some caller data, so that the null expected on its copy shows that the data
    // is not carried over.
    r->SetCallerData(r);
    // Visits r, then its first child, and from there the siblings: six nodes, one element and its
    // five children.
    for (const XMLNode* node = r; node;
         node = node == r ? r->FirstChildNode() : node->NextSiblingNode()) {
        // With a null document the copy is made in the source's own. The cast is needed because a
        // braced list must have a single type, and nullptr has another than &target.
        for (XMLDocument* into : {&target, static_cast<XMLDocument*>(nullptr)}) {
            XMLNode* copy = node->ShallowClone(into);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->OwnerDocument(), into ? into : &source);
            EXPECT_TRUE(node->ShallowEqual(copy)) << node->Value();
            EXPECT_NE(copy->Value(), node->Value());  // a copy, not shared
            EXPECT_EQ(copy->ParentNode(), nullptr);
            EXPECT_FALSE(copy->HasChildren());
            EXPECT_EQ(copy->LineNumber(), 0);
            EXPECT_EQ(copy->CallerData(), nullptr);
            if (node->ToText()) {
                EXPECT_EQ(copy->ToText()->IsCDataSection(), node->ToText()->IsCDataSection());
            }
        }
    }
    // The source text &amp;lt; was decoded once, to &lt;, when it was parsed. Decoding it again
    // while copying would give "<".
    XMLElement* copy = r->ShallowClone(&target)->ToElement();
    // Values are copied as read (decoded) and never decoded again.
    EXPECT_EQ(Attributes(copy), "k=v j=&lt;");
    // A thousand attributes check that a long list is copied completely and in order, as "a0=0
    // a1=1" and so on to "a999=999".
    XMLElement* many = source.NewElement("many");
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "a" + std::to_string(i);
        many->SetAttribute(name.c_str(), i);
        expected += (i ? " " : "") + name + "=" + std::to_string(i);
    }
    EXPECT_EQ(Attributes(many->ShallowClone(&target)->ToElement()), expected);
    // A document cannot be cloned as a node; DeepCopy is the way to copy one.
    EXPECT_EQ(source.ShallowClone(&target), nullptr);
    EXPECT_EQ(source.DeepClone(&target), nullptr);
    // Every copy is listed as detached in its document and freed with it.
    EXPECT_EQ(DocumentProbe::DetachedCount(target), 8);
    target.Clear();
    EXPECT_EQ(DocumentProbe::LiveItems(target), 0);
}

// ---- deep copies -----------------------------------------------------------------------------

const char kSample[] =
    "<?xml version='1.0'?><!--top--><root a='1' b='&amp;amp;'>lead<x>"
    "<![CDATA[raw <data>]]><y z='0'/>&lt;tail&gt;</x><!--c--><w/><?pi?></root><!--end-->";

TEST(DeepClone, CopiesASubtreeIntoAnotherDocument) {
    // On the heap, so that it can be destroyed in the middle of the test while the copy lives on.
    auto* source = new XMLDocument;
    XMLElement* root = Parsed(*source, kSample);
    XMLDocument target;
    XMLNode* copy = root->DeepClone(&target);
    ASSERT_NE(copy, nullptr);
    // Has to run before the source is deleted, as it reads both trees.
    EXPECT_TRUE(SameTree(root, copy, &target));
    EXPECT_EQ(copy->ParentNode(), nullptr);
    EXPECT_EQ(target.FirstChildNode(), nullptr);  // not in the tree until inserted
    EXPECT_EQ(DocumentProbe::DetachedCount(target), 1);

    // The copy shares nothing with its source.
    const std::string rawBefore = copy->FirstChildElement("x")->FirstChildNode()->Value();
    // From here on root points to freed memory. The checks below read just the copy, which must
    // hold its own texts.
    delete source;
    EXPECT_EQ(rawBefore, "raw <data>");
    EXPECT_STREQ(copy->FirstChildElement("x")->FirstChildNode()->Value(), "raw <data>");
    EXPECT_TRUE(copy->FirstChildElement("x")->FirstChildNode()->ToText()->IsCDataSection());
    // In the source b is &amp;amp;, which is read as &amp; and copied in that form.
    EXPECT_EQ(Attributes(copy->ToElement()), "a=1 b=&amp;");
    EXPECT_STREQ(copy->FirstChildElement("x")->LastChildNode()->Value(), "<tail>");

    // Inserting moves the copy from the detached list into the tree, and the tree then owns it.
    target.InsertEndChild(copy);
    EXPECT_EQ(target.RootElement(), copy);
    EXPECT_EQ(DocumentProbe::DetachedCount(target), 0);
}

TEST(DeepClone, WithoutADocumentCopiesWithinTheSource) {
    XMLDocument doc;
    XMLElement* root = Parsed(doc, kSample);
    XMLElement* x = root->FirstChildElement("x");
    // The baseline for the check at the end: the copy adds items to this same document, and
    // deleting it must take them all away again.
    const int liveBefore = DocumentProbe::LiveItems(doc);
    XMLNode* copy = x->DeepClone(nullptr);
    EXPECT_TRUE(SameTree(x, copy, &doc));
    root->InsertAfterChild(x, copy);
    EXPECT_EQ(x->NextSiblingNode(), copy);
    // By now x has the copy as its next sibling. The comparison still succeeds because SameTree
    // stops at its starting node.
    EXPECT_TRUE(SameTree(x, x->NextSiblingElement("x"), &doc));
    root->DeleteChild(copy);
    EXPECT_EQ(DocumentProbe::LiveItems(doc), liveBefore);
}

TEST(DeepCopy, ReplacesTheTargetsContent) {
    XMLDocument source;
    Parsed(source, kSample);
    XMLDocument target;
    // Leaves an error in target. With the element, the detached node and the byte order mark added
    // below, it has something of each kind before the copy.
    EXPECT_NE(target.Parse("<broken"), XML_SUCCESS);
    // InsertEndChild returns the inserted node, so the child can be added in the same expression.
    target.InsertEndChild(target.NewElement("old"))->ToElement()->InsertNewChildElement("stuff");
    target.NewElement("never-inserted");
    target.SetByteOrderMark(true);

    // Clears the error, the old tree and the detached node, and keeps the target's byte order mark
    // setting, which source does not have.
    source.DeepCopy(&target);
    EXPECT_TRUE(SameTree(&source, &target, &target));
    EXPECT_FALSE(target.HasError());
    EXPECT_TRUE(target.ByteOrderMark());
    EXPECT_EQ(DocumentProbe::DetachedCount(target), 0);
    // Equal counts show that nothing of the former content is still held.
    EXPECT_EQ(DocumentProbe::LiveItems(target), DocumentProbe::LiveItems(source));
    EXPECT_STREQ(target.FirstChildNode()->Value(), "xml version='1.0'");
    EXPECT_STREQ(target.LastChildNode()->Value(), "end");

    const int liveBefore = DocumentProbe::LiveItems(source);
    source.DeepCopy(&source);  // onto itself: nothing happens
    EXPECT_EQ(DocumentProbe::LiveItems(source), liveBefore);
    EXPECT_TRUE(SameTree(&source, &target, &target));

    XMLDocument empty;
    // Copying an empty document empties the target.
    empty.DeepCopy(&target);
    EXPECT_EQ(target.FirstChildNode(), nullptr);
    EXPECT_EQ(DocumentProbe::LiveItems(target), 0);
}

// A tree built through the API has no depth limit; copying it must not recurse.
TEST(DeepCopies, OfAMillionDeepChain) {
    // Counts the elements including top, so the loop below, which starts at 1, adds 999,999.
    constexpr int kDepth = 1000000;
    XMLDocument source;
    XMLElement* top = source.NewElement("n");
    source.InsertEndChild(top);
    top->SetAttribute("depth", 0);
    XMLElement* bottom = top;
    for (int i = 1; i < kDepth; ++i) {
        bottom = bottom->InsertNewChildElement("n");
    }
    bottom->SetText("bottom");
    // With the attribute on top, both ends of the chain carry one, so an attribute lost at either
    // end would show.
    bottom->SetAttribute("depth", kDepth - 1);

    // Counts the steps down through first child elements, in a loop because of the depth. From top
    // it gives kDepth - 1, and from a document kDepth, since the first step leads to top. The text
    // at the bottom is no element and adds nothing.
    auto depthOf = [](const XMLNode* node) {
        int depth = 0;
        for (; node->FirstChildElement(); node = node->FirstChildElement()) {
            ++depth;
        }
        return depth;
    };
    {
        // The inner scope ends before the second copy is made, so no more than two of these trees
        // exist at a time. It also destroys a million-deep tree that was never inserted.
        XMLDocument target;
        XMLNode* copy = top->DeepClone(&target);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(depthOf(copy), kDepth - 1);
        EXPECT_TRUE(SameTree(top, copy, &target));
    }
    XMLDocument target;
    source.DeepCopy(&target);
    EXPECT_EQ(depthOf(&target), kDepth);
    EXPECT_TRUE(SameTree(&source, &target, &target));
}

}  // namespace
