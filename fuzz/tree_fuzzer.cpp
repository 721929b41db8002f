// Fuzz target: a byte string read as a sequence of tree operations on two documents; after every
// step the links hold and the pools hold exactly the nodes and attributes that can be reached.
//
// Operations: the five factories and the element shortcuts, the three inserts (also moves
// between parents and refused moves between documents), deletes of every kind, DeepClone and
// ShallowClone within and across documents, DeepCopy, RearrangeChildren with valid and invalid
// lists, value, name, attribute and text setters, Parse, printing, visiting and Clear. Inserting
// a node under itself or its own descendants is not allowed by the interface and is not made.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "probe.h"
#include "quillon.h"

namespace quillon {
namespace {

using fuzz::Check;

// Bounds the work of one input: steps taken and nodes alive per document.
constexpr int kMaxSteps = 200;
// Tested before an operation, so it is a soft limit. With 599 live nodes, the document and one
// detached tree of 598, DeepClone still goes ahead and leaves 1197. After that, the operations
// that ask Full are skipped until nodes are deleted.
constexpr size_t kMaxNodes = 600;

// A short list, so that attribute names collide often and setters meet existing attributes. Name()
// draws an index from 0 to 4, which must follow the length of this array.
const char* const kNames[] = {"a", "b", "item", "x:y", "_z"};
// Values handed over without a copy. They must outlive both documents, which string literals do.
// They cover the empty string, characters that need escaping and a two-byte UTF-8 character.
// SetValue draws an index from 0 to 3.
const char* const kBorrowed[] = {"borrowed", "", "<&>\"'", "caf\xC3\xA9"};

// What the pools should hold, found by walking the trees. misc takes comments, declarations and
// unknowns together, because they are compared with one pool.
struct Counts {
    int elements = 0;
    int attributes = 0;
    int texts = 0;
    int misc = 0;
};

// Runs random operations on two documents and keeps a model beside them: roots lists the detached
// nodes each document should own. An operation that creates, links or frees a detached node must
// bring roots up to date before its step ends, because CheckDocument then compares the model with
// the pools and with the document's own detached list.
class TreeOps {
  public:
    explicit TreeOps(FuzzedDataProvider& input) : in(input) {}

    void Run() {
        // Ends at 200 steps or when the input is used up. A step may run out of bytes halfway. The
        // provider then returns the low end of a range or an empty string, so the step can still
        // finish.
        for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
            Step();
            // Both documents are checked whichever one the step chose, since a clone, copy or
            // insert may touch the other.
            CheckDocument(0);
            CheckDocument(1);
        }
        // Clearing while the documents still exist lets the test see that the pools go back to
        // zero, which it could not ask after their destruction.
        Clear(0);
        Clear(1);
    }

  private:
    // ---- choosing nodes ----------------------------------------------------------------------

    // Every node of document d: the document, its tree, and each detached subtree. Collected
    // once per step: every operation makes its choices before it changes anything.
    QUILLON_FUZZ_UNTRACED const std::vector<XMLNode*>& Live(int d) {
        std::vector<XMLNode*>& nodes = live[d];
        // Asking again within a step gives the same list. Once the operation has changed the tree,
        // the list may hold freed nodes and must not be used.
        if (liveValid[d]) return nodes;
        nodes.clear();
        auto collect = [&nodes](XMLNode* top) {
            for (const XMLNode* n = top; n; n = fuzz::NextInWalk(n, top)) {
                // The walk works on const nodes. The cast gives back the access that the collected
                // nodes had.
                nodes.push_back(const_cast<XMLNode*>(n));
            }
        };
        // The document goes in first and so has index 0. AnyChild relies on this to leave it out.
        collect(docs[d]);
        for (XMLNode* root : roots[d])
            collect(root);
        liveValid[d] = true;
        return nodes;
    }

    XMLNode* AnyNode(int d) {
        const std::vector<XMLNode*>& nodes = Live(d);
        // The document is in the list, so the size is at least 1 and the subtraction cannot wrap.
        return nodes[in.ConsumeIntegralInRange<size_t>(0, nodes.size() - 1)];
    }

    // A node other than the document, or null when there is none.
    XMLNode* AnyChild(int d) {
        const std::vector<XMLNode*>& nodes = Live(d);
        if (nodes.size() < 2) return nullptr;
        return nodes[in.ConsumeIntegralInRange<size_t>(1, nodes.size() - 1)];
    }

    // The document or an element.
    XMLNode* AnyContainer(int d) {
        const std::vector<XMLNode*>& nodes = Live(d);
        // Cannot end up empty, since the document qualifies. The choice may be an element in a
        // detached subtree, so operations also work below nodes outside the main tree.
        std::vector<XMLNode*> containers;
        for (XMLNode* n : nodes)
            if (n->ToDocument() || n->ToElement()) containers.push_back(n);
        return containers[in.ConsumeIntegralInRange<size_t>(0, containers.size() - 1)];
    }

    // Null when the document has no element, in the tree or detached, so callers must test it.
    XMLElement* AnyElement(int d) {
        const std::vector<XMLNode*>& nodes = Live(d);
        std::vector<XMLElement*> elements;
        for (XMLNode* n : nodes)
            if (XMLElement* e = n->ToElement()) elements.push_back(e);
        if (elements.empty()) return nullptr;
        return elements[in.ConsumeIntegralInRange<size_t>(0, elements.size() - 1)];
    }

    int AnyDocument() { return in.ConsumeBool() ? 1 : 0; }

    // May contain NUL bytes. Callers pass c_str() both to the library and to the comparison, so
    // both sides end at the first NUL.
    std::string Text() { return in.ConsumeRandomLengthString(24); }
    const char* Name() { return kNames[in.ConsumeIntegralInRange<int>(0, 4)]; }

    // Lets Insert pass over a move that would put a node below itself and close a loop.
    static bool IsAncestorOrSelf(const XMLNode* ancestor, const XMLNode* node) {
        for (; node; node = node->ParentNode())
            if (node == ancestor) return true;
        return false;
    }

    // Drops roots that an insert has linked into a tree, and a deleted one.
    void ForgetRoots(int d, const XMLNode* deleted = nullptr) {
        std::vector<XMLNode*>& list = roots[d];
        // The comparison with deleted comes first because that node is already freed: the short
        // circuit keeps ParentNode() from being called on it. Its descendants had parents and so
        // were not in the list.
        list.erase(
            std::remove_if(list.begin(), list.end(),
                           [deleted](XMLNode* n) { return n == deleted || n->ParentNode(); }),
            list.end());
    }

    // Uses the cached list and takes no input bytes, so testing it does not shift the choices that
    // follow.
    bool Full(int d) { return Live(d).size() >= kMaxNodes; }

    // ---- the operations ----------------------------------------------------------------------

    void Step() {
        // The previous step may have changed or freed nodes of either document, so both lists are
        // collected again when next asked for.
        liveValid[0] = liveValid[1] = false;
        const int d = AnyDocument();
        // Insert takes three of the 22 numbers and Attributes two, so they run more often than the
        // others.
        switch (in.ConsumeIntegralInRange<int>(0, 21)) {
            case 0:
                New(d);
                break;
            case 1:
            case 2:
            case 3:
                Insert(d);
                break;
            case 4:
                DeleteNode(d);
                break;
            case 5:
                DeleteChild(d);
                break;
            case 6:
                // roots needs no change here: the deleted nodes had a parent, so none of them was
                // listed as detached.
                AnyContainer(d)->DeleteChildren();
                break;
            case 7:
                DeepClone(d);
                break;
            case 8:
                ShallowClone(d);
                break;
            case 9:
                DeepCopy(d);
                break;
            case 10:
                Rearrange(d);
                break;
            case 11:
                SetValue(d);
                break;
            case 12:
            case 13:
                Attributes(d);
                break;
            case 14:
                SetText(d);
                break;
            case 15:
                Shortcut(d);
                break;
            case 16:
                Chain(d);
                break;
            case 17:
                Clear(d);
                break;
            case 18:
                Parse(d);
                break;
            case 19:
                Print(d);
                break;
            case 20:
                Visit(d);
                break;
            case 21:
                CData(d);
                break;
        }
    }

    XMLNode* Create(int d, int kind, const char* value) {
        XMLDocument& doc = *docs[d];
        switch (kind) {
            case 0:
                return doc.NewElement(value);
            case 1:
                return doc.NewText(value);
            case 2:
                return doc.NewComment(value);
            case 3:
                // Half of the draws pass null in place of the value, which is why New does not
                // compare the value of a declaration.
                return doc.NewDeclaration(in.ConsumeBool() ? nullptr : value);
            default:
                return doc.NewUnknown(value);
        }
    }

    void New(int d) {
        if (Full(d)) return;
        const int kind = in.ConsumeIntegralInRange<int>(0, 4);
        // Elements take a name from the fixed list, other kinds take free text.
        const std::string value = kind == 0 ? Name() : Text();
        XMLNode* node = Create(d, kind, value.c_str());
        Check(node->OwnerDocument() == docs[d] && !node->ParentNode(), "factory node linked");
        Check(fuzz::SameBytes(node->Value(), value.c_str()) || kind == 3, "factory value");
        // The new node belongs to the document but has no parent yet, so the model has to list it
        // until an insert links it or a delete frees it.
        roots[d].push_back(node);
    }

    void Insert(int d) {
        XMLNode* parent = AnyContainer(d);
        // One draw in four takes the node from the other document, to test that such an insert is
        // refused.
        const int from = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 1 - d : d;
        XMLNode* node = AnyChild(from);
        if (!node || IsAncestorOrSelf(node, parent)) return;
        const int how = in.ConsumeIntegralInRange<int>(0, 2);
        XMLNode* result = nullptr;
        XMLNode* after = nullptr;
        bool afterIsChild = true;
        if (how == 0) {
            result = parent->InsertEndChild(node);
        } else if (how == 1) {
            result = parent->InsertFirstChild(node);
        } else {
            // Drawn from the whole document, so it is often not a child of parent, and it may be
            // the node being inserted.
            after = AnyChild(d);
            if (!after) return;
            // Read before the call, because the insert may move after itself when it is the same
            // node as node.
            afterIsChild = after->ParentNode() == parent;
            result = parent->InsertAfterChild(after, node);
        }
        // Tested before the position rules, since a node of another document must be refused by
        // each of the three inserts. The node stays where it was, so roots does not change.
        if (from != d) {
            Check(result == nullptr, "a node of another document was inserted");
            return;
        }
        if (!afterIsChild) {
            Check(result == nullptr, "InsertAfterChild after a non-child");
            return;
        }
        Check(result == node && node->ParentNode() == parent, "insert did not link the node");
        if (how == 0) Check(parent->LastChildNode() == node, "InsertEndChild not last");
        if (how == 1) Check(parent->FirstChildNode() == node, "InsertFirstChild not first");
        // When after is the node itself, it cannot be its own previous sibling, so the place is
        // not checked.
        if (how == 2 && after != node) {
            Check(node->PreviousSiblingNode() == after, "InsertAfterChild not after");
        }
        // If the node was a detached root it has a parent now and leaves the list. A node moved
        // from elsewhere in a tree was not in it.
        ForgetRoots(d);
    }

    void DeleteNode(int d) {
        XMLNode* node = AnyChild(d);
        if (!node) return;
        docs[d]->DeleteNode(node);
        // The pointer is passed for comparison only, as the node no longer exists.
        ForgetRoots(d, node);
    }

    void DeleteChild(int d) {
        XMLNode* parent = AnyContainer(d);
        XMLNode* child = parent->FirstChildNode();
        // Walks up to seven siblings on. With three children and a draw of 5 the walk runs off the
        // end, and nothing is deleted.
        for (int skip = in.ConsumeIntegralInRange<int>(0, 7); child && skip; --skip)
            child = child->NextSiblingNode();
        if (child) parent->DeleteChild(child);
    }

    void DeepClone(int d) {
        XMLNode* source = AnyNode(d);
        const int choice = in.ConsumeIntegralInRange<int>(0, 2);
        // Choice 0 passes null and expects the copy in the source's own document, 1 names that
        // document, and 2 names the other one.
        const int target = choice == 2 ? 1 - d : d;
        if (Full(target)) return;
        XMLNode* copy = source->DeepClone(choice == 0 ? nullptr : docs[target]);
        // A document cannot be cloned as a node. The call must return null, and there is nothing
        // to add to roots.
        if (source->ToDocument()) {
            Check(copy == nullptr, "DeepClone of a document");
            return;
        }
        Check(copy && copy->OwnerDocument() == docs[target] && !copy->ParentNode(), "clone");
        const std::string difference = fuzz::TreeDifference(source, copy);
        Check(difference.empty(), "DeepClone differs from its source", difference);
        roots[target].push_back(copy);
    }

    // Has no size test: a call adds one node at most, so the step limit bounds the growth.
    void ShallowClone(int d) {
        XMLNode* source = AnyNode(d);
        const int target = in.ConsumeBool() ? 1 - d : d;
        XMLNode* copy = source->ShallowClone(docs[target]);
        if (source->ToDocument()) {
            Check(copy == nullptr, "ShallowClone of a document");
            return;
        }
        // Equality is asked in both directions, so a comparison that looks at one side alone would
        // show up. The children must not come along.
        Check(copy && !copy->FirstChildNode() && copy->ShallowEqual(source) &&
                  source->ShallowEqual(copy),
              "ShallowClone is not equal to its source");
        Check(fuzz::NodeDifference(source, copy).empty(), "ShallowClone differs");
        roots[target].push_back(copy);
    }

    void DeepCopy(int d) {
        const int target = 1 - d;
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            docs[d]->DeepCopy(docs[d]);  // onto itself: nothing happens
            return;
        }
        docs[d]->DeepCopy(docs[target]);
        // The copy replaces what the target held, its detached nodes included, so the model drops
        // them. If the target kept one, the pool counts after the step would disagree.
        roots[target].clear();
        const std::string difference = fuzz::TreeDifference(docs[d], docs[target]);
        Check(difference.empty(), "DeepCopy differs from its source", difference);
    }

    // Checks that a full permutation of the element children is applied, with the other children
    // staying in their places, and that a wrong list changes nothing. The expected order is worked
    // out here without the library's help.
    void Rearrange(int d) {
        XMLNode* parent = AnyContainer(d);
        std::vector<XMLNode*> before;
        std::vector<const void*> elements;
        for (XMLNode* c = parent->FirstChildNode(); c; c = c->NextSiblingNode()) {
            before.push_back(c);
            if (c->ToElement()) elements.push_back(c);
        }
        std::vector<const void*> order = elements;
        // Shuffles from the end: with three elements, slot 2 swaps with one of slots 0 to 2, then
        // slot 1 with slot 0 or 1. The result is still a permutation.
        for (size_t i = order.size(); i > 1; --i) {
            std::swap(order[i - 1], order[in.ConsumeIntegralInRange<size_t>(0, i - 1)]);
        }
        bool valid = true;
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
            case 0:
                // One element too few. With a single element the list becomes empty, which must
                // also leave the children as they are.
                if (!order.empty()) order.pop_back(), valid = false;
                break;
            case 1:
                // Names one element twice and leaves one out: A, B, C becomes B, B, C.
                if (order.size() > 1) order[0] = order[1], valid = false;
                break;
            case 2:
                if (!order.empty()) {
                    const void* replaced = order[0];
                    // The drawn node may come from either document and may happen to be the one it
                    // replaces. The list is still valid in that case.
                    order[0] = AnyNode(AnyDocument());
                    valid = order[0] == replaced;
                }
                break;
            case 3:
                // The parent is not its own child, and the list is one entry too long.
                order.push_back(parent), valid = false;
                break;
            default:
                break;
        }
        std::list<const void*> list(order.begin(), order.end());
        parent->RearrangeChildren(list);

        // Elements are replaced slot by slot. Children text, A, comment, B with the order B, A
        // should become text, B, comment, A.
        std::vector<XMLNode*> expected = before;
        if (valid && !order.empty()) {
            size_t next = 0;
            for (XMLNode*& slot : expected) {
                if (slot->ToElement()) {
                    // The pointers were stored as XMLNode*, so the cast back from void* must name
                    // that same type.
                    slot = static_cast<XMLNode*>(const_cast<void*>(order[next++]));
                }
            }
        }
        std::vector<XMLNode*> after;
        for (XMLNode* c = parent->FirstChildNode(); c; c = c->NextSiblingNode())
            after.push_back(c);
        Check(after == expected, "RearrangeChildren gave another order");
        // An accepted list is used up and comes back empty. A refused one must come back with its
        // entries.
        const bool emptied = valid && !order.empty();
        Check(list.size() == (emptied ? 0 : order.size()), "RearrangeChildren's list");
    }

    void SetValue(int d) {
        XMLNode* node = AnyChild(d);
        if (!node) return;
        if (in.ConsumeBool()) {
            const char* text = kBorrowed[in.ConsumeIntegralInRange<int>(0, 3)];
            node->SetValue(text, true);
            // Compares addresses and not text: a copy with the same bytes would fail here.
            Check(node->Value() == text, "borrowed value is not the caller's pointer");
        } else {
            // An element's value is its name, so it comes from the name list. The borrowed values
            // above are given to elements as well.
            const std::string text = node->ToElement() ? std::string(Name()) : Text();
            node->SetValue(text.c_str());
            Check(fuzz::SameBytes(node->Value(), text.c_str()), "SetValue");
        }
    }

    // Sets, replaces or deletes one attribute. The name often exists already, so the same call may
    // create an attribute or change one, and the loop at the end checks that no name appears
    // twice.
    void Attributes(int d) {
        XMLElement* e = AnyElement(d);
        if (!e) return;
        const char* name = Name();
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: {
                const std::string value = Text();
                e->SetAttribute(name, value.c_str());
                Check(fuzz::SameBytes(e->Attribute(name), value.c_str()), "SetAttribute text");
                break;
            }
            case 1: {
                const int value = in.ConsumeIntegral<int>();
                e->SetAttribute(name, value);
                int back = 0;
                // The number must come back unchanged through the attribute's text, over the full
                // range of int.
                Check(e->QueryIntAttribute(name, &back) == XML_SUCCESS && back == value,
                      "SetAttribute int");
                break;
            }
            case 2: {
                const double value = in.ConsumeFloatingPoint<double>();
                e->SetAttribute(name, value);
                // The provider draws between the lowest and highest finite double, so there is no
                // NaN to break the comparison. Equality asks for enough digits to give back the
                // same value.
                Check(e->DoubleAttribute(name) == value, "SetAttribute double");
                break;
            }
            case 3:
                e->SetAttribute(name, in.ConsumeBool());
                break;
            case 4:
                e->DeleteAttribute(name);
                // Also holds when the element did not have the attribute to begin with.
                Check(!e->FindAttribute(name), "DeleteAttribute left the attribute");
                break;
            case 5:
                // The returned attribute is used at once, so the call has to give one whether or
                // not the name was there.
                e->FindOrCreateAttribute(name)->SetAttribute(in.ConsumeIntegral<int64_t>());
                break;
            default:
                e->SetAttribute(name, in.ConsumeIntegral<uint64_t>());
                break;
        }
        // Names stay unique: each is found as itself.
        for (const XMLAttribute* a = e->AttributeList(); a; a = a->NextAttribute())
            Check(e->FindAttribute(a->Name()) == a, "repeated attribute name");
    }

    void SetText(int d) {
        XMLElement* e = AnyElement(d);
        if (!e) return;
        if (in.ConsumeBool()) {
            const std::string text = Text();
            e->SetText(text.c_str());
            // An element whose first child is a comment is let off the comparison.
            Check(fuzz::SameBytes(e->GetText(), text.c_str()) ||
                      (e->FirstChildNode() && e->FirstChildNode()->ToComment()),
                  "SetText");
        } else {
            const int value = in.ConsumeIntegral<int>();
            // The text is not read back here. The checks after the step still cover the links and
            // the pool counts.
            e->SetText(value);
        }
    }

    // These calls create and link in one go, so the node is not detached when the step ends and
    // does not go into roots.
    void Shortcut(int d) {
        XMLElement* e = AnyElement(d);
        if (!e || Full(d)) return;
        const std::string text = Text();
        XMLNode* made = nullptr;
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
            case 0:
                made = e->InsertNewChildElement(Name());
                break;
            case 1:
                made = e->InsertNewText(text.c_str());
                break;
            case 2:
                made = e->InsertNewComment(text.c_str());
                break;
            case 3:
                // Tries a declaration both without a value and with one.
                made = e->InsertNewDeclaration(in.ConsumeBool() ? nullptr : text.c_str());
                break;
            default:
                made = e->InsertNewUnknown(text.c_str());
                break;
        }
        Check(made->ParentNode() == e && e->LastChildNode() == made, "shortcut did not append");
    }

    // A chain of nested elements below any container, deeper than any parse allows.
    void Chain(int d) {
        XMLNode* parent = AnyContainer(d);
        const int length = in.ConsumeIntegralInRange<int>(1, 200);
        // Counts the whole chain beforehand, unlike Full. With 450 live nodes a chain of 150 is
        // made and one of 151 is not.
        if (Live(d).size() + static_cast<size_t>(length) > kMaxNodes) return;
        XMLElement* top = docs[d]->NewElement("chain");
        // The chain is built while it is detached. It is linked before the step ends, so it need
        // not be listed in roots.
        XMLElement* bottom = top;
        // Starts at 1 because top is already the first element of the chain.
        for (int i = 1; i < length; ++i)
            bottom = bottom->InsertNewChildElement("chain");
        parent->InsertEndChild(top);
        ForgetRoots(d);
    }

    // Stricter than the check after each step: here the pools must be empty, not just match the
    // model. Detached nodes have to be freed along with the tree.
    void Clear(int d) {
        docs[d]->Clear();
        roots[d].clear();
        Check(!docs[d]->FirstChildNode(), "Clear left children");
        Check(DocumentProbe::LiveItems(*docs[d]) == 0, "Clear left pool items alive");
        Check(DocumentProbe::DetachedCount(*docs[d]) == 0, "Clear left detached nodes");
    }

    void Parse(int d) {
        const std::string text = in.ConsumeRandomLengthString(64);
        // Passed as a C string, so the parse sees the bytes up to the first NUL.
        docs[d]->Parse(text.c_str());
        // Dropped whether the parse succeeds or fails, because the old contents of the document
        // are gone in both cases, detached nodes included.
        roots[d].clear();
        if (docs[d]->HasError()) {
            // A parse that stops halfway must free the nodes it had already made.
            Check(DocumentProbe::LiveItems(*docs[d]) == 0, "failed parse left pool items");
        }
    }

    void Print(int d) {
        // The null stream makes the printer write to memory. The flag picks compact or indented
        // output.
        XMLPrinter printer(nullptr, in.ConsumeBool());
        if (in.ConsumeBool()) {
            docs[d]->Print(&printer);
        } else {
            // The node may lie inside a tree or be detached, so printing has to cope with a start
            // below the top level.
            AnyNode(d)->Accept(&printer);
        }
        // Required even when the document has no children.
        Check(printer.OutputSize() >= 1, "printer output");
    }

    // The visitor sees the nodes in walk order: enter and leaf visits in pre-order.
    void Visit(int d) {
        struct Recorder : XMLVisitor {
            std::vector<const XMLNode*> seen;
            bool VisitEnter(const XMLDocument& doc) override { return Add(&doc); }
            bool VisitEnter(const XMLElement& e, const XMLAttribute*) override { return Add(&e); }
            bool Visit(const XMLDeclaration& n) override { return Add(&n); }
            bool Visit(const XMLText& n) override { return Add(&n); }
            bool Visit(const XMLComment& n) override { return Add(&n); }
            bool Visit(const XMLUnknown& n) override { return Add(&n); }
            // Returning true keeps the traversal going. A false from VisitEnter would leave out
            // the children and break the comparison with the walk.
            bool Add(const XMLNode* n) {
                seen.push_back(n);
                return true;
            }
        } recorder;
        XMLNode* top = AnyNode(d);
        top->Accept(&recorder);
        std::vector<const XMLNode*> walk;
        for (const XMLNode* n = top; n; n = fuzz::NextInWalk(n, top))
            walk.push_back(n);
        // Compares the addresses one by one and the lengths too, so a node that is left out,
        // visited twice or out of order fails.
        Check(recorder.seen == walk, "the visitor's order differs from the walk");
    }

    void CData(int d) {
        XMLNode* node = AnyChild(d);
        if (XMLText* text = node ? node->ToText() : nullptr) {
            // Changes how the text is written without touching the links, so later prints, clones
            // and copies meet both kinds of text.
            text->SetCDataSection(in.ConsumeBool());
        }
    }

    // ---- the checks after every step -----------------------------------------------------------

    QUILLON_FUZZ_UNTRACED void Count(const XMLNode* top, Counts* counts) {
        // Adds to the totals without resetting them, so that CheckDocument can sum the main tree
        // and each detached subtree.
        for (const XMLNode* n = top; n; n = fuzz::NextInWalk(n, top)) {
            if (const XMLElement* e = n->ToElement()) {
                ++counts->elements;
                for (const XMLAttribute* a = e->AttributeList(); a; a = a->NextAttribute())
                    ++counts->attributes;
            } else if (n->ToText()) {
                ++counts->texts;
            } else if (!n->ToDocument()) {
                // The document itself is left out, since it does not come from a pool.
                ++counts->misc;
            }
        }
    }

    // Walks what can be reached and compares it with what the pools say is alive. A pool count
    // that is too high means a leaked node, one that is too low means a node freed while still
    // linked.
    QUILLON_FUZZ_UNTRACED void CheckDocument(int d) {
        XMLDocument& doc = *docs[d];
        Check(!doc.ParentNode() && !doc.NextSiblingNode() && !doc.PreviousSiblingNode(),
              "the document has links");
        fuzz::CheckLinks(&doc, &doc);
        Counts counts;
        Count(&doc, &counts);
        for (XMLNode* root : roots[d]) {
            // A detached root has neither a parent nor siblings. A pointer left over from an
            // earlier removal would show here.
            Check(!root->ParentNode() && !root->NextSiblingNode() && !root->PreviousSiblingNode(),
                  "a detached node has links");
            fuzz::CheckLinks(root, &doc);
            Count(root, &counts);
        }
        Check(DocumentProbe::Elements(doc).live == counts.elements, "element pool count");
        Check(DocumentProbe::Attributes(doc).live == counts.attributes, "attribute pool count");
        Check(DocumentProbe::Texts(doc).live == counts.texts, "text pool count");
        Check(DocumentProbe::Misc(doc).live == counts.misc, "misc pool count");
        // The document's own list must match the model in size. An operation that changes one
        // without the other fails at the end of its step.
        Check(DocumentProbe::DetachedCount(doc) == static_cast<int>(roots[d].size()),
              "detached list count");
    }

    FuzzedDataProvider& in;
    // The second document decodes nothing and collapses white space, so that copies between
    // documents of different settings are made too.
    XMLDocument first{true, WHITESPACE_KEEP};
    XMLDocument second{false, WHITESPACE_COLLAPSE};
    // Lets the operations pick a document by index, with 1 - d as the other one. Declared after
    // the two documents whose addresses it holds.
    XMLDocument* const docs[2] = {&first, &second};
    // The detached nodes of each document, tops of subtrees only. Plain pointers: the document
    // owns the nodes.
    std::vector<XMLNode*> roots[2];
    // Caches for Live, valid within one step.
    std::vector<XMLNode*> live[2];
    bool liveValid[2] = {false, false};
};

}  // namespace
}  // namespace quillon

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The object, with both documents, lives until the end of this statement, so no state passes
    // from one input to the next.
    quillon::TreeOps(in).Run();
    return 0;
}
