// The node tree: factories, the three inserts, moves, deletion, pools and the detached list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "probe.h"
#include "quillon.h"

using namespace quillon;

namespace {

// Checks the link invariants of every node below root; returns the number of nodes checked.
int CheckLinks(const XMLNode* root) {
    // The count includes root itself, so an empty document gives 1.
    int nodes = 0;
    // An explicit stack takes the place of recursion, so the depth of the tree doesn't limit the
    // check. Children are pushed as they are visited and popped last first, which doesn't matter
    // because each node is checked on its own.
    std::vector<const XMLNode*> pending{root};
    while (!pending.empty()) {
        const XMLNode* node = pending.back();
        pending.pop_back();
        ++nodes;
        // Either both ends of the child list are set or neither is; a single null end means that
        // an insert or unlink updated just one of them.
        EXPECT_EQ(node->FirstChildNode() == nullptr, node->LastChildNode() == nullptr);
        const XMLNode* previous = nullptr;
        for (const XMLNode* c = node->FirstChildNode(); c; c = c->NextSiblingNode()) {
            EXPECT_EQ(c->ParentNode(), node);
            // The backward link is compared with the node reached just before by the forward
            // links, so the two directions have to describe the same order. For the first child
            // the expected value is null.
            EXPECT_EQ(c->PreviousSiblingNode(), previous);
            EXPECT_EQ(c->OwnerDocument(), root->OwnerDocument());
            previous = c;
            pending.push_back(c);
        }
        // After the loop, previous is the last node reached going forward, or null when there are
        // no children; the stored last child must be the same.
        EXPECT_EQ(node->LastChildNode(), previous);
    }
    return nodes;
}

// Joins the values of the direct children, so the order of elements named a, b and c can be read
// as one string such as "bca".
std::string Names(const XMLNode* parent) {
    std::string names;
    for (const XMLNode* c = parent->FirstChildNode(); c; c = c->NextSiblingNode()) {
        names += c->Value();
    }
    return names;
}

// The shared start is a root r with children a, b and c. TearDown walks the whole document after
// every test of the fixture, so an edit that gives the right order but leaves a wrong back link or
// parent still fails.
class ThreeChildren : public ::testing::Test {
  protected:
    void SetUp() override {
        root = doc.NewElement("r");
        doc.InsertEndChild(root);
        a = root->InsertEndChild(doc.NewElement("a"));
        b = root->InsertEndChild(doc.NewElement("b"));
        c = root->InsertEndChild(doc.NewElement("c"));
    }
    void TearDown() override { CheckLinks(&doc); }

    XMLDocument doc;
    XMLNode* root = nullptr;
    XMLNode* a = nullptr;
    XMLNode* b = nullptr;
    XMLNode* c = nullptr;
};

TEST_F(ThreeChildren, InsertEndChildMovesTheFirstToTheEnd) {
    // Inserting a node that already has a place moves it: a is unlinked from the front first, so
    // it appears once in the result, and the call returns the node.
    EXPECT_EQ(root->InsertEndChild(a), a);
    EXPECT_EQ(Names(root), "bca");
}

TEST_F(ThreeChildren, InsertFirstChildMovesTheLastToTheFront) {
    EXPECT_EQ(root->InsertFirstChild(c), c);
    EXPECT_EQ(Names(root), "cab");
}

TEST_F(ThreeChildren, InsertAfterChild) {
    // The first three calls ask for a place the node already has, the last of them with the node
    // as its own anchor. Each returns the node and leaves the order at abc; unlinking before
    // looking at the anchor would lose the position.
    EXPECT_EQ(root->InsertAfterChild(a, b), b) << "already directly after";
    EXPECT_EQ(root->InsertAfterChild(b, c), c) << "already after, and the last child";
    EXPECT_EQ(root->InsertAfterChild(a, a), a);
    EXPECT_EQ(Names(root), "abc");
    EXPECT_EQ(root->InsertAfterChild(a, c), c);
    EXPECT_EQ(Names(root), "acb");
    XMLNode* d = doc.NewElement("d");
    EXPECT_EQ(root->InsertAfterChild(b, d), d) << "after the last child appends";
    EXPECT_EQ(Names(root), "acbd");
    // The anchor must be a child of the node the call is made on. Here it is the parent of root,
    // so the insert gives null and the children stay as they were.
    EXPECT_EQ(root->InsertAfterChild(&doc, doc.NewElement("x")), nullptr) << "not a child";
    EXPECT_EQ(Names(root), "acbd");
}

TEST_F(ThreeChildren, MoveBetweenParents) {
    XMLNode* other = doc.InsertEndChild(doc.NewElement("o"));
    other->InsertEndChild(b);
    EXPECT_EQ(Names(root), "ac");
    EXPECT_EQ(Names(other), "b");
    // An item counts as untracked while its node has not been put in a tree. A move between
    // parents has to end with the node tracked, so none may be left.
    EXPECT_EQ(DocumentProbe::Elements(doc).untracked, 0);
}

TEST_F(ThreeChildren, DeleteChildOfTheMiddle) {
    root->DeleteChild(b);
    EXPECT_EQ(Names(root), "ac");
    EXPECT_EQ(a->NextSiblingNode(), c);
    EXPECT_EQ(c->PreviousSiblingNode(), a);
}

// DeleteNode takes a node in the tree, which must be unlinked from its parent, and one that was
// never inserted, which must leave the detached list. Null is accepted and changes nothing.
TEST_F(ThreeChildren, DeleteNodeWherever) {
    doc.DeleteNode(a);
    EXPECT_EQ(Names(root), "bc");
    XMLNode* loose = doc.NewElement("loose");
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 1);
    doc.DeleteNode(loose);
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 0);
    EXPECT_EQ(DocumentProbe::Elements(doc).untracked, 0);
    doc.DeleteNode(nullptr);
}

TEST_F(ThreeChildren, DeleteChildren) {
    root->DeleteChildren();
    EXPECT_FALSE(root->HasChildren());
    // The one live element is root: DeleteChildren frees what is below a node and keeps the node.
    EXPECT_EQ(DocumentProbe::Elements(doc).live, 1);
}

// With no children yet, the new node has to become both the first and the last child.
TEST(NodeTree, InsertFirstChildIntoAnEmptyNode) {
    XMLDocument doc;
    XMLNode* root = doc.InsertEndChild(doc.NewElement("r"));
    XMLNode* a = root->InsertFirstChild(doc.NewElement("a"));
    EXPECT_EQ(root->FirstChildNode(), a);
    EXPECT_EQ(root->LastChildNode(), a);
    EXPECT_EQ(a->PreviousSiblingNode(), nullptr);
    EXPECT_EQ(a->NextSiblingNode(), nullptr);
}

// Each document allocates its nodes from its own pools, so linking a node of another document
// would leave its owner and its parent at odds. The refusal has no side effect: stranger has no
// parent and is still counted as detached in its own document.
TEST(NodeTree, NodesOfAnotherDocumentAreRefused) {
    XMLDocument one, two;
    XMLNode* root = one.InsertEndChild(one.NewElement("r"));
    XMLNode* stranger = two.NewElement("s");
    EXPECT_EQ(root->InsertEndChild(stranger), nullptr);
    EXPECT_EQ(root->InsertFirstChild(stranger), nullptr);
    EXPECT_EQ(one.InsertEndChild(stranger), nullptr);
    EXPECT_FALSE(root->HasChildren());
    EXPECT_EQ(stranger->ParentNode(), nullptr);
    EXPECT_EQ(DocumentProbe::DetachedCount(two), 1);
}

// A node inserted under itself or under one of its descendants would leave the tree as a
// loop: every insert refuses it, in a tree or in a subtree that was never inserted.
TEST(NodeTree, InsertingANodeIntoItsOwnSubtreeIsRefused) {
    using Insert = XMLNode* (*)(XMLNode * parent, XMLNode * node);
    // The four ways to insert are brought to one signature so that the same checks run over each.
    // InsertAfterChild appears twice because an anchor in the middle and an anchor at the end take
    // different links.
    const struct {
        const char* what;
        Insert insert;
    } inserts[] = {
        {"InsertEndChild", [](XMLNode* p, XMLNode* n) { return p->InsertEndChild(n); }},
        {"InsertFirstChild", [](XMLNode* p, XMLNode* n) { return p->InsertFirstChild(n); }},
        {"InsertAfterChild (first child)",
         [](XMLNode* p, XMLNode* n) {
             return p->HasChildren() ? p->InsertAfterChild(p->FirstChildNode(), n) : nullptr;
         }},
        {"InsertAfterChild (last child)",
         [](XMLNode* p, XMLNode* n) {
             return p->HasChildren() ? p->InsertAfterChild(p->LastChildNode(), n) : nullptr;
         }},
    };
    for (const auto& insert : inserts) {
        for (bool inTree : {true, false}) {
            XMLDocument doc;
            XMLElement* top = doc.NewElement("top");
            if (inTree) doc.InsertEndChild(top);
            XMLElement* middle = top->InsertNewChildElement("middle");
            top->InsertNewChildElement("sibling");
            XMLElement* leaf = middle->InsertNewChildElement("leaf");
            // Gives leaf a child, which the InsertAfterChild variants need as an anchor when leaf
            // is the parent.
            leaf->InsertNewText("t");
            const std::string before = Names(top) + "/" + Names(middle);
            const struct {
                XMLNode* parent;
                XMLNode* node;
            } refused[] = {{top, top}, {middle, top}, {leaf, top}, {leaf, middle}, {leaf, leaf}};
            // The pairs cover a node under itself and under a child or grandchild. With {leaf,
            // top}, for example, the chain would run top, middle, leaf and back to top, and a walk
            // up to the document would never end.
            for (const auto& r : refused) {
                EXPECT_EQ(insert.insert(r.parent, r.node), nullptr)
                    << insert.what << ": " << r.node->Value() << " under " << r.parent->Value();
            }
            EXPECT_EQ(Names(top) + "/" + Names(middle), before) << insert.what;
            EXPECT_EQ(top->ParentNode(), inTree ? &doc : nullptr);
            // In the tree the six nodes are the document, top, middle, sibling, leaf and the text.
            // Otherwise the document has nothing below it and counts 1, while the walk from top
            // finds five in both cases.
            EXPECT_EQ(CheckLinks(&doc), inTree ? 6 : 1) << insert.what;
            EXPECT_EQ(CheckLinks(top), 5) << insert.what;
            // A descendant may still move up, and a node without children go anywhere.
            XMLElement* childless = top->LastChildElement("sibling");
            // The refusal must not be too broad: sibling isn't an ancestor of leaf, so it may go
            // under it. Then leaf, carrying both its children, moves up to top, and the count
            // stays at five.
            EXPECT_EQ(insert.insert(leaf, childless), childless) << insert.what;
            EXPECT_EQ(top->InsertEndChild(leaf), leaf) << insert.what;
            EXPECT_EQ(CheckLinks(top), 5) << insert.what;
        }
    }
}

// Factories copy the strings they are given, and each new node is listed as detached until it is
// inserted or deleted.
TEST(NodeTree, FactoriesMakeDetachedOwnedCopies) {
    XMLDocument doc;
    char name[] = "e";
    XMLElement* e = doc.NewElement(name);
    name[0] = 'x';
    EXPECT_STREQ(e->Value(), "e");
    EXPECT_EQ(e->ParentNode(), nullptr);
    EXPECT_EQ(e->LineNumber(), 0);
    EXPECT_EQ(e->ClosingKind(), TAG_OPEN);
    EXPECT_EQ(e->CallerData(), nullptr);
    EXPECT_STREQ(doc.NewDeclaration(nullptr)->Value(), "xml version=\"1.0\" encoding=\"UTF-8\"");
    EXPECT_FALSE(doc.NewText("t")->IsCDataSection());
    EXPECT_STREQ(doc.NewComment("c")->Value(), "c");
    EXPECT_STREQ(doc.NewUnknown("u")->Value(), "u");
    // The five are the element, declaration, text, comment and unknown. Of these the declaration,
    // comment and unknown share one pool, hence the 3 below.
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 5);
    EXPECT_EQ(DocumentProbe::Misc(doc).untracked, 3);
}

TEST(NodeTree, ValuesBorrowedOrCopied) {
    XMLDocument doc;
    EXPECT_EQ(doc.Value(), nullptr);
    XMLText* text = doc.NewText("a");
    static const char kBorrowed[] = "borrowed";
    // With true the node stores the pointer itself, so the caller must keep the characters alive
    // and unchanged as long as the node uses them; a static array meets that. With false the node
    // makes its own copy, so the address differs and the text is equal.
    text->SetValue(kBorrowed, true);
    EXPECT_EQ(text->Value(), kBorrowed);
    text->SetValue(kBorrowed, false);
    EXPECT_NE(text->Value(), kBorrowed);
    EXPECT_STREQ(text->Value(), kBorrowed);
    // Setting a value to (a part of) itself keeps it readable.
    text->SetValue(text->Value() + 3);
    EXPECT_STREQ(text->Value(), "rowed");
}

TEST(NodeTree, ClearAndDestructionFreeNodesNeverInserted) {
    XMLDocument doc;
    // The text hangs below a detached element, so it isn't in the detached list itself and is
    // freed through its parent. The three live items are the element, this text and the comment.
    doc.NewElement("e")->InsertEndChild(doc.NewText("inner"));
    doc.NewComment("c");
    EXPECT_EQ(DocumentProbe::LiveItems(doc), 3);
    doc.Clear();
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 0);
    EXPECT_EQ(DocumentProbe::LiveItems(doc), 0);
    EXPECT_EQ(DocumentProbe::Elements(doc).untracked, 0);
    doc.NewElement("again");  // freed by the destructor; the leak checkers would tell
}

TEST(NodeTree, ClearKeepsTheSettings) {
    XMLDocument doc(false, WHITESPACE_COLLAPSE);
    ASSERT_EQ(doc.Parse("\xEF\xBB\xBF<a/>"), XML_SUCCESS);
    // The failed parse leaves an error behind, so the checks after Clear show that content and
    // error are reset while the constructor's settings stay.
    doc.Parse("<a");
    doc.Clear();
    EXPECT_FALSE(doc.HasError());
    EXPECT_FALSE(doc.HasChildren());
    EXPECT_FALSE(doc.DecodesEntities());
    EXPECT_EQ(doc.WhitespaceSetting(), WHITESPACE_COLLAPSE);
    // The mark is set by the caller this time, and Clear treats it as a setting too.
    doc.SetByteOrderMark(true);
    doc.Clear();
    EXPECT_TRUE(doc.ByteOrderMark());
}

// Each kind of item lives in its own pool, so the counts are taken per pool before the deletion.
// The subtree of e gives back two elements (e, c), three attributes (a, b, x), two texts (t and
// the CDATA section) and one comment.
TEST(NodeTree, DeletingASubtreeReturnsEveryItem) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r><keep/><e a='1' b='2'><c x='3'/>t<!--k--><![CDATA[d]]></e></r>"),
              XML_SUCCESS);
    const int elements = DocumentProbe::Elements(doc).live;
    const int attributes = DocumentProbe::Attributes(doc).live;
    const int texts = DocumentProbe::Texts(doc).live;
    const int misc = DocumentProbe::Misc(doc).live;
    XMLNode* root = doc.FirstChildNode();
    root->DeleteChild(root->LastChildNode());
    EXPECT_EQ(DocumentProbe::Elements(doc).live, elements - 2);
    EXPECT_EQ(DocumentProbe::Attributes(doc).live, attributes - 3);
    EXPECT_EQ(DocumentProbe::Texts(doc).live, texts - 2);
    EXPECT_EQ(DocumentProbe::Misc(doc).live, misc - 1);
    // What remains is the document, r and keep.
    EXPECT_EQ(CheckLinks(&doc), 3);
}

TEST(NodeTree, PoolBlocksAndReuse) {
    XMLDocument doc;
    const int perBlock = DocumentProbe::Elements(doc).itemsPerBlock;
    EXPECT_GE(perBlock, 30);
    std::vector<XMLElement*> made;
    // Fills the first block exactly; one more allocation has to open the second.
    for (int i = 0; i < perBlock; ++i)
        made.push_back(doc.NewElement("e"));
    EXPECT_EQ(DocumentProbe::Elements(doc).blocks, 1);
    made.push_back(doc.NewElement("e"));
    EXPECT_EQ(DocumentProbe::Elements(doc).blocks, 2);
    // This item lies in the first block while the second still has unused places. Freed items are
    // reused before new places are carved, so the block count stays at 2.
    XMLElement* freed = made[5];
    doc.DeleteNode(freed);
    EXPECT_EQ(doc.NewElement("again"), freed) << "the item freed last is handed out next";
    EXPECT_EQ(DocumentProbe::Elements(doc).blocks, 2);
}

// The counters after each step of a run of allocations and frees: the peak must remember a
// high point that frees have since lowered, and Reset must forget everything.
TEST(NodeTree, PoolCountersFollowAllocationsAndFrees) {
    MemPoolT<40> pool;
    std::vector<void*> items;
    struct Step {
        int allocate;  // items to allocate (negative: free that many, last first)
        int live, total, peak;
    };
    // Total never goes down, and the peak rises only when live passes it. After the third step
    // live is 2 and the peak is still 3; the fourth brings live to 4 and the peak with it; the
    // last takes live from 0 to 5 and total from 6 to 11.
    const Step steps[] = {
        {3, 3, 3, 3}, {-2, 1, 3, 3}, {1, 2, 4, 3}, {2, 4, 6, 4}, {-4, 0, 6, 4}, {5, 5, 11, 5},
    };
    for (const Step& step : steps) {
        // The two ways to allocate are mixed, since both must count alike.
        for (int i = 0; i < step.allocate; ++i)
            items.push_back(i % 2 ? pool.Alloc() : pool.AllocTracked());
        for (int i = 0; i < -step.allocate; ++i) {
            pool.Free(items.back());
            items.pop_back();
        }
        EXPECT_EQ(pool.LiveItems(), step.live) << "after " << step.allocate;
        EXPECT_EQ(pool.TotalAllocations(), step.total) << "after " << step.allocate;
        EXPECT_EQ(pool.PeakLiveItems(), step.peak) << "after " << step.allocate;
    }
    // Freeing null must not lower the live count.
    pool.Free(nullptr);
    EXPECT_EQ(pool.LiveItems(), 5);
    pool.Reset();
    EXPECT_EQ(pool.LiveItems(), 0);
    EXPECT_EQ(pool.TotalAllocations(), 0);
    EXPECT_EQ(pool.PeakLiveItems(), 0);
}

TEST(NodeTree, SeededBlockIsCarvedFirstAndNeverFreedByThePool) {
    constexpr size_t kBlock = detail::PoolBlockHeader::kBlockBytes;
    // The seed has the size and alignment of a block. Memory from the aligned operator new has to
    // go back through the aligned delete with the same alignment, as at the end of the test.
    void* seed = ::operator new(kBlock, std::align_val_t(kBlock));
    int owner = 0;
    {
        // The inner scope ends the pool's life before the seed is deleted, so the pool never
        // outlives memory it carves from.
        MemPoolT<40> pool(&owner);
        pool.SeedBlock(seed);
        const auto inSeed = [&](const void* item) {
            // Both bounds count: the start of the seed is excluded and so is the first byte after
            // it.
            return item > seed && item < static_cast<const char*>(seed) + kBlock;
        };
        void* first = pool.Alloc();
        EXPECT_TRUE(inSeed(first));
        EXPECT_EQ(detail::PoolBlockHeader::OwnerOf(first), &owner);
        // The loop starts at 1 because the first item is already taken, so it uses up exactly the
        // places left in the seed.
        for (int i = 1; i < MemPoolT<40>::kItemsPerBlock; ++i)
            EXPECT_TRUE(inSeed(pool.Alloc()));
        EXPECT_FALSE(inSeed(pool.Alloc())) << "the next block comes from a slab of the pool's own";
        // The seed counts as a block beside the one just opened.
        EXPECT_EQ(pool.BlockCount(), 2);
        pool.ReleaseBlocks();
        EXPECT_TRUE(inSeed(pool.Alloc())) << "after a release the seed is carved again";
    }
    // The pool is gone and left the seed alone: it is still the caller's to free.
    ::operator delete(seed, std::align_val_t(kBlock));
}
TEST(NodeTree, DetachedListGrowth) {
    XMLDocument doc;
    std::vector<XMLNode*> made;
    for (int i = 0; i < 10; ++i)
        made.push_back(doc.NewText("t"));
    // Growth goes to twice the number needed: the 11th node makes 11 * 2 = 22, and the 23rd makes
    // 23 * 2 = 46. The loop below adds 12 nodes to the 11 to reach that point.
    EXPECT_EQ(DocumentProbe::DetachedCapacity(doc), 10);
    made.push_back(doc.NewText("t"));
    EXPECT_EQ(DocumentProbe::DetachedCapacity(doc), 22);
    for (int i = 11; i < 23; ++i)
        made.push_back(doc.NewText("t"));
    EXPECT_EQ(DocumentProbe::DetachedCapacity(doc), 46);
    // Inserting them in any order empties the list.
    XMLNode* root = doc.InsertEndChild(doc.NewElement("r"));
    // Even positions are appended and odd ones put in front, so nodes leave the list from its
    // middle as well as its ends. Each removal has to keep the entries of the remaining nodes
    // right.
    for (size_t i = 0; i < made.size(); i += 2)
        root->InsertEndChild(made[i]);
    for (size_t i = 1; i < made.size(); i += 2)
        root->InsertFirstChild(made[i]);
    EXPECT_EQ(DocumentProbe::DetachedCount(doc), 0);
    // The 25 are the document, r and the 23 texts.
    EXPECT_EQ(CheckLinks(&doc), 25);
}

TEST(NodeTree, CallerData) {
    XMLDocument doc;
    int slot = 0;
    XMLNode* e = doc.NewElement("e");
    e->SetCallerData(&slot);
    EXPECT_EQ(e->CallerData(), &slot);
}

// The document's own slot outlives every operation that replaces the document's content, while
// the nodes' slots go with the nodes; emptying a slot is safe in every state.
TEST(NodeTree, DocumentCallerDataSurvivesReplacingTheContent) {
    const std::string path = testing::TempDir() + "quillon_caller_data.xml";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("<f/>", file);
        std::fclose(file);
    }
    XMLDocument source;
    ASSERT_EQ(source.Parse("<s><t/></s>"), XML_SUCCESS);
    // Captureless lambdas convert to plain function pointers, so each operation takes all three
    // arguments and uses what it needs. The failing and empty inputs are included because they too
    // throw away the old content.
    const struct {
        const char* what;
        void (*run)(XMLDocument&, const XMLDocument&, const std::string&);
    } operations[] = {
        {"Clear", [](XMLDocument& d, const XMLDocument&, const std::string&) { d.Clear(); }},
        {"Parse", [](XMLDocument& d, const XMLDocument&, const std::string&) { d.Parse("<a/>"); }},
        {"failed Parse",
         [](XMLDocument& d, const XMLDocument&, const std::string&) { d.Parse("<a>"); }},
        {"empty Parse",
         [](XMLDocument& d, const XMLDocument&, const std::string&) { d.Parse(""); }},
        {"LoadFile",
         [](XMLDocument& d, const XMLDocument&, const std::string& p) { d.LoadFile(p.c_str()); }},
        {"LoadFile of no file", [](XMLDocument& d, const XMLDocument&,
                                   const std::string& p) { d.LoadFile((p + ".none").c_str()); }},
        {"DeepCopy onto it",
         [](XMLDocument& d, const XMLDocument& s, const std::string&) { s.DeepCopy(&d); }},
    };
    int mark = 0;
    for (const auto& op : operations) {
        // Runs with and without data on the nodes, so that dropping node slots is checked for its
        // effect on the document's slot. The detached text is included because it isn't reached by
        // walking the tree.
        for (bool nodesHaveData : {false, true}) {
            XMLDocument doc;
            ASSERT_EQ(doc.Parse("<r><c/></r>"), XML_SUCCESS);
            doc.SetCallerData(&mark);
            if (nodesHaveData) {
                doc.RootElement()->SetCallerData(&mark);
                doc.NewText("detached")->SetCallerData(&mark);
            }
            op.run(doc, source, path);
            EXPECT_EQ(doc.CallerData(), &mark) << op.what;
            // Some operations leave no root, so these checks apply only where there is one. A new
            // root may take the storage of a freed node and must still start without data.
            if (XMLElement* root = doc.RootElement()) {
                EXPECT_EQ(root->CallerData(), nullptr) << op.what;
                root->SetCallerData(nullptr);
                root->SetCallerData(&doc);
                EXPECT_EQ(root->CallerData(), &doc) << op.what;
            }
            // The slot is emptied while set, again while already empty, and once more after Clear;
            // none of these may fail or bring the old pointer back.
            doc.SetCallerData(nullptr);
            EXPECT_EQ(doc.CallerData(), nullptr) << op.what;
            doc.SetCallerData(nullptr);
            doc.Clear();
            doc.SetCallerData(nullptr);
            EXPECT_EQ(doc.CallerData(), nullptr) << op.what;
        }
    }
    std::remove(path.c_str());
}

TEST(NodeTree, DeepChainIsDestroyedWithoutRecursion) {
    // At a million levels, freeing by recursion would need a stack frame for each level and
    // overflow the call stack. The chain is built three times, once for each way down:
    // DeleteChildren, Clear and the destructor.
    constexpr int kDepth = 1000000;
    XMLDocument doc;
    XMLNode* parent = &doc;
    for (int i = 0; i < kDepth; ++i)
        parent = parent->InsertEndChild(doc.NewElement("d"));
    EXPECT_EQ(DocumentProbe::Elements(doc).live, kDepth);
    doc.FirstChildNode()->DeleteChildren();
    EXPECT_EQ(DocumentProbe::Elements(doc).live, 1);
    // Building goes on below the one element that DeleteChildren left, so Clear meets a chain one
    // level deeper.
    parent = doc.FirstChildNode();
    for (int i = 0; i < kDepth; ++i)
        parent = parent->InsertEndChild(doc.NewElement("d"));
    doc.Clear();
    EXPECT_EQ(DocumentProbe::Elements(doc).live, 0);
    parent = &doc;
    for (int i = 0; i < kDepth; ++i)
        parent = parent->InsertEndChild(doc.NewElement("d"));
    // ...and the destructor takes the last one.
}

}  // namespace

namespace {

// Gives the compact output as a string, so the content before and after a move can be compared as
// a whole.
std::string Printed(const XMLDocument& doc) {
    XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.OutputText();
}

// A document with everything a move must carry: parsed spans still to decode, owned values,
// a detached node, caller data on the document and on a node, enough nodes for several pool
// blocks.
void Fill(XMLDocument& doc, int* mark) {
    ASSERT_EQ(doc.Parse("<?xml version='1.0'?><r a='x &amp; y'><c>t &lt; u</c></r><!--end-->"),
              XML_SUCCESS);
    XMLElement* r = doc.RootElement();
    // The count must stay at 100 for the node total checked after the move to hold.
    for (int i = 0; i < 100; ++i)
        r->InsertNewChildElement("e")->SetAttribute("i", i);
    r->SetCallerData(mark);
    doc.SetCallerData(mark);
    // The returned pointer isn't needed: the document owns the node through its detached list,
    // which has to move as well.
    doc.NewElement("detached");
}

TEST(DocumentMove, ConstructionTakesTheContentAndKeepsPointersValid) {
    int mark = 0;
    // Every setting here is given a value away from its default or set explicitly, so a move that
    // left one behind would show.
    XMLDocument source(false, WHITESPACE_COLLAPSE);
    Fill(source, &mark);
    source.SetByteOrderMark(true);
    source.SetNestingLimit(5000);
    source.SetStrict(true);
    source.SetAttributeDefaults(true);
    XMLElement* root = source.RootElement();
    const std::string printed = Printed(source);
    const int live = DocumentProbe::LiveItems(source);

    // The nodes keep their addresses, so root, taken before the move, stays valid. What changes is
    // the document's own address, and with it the owner of every node and the parent of the
    // top-level ones.
    XMLDocument moved(std::move(source));
    EXPECT_EQ(moved.RootElement(), root);
    EXPECT_EQ(root->OwnerDocument(), &moved);
    EXPECT_EQ(root->ParentNode(), &moved);
    EXPECT_EQ(root->LastChildElement()->OwnerDocument(), &moved);
    // The 106 are the document, the declaration, r, c, the text in c, the 100 e elements and the
    // final comment.
    EXPECT_EQ(CheckLinks(&moved), 106);
    EXPECT_EQ(Printed(moved), printed);
    EXPECT_EQ(DocumentProbe::LiveItems(moved), live);
    EXPECT_EQ(DocumentProbe::DetachedCount(moved), 1);
    EXPECT_EQ(moved.CallerData(), &mark);
    EXPECT_EQ(root->CallerData(), &mark);
    EXPECT_FALSE(moved.DecodesEntities());
    EXPECT_EQ(moved.WhitespaceSetting(), WHITESPACE_COLLAPSE);
    EXPECT_TRUE(moved.ByteOrderMark());
    EXPECT_EQ(moved.NestingLimit(), 5000);
    EXPECT_TRUE(moved.Strict());
    EXPECT_TRUE(moved.AttributeDefaults());
    // Editing goes on in the new owner: new nodes and attributes come from its pools.
    root->SetAttribute("new", "v");
    XMLElement* added = root->InsertNewChildElement("added");
    EXPECT_EQ(added->OwnerDocument(), &moved);
    // c was parsed by the source, so freeing it here shows that the new owner can release items it
    // didn't allocate itself.
    moved.DeleteNode(root->FirstChildElement("c"));

    // The source is empty, keeps its settings and works as a new document.
    EXPECT_EQ(source.FirstChildNode(), nullptr);
    // The blocks went with the nodes; a source that still counted them would release them a second
    // time.
    EXPECT_EQ(DocumentProbe::LiveItems(source), 0);
    EXPECT_EQ(DocumentProbe::DetachedCount(source), 0);
    EXPECT_EQ(source.CallerData(), nullptr);
    EXPECT_FALSE(source.DecodesEntities());
    EXPECT_EQ(source.NestingLimit(), 5000);
    ASSERT_EQ(source.Parse("<s>a &amp; b</s>"), XML_SUCCESS);
    // Entity processing is still off in the source, so the reference stays as written instead of
    // becoming a single "&".
    EXPECT_STREQ(source.RootElement()->GetText(), "a &amp; b");
    EXPECT_EQ(source.RootElement()->OwnerDocument(), &source);
}

TEST(DocumentMove, AssignmentReplacesTheContent) {
    int mark = 0;
    XMLDocument source;
    Fill(source, &mark);
    const std::string printed = Printed(source);
    // The target starts with another whitespace setting, old content and, after the next parses,
    // an error, so each has something to be replaced.
    XMLDocument target(true, WHITESPACE_COLLAPSE);
    ASSERT_EQ(target.Parse("<old>x</old>"), XML_SUCCESS);
    target.NewText("old detached")->SetCallerData(&mark);
    ASSERT_EQ(target.Parse("<broken>"), XML_ERROR_MISMATCHED_ELEMENT);
    // Kept for the second half, where the same text is parsed by the source and has to give the
    // same message.
    const std::string error = target.ErrorStr();

    target = std::move(source);
    EXPECT_EQ(Printed(target), printed);
    // The setting comes from the source, which was built with the defaults; the target's own
    // collapse setting is gone.
    EXPECT_EQ(target.WhitespaceSetting(), WHITESPACE_KEEP);
    EXPECT_EQ(target.RootElement()->OwnerDocument(), &target);
    EXPECT_FALSE(target.HasError());
    EXPECT_EQ(source.FirstChildNode(), nullptr);
    EXPECT_EQ(DocumentProbe::LiveItems(source), 0);

    // The error, too, travels with the content; moving onto itself changes nothing.
    source.Parse("<broken>");
    const int column = source.ErrorColumn();
    const size_t offset = source.ErrorOffset();
    // The source was emptied by the first move and has since been used again, so a moved-from
    // document can parse and be moved once more.
    target = std::move(source);
    EXPECT_EQ(target.ErrorStr(), error);
    EXPECT_EQ(target.ErrorColumn(), column);
    EXPECT_EQ(target.ErrorOffset(), offset);
    XMLDocument& same = target;
    // Both sides are the same object. An assignment that released its own content before taking
    // the other's would lose the error checked next.
    target = std::move(same);
    EXPECT_EQ(target.ErrorStr(), error);
    // The error left the source with the earlier move, so it reports success again.
    EXPECT_EQ(source.ErrorCode(), XML_SUCCESS);
}

// Documents kept by value in a container that reallocates as it grows.
TEST(DocumentMove, DocumentsLiveInAGrowingVector) {
    // The vector moves its documents to new storage whenever it outgrows the old, so the early
    // ones move several times and the late ones less often.
    std::vector<XMLDocument> documents;
    for (int i = 0; i < 20; ++i) {
        XMLDocument doc;
        const std::string text = "<d n='" + std::to_string(i) + "'><x/></d>";
        ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS);
        doc.RootElement()->InsertNewChildElement("made");
        documents.push_back(std::move(doc));
    }
    // Checked after all growth has ended, since an owner pointer left at an earlier address would
    // show only now.
    for (int i = 0; i < 20; ++i) {
        const XMLElement* root = documents[i].RootElement();
        ASSERT_NE(root, nullptr);
        // The fallback of -1 equals none of the indexes, so a missing or unreadable attribute
        // can't pass.
        EXPECT_EQ(root->IntAttribute("n", -1), i);
        EXPECT_EQ(root->OwnerDocument(), &documents[i]);
        EXPECT_EQ(Printed(documents[i]), "<d n=\"" + std::to_string(i) + "\"><x/><made/></d>");
    }
}

}  // namespace
