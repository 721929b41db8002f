// The thirteen XPath axes and the node tests, as walks over the tree without recursion.
#include <cstring>

#include "xpath/evaluator.h"

namespace quillon {
namespace detail::xpath {

namespace {

// A name shorter than the prefix fails at its terminating NUL, so the comparison stays within the
// name.
bool NameStartsWith(const char* name, const std::string& prefix) {
    return std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

// On the attribute axis the principal node type is attribute, so * and node() accept the same
// items, while text(), comment() and processing-instruction() fall to the default and select
// nothing.
bool PassesAttributeTest(const Step& step, const XMLAttribute* attribute) {
    switch (step.test) {
        case Test::kName:
            return std::strcmp(attribute->Name(), step.name.c_str()) == 0;
        case Test::kAnyName:
        case Test::kNode:
            return true;
        case Test::kPrefixAny:
            return NameStartsWith(attribute->Name(), step.name);
        default:
            return false;
    }
}

// The node test on an axis whose principal node type is element.
bool PassesNodeTest(const Step& step, const XMLNode* node) {
    switch (step.test) {
        case Test::kName: {
            const XMLElement* element = node->ToElement();
            return element && std::strcmp(element->Name(), step.name.c_str()) == 0;
        }
        case Test::kAnyName:
            return node->ToElement() != nullptr;
        case Test::kPrefixAny: {
            const XMLElement* element = node->ToElement();
            return element && NameStartsWith(element->Name(), step.name);
        }
        case Test::kNode:
            return true;
        case Test::kText:
            return node->ToText() != nullptr;
        case Test::kComment:
            return node->ToComment() != nullptr;
        case Test::kPI: {
            // The tree holds processing instructions as declaration nodes, so this cast is the
            // type check. The target is extracted only when the test names one.
            if (!node->ToDeclaration()) return false;
            if (!step.hasTarget) return true;
            std::string target;
            PITarget(node, &target);
            return target == step.name;
        }
    }
    return false;
}

// Adds node if it is part of the model and passes the test.
inline void Offer(const Step& step, const XMLNode* node, NodeList* out) {
    // Visibility is checked ahead of the test, so even node() cannot bring in a node outside the
    // model. The null attribute marks the item as the node itself.
    if (IsVisible(node) && PassesNodeTest(step, node)) out->push_back(Item{node, nullptr});
}

inline void OfferItem(const Step& step, const Item& item, NodeList* out) {
    if (item.attribute) {
        // An attribute reached on an element axis (self, ancestor-or-self) passes node() only.
        if (step.test == Test::kNode) out->push_back(item);
        return;
    }
    Offer(step, item.node, out);
}

// The descendants of top in document order.
void Descendants(const Step& step, const XMLNode* top, NodeList* out) {
    if (step.test == Test::kName) {
        // The common '//name': compare names directly, without the general test.
        const char* name = step.name.c_str();
        // The walk starts at the first child, so top is left out; descendant-or-self adds it
        // beforehand. Passing top to NextInSubtree keeps the walk from running on into top's
        // siblings.
        for (const XMLNode* node = top->FirstChildNode(); node; node = NextInSubtree(node, top)) {
            const XMLElement* element = node->ToElement();
            if (element && std::strcmp(element->Name(), name) == 0)
                out->push_back(Item{node, nullptr});
        }
        return;
    }
    for (const XMLNode* node = top->FirstChildNode(); node; node = NextInSubtree(node, top))
        Offer(step, node, out);
}

// The nodes after from in document order that are not its descendants.
void Following(const Step& step, const XMLNode* from, NodeList* out) {
    const XMLNode* node = from;
    // Climbing to the nearest ancestor-or-self with a next sibling skips the whole subtree of
    // from. If there is none, from lies on the last branch of the tree and nothing follows it.
    while (node && !node->NextSiblingNode())
        node = node->ParentNode();
    if (!node) return;
    for (node = node->NextSiblingNode(); node;) {
        Offer(step, node, out);
        if (const XMLNode* child = node->FirstChildNode()) {
            node = child;
            continue;
        }
        // Below a leaf the walk climbs with no upper bound, past the root if need be, and the null
        // node then ends the loop. In r(a(b), c(d)), starting from b, it offers c and d, then
        // climbs d, c, r and stops.
        while (node && !node->NextSiblingNode())
            node = node->ParentNode();
        if (node) node = node->NextSiblingNode();
    }
}

// The nodes before from in reverse document order, its ancestors left out.
void Preceding(const Step& step, const XMLNode* from, NodeList* out) {
    // The nearest ancestor of from not yet climbed to. A parent equal to it is skipped; another
    // parent belongs to a preceding subtree and is offered after its children. In r(a(x, y),
    // b(c)), starting from c, b is skipped, y, x and a are offered, then r is skipped.
    const XMLNode* nextAncestor = from->ParentNode();
    const XMLNode* node = from;
    for (;;) {
        if (const XMLNode* sibling = node->PreviousSiblingNode()) {
            // The last node of the sibling's subtree in document order comes first.
            node = sibling;
            while (const XMLNode* last = node->LastChildNode())
                node = last;
        } else {
            node = node->ParentNode();
            // This check must precede the comparison below: once the root has been skipped,
            // nextAncestor is null too and would match.
            if (!node) return;
            if (node == nextAncestor) {
                nextAncestor = node->ParentNode();
                continue;
            }
        }
        Offer(step, node, out);
    }
}

}  // namespace

// For an attribute item the climb starts at its element, since item.node holds the owner.
const XMLNode* RootOf(const Item& item) {
    const XMLNode* node = item.node;
    while (const XMLNode* parent = node->ParentNode())
        node = parent;
    return node;
}

// Appends to out without clearing it, because ApplyStep gathers several contexts in one list.
// Reverse axes deliver the nearest node first, which Filter relies on for positions; ApplyStep
// reverses the run afterwards. The axis is passed apart from step.axis because ApplyStep may run a
// child step as a descendant walk.
void CollectAxis(Axis axis, const Step& step, const Item& context, NodeList* out) {
    const XMLNode* node = context.node;
    const bool onAttribute = context.attribute != nullptr;
    switch (axis) {
        case Axis::kSelf:
            OfferItem(step, context, out);
            return;
        case Axis::kChild:
            // Here node is the attribute's element, so without this return the element's children
            // would pass for the attribute's own.
            if (onAttribute) return;
            for (const XMLNode* child = node->FirstChildNode(); child;
                 child = child->NextSiblingNode())
                Offer(step, child, out);
            return;
        case Axis::kAttribute:
            if (onAttribute) return;
            if (const XMLElement* element = node->ToElement()) {
                // The item keeps the element along with the attribute, so parent, ancestor and
                // ordering code can start from the element.
                for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute())
                    if (IsAttributeNode(a) && PassesAttributeTest(step, a))
                        out->push_back(Item{node, a});
            }
            return;
        case Axis::kNamespace:
            return;
        case Axis::kDescendantOrSelf:
            // Self goes first because a node precedes its descendants in document order.
            OfferItem(step, context, out);
            if (!onAttribute) Descendants(step, node, out);
            return;
        case Axis::kDescendant:
            if (!onAttribute) Descendants(step, node, out);
            return;
        case Axis::kParent:
            if (onAttribute) {
                // The parent of an attribute is the element that holds it, already at hand in
                // node.
                Offer(step, node, out);
            } else if (const XMLNode* parent = node->ParentNode()) {
                Offer(step, parent, out);
            }
            return;
        case Axis::kAncestorOrSelf:
            OfferItem(step, context, out);
            // Self is followed by the ancestors from the nearest outwards, which keeps the whole
            // run in reverse document order.
            [[fallthrough]];
        case Axis::kAncestor:
            // The element of an attribute is its first ancestor, so the climb starts at node
            // itself there and one level higher otherwise.
            for (const XMLNode* up = onAttribute ? node : node->ParentNode(); up;
                 up = up->ParentNode())
                Offer(step, up, out);
            return;
        case Axis::kFollowingSibling:
            if (onAttribute) return;
            for (const XMLNode* next = node->NextSiblingNode(); next;
                 next = next->NextSiblingNode())
                Offer(step, next, out);
            return;
        case Axis::kPrecedingSibling:
            if (onAttribute) return;
            for (const XMLNode* prev = node->PreviousSiblingNode(); prev;
                 prev = prev->PreviousSiblingNode())
                Offer(step, prev, out);
            return;
        case Axis::kFollowing:
            // An attribute is followed by its element's content as well.
            if (onAttribute) Descendants(step, node, out);
            // Following leaves out the descendants of node, so the content added above for an
            // attribute is not repeated, and it comes earlier in document order.
            Following(step, node, out);
            return;
        case Axis::kPreceding:
            // An attribute needs no special case: the walk never offers its starting node, and the
            // element is an ancestor of the attribute.
            Preceding(step, node, out);
            return;
    }
}

}  // namespace detail::xpath
}  // namespace quillon
