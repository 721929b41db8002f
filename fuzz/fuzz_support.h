// Shared helpers of the fuzz targets: printing, tree walks, tree equality and link checks.
//
// Every walk here runs without recursion, because the tree target builds trees of any depth.
#ifndef QUILLON_FUZZ_SUPPORT_H
#define QUILLON_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillon.h"

// The checks walk every node after every step; they are kept out of the coverage feedback,
// which would otherwise take most of the run's time and tells nothing about the library.
#define QUILLON_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

namespace quillon {
namespace fuzz {

// Stops the run with a message; libFuzzer records the input that got here as a crash.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "quillon fuzz check failed: %s\n%s\n", what, detail.c_str());
    std::abort();
}

inline void Check(bool condition, const char* what, const std::string& detail = std::string()) {
    if (!condition) Fail(what, detail);
}

// The document printed to memory, indented or compact.
inline std::string Printed(const XMLDocument& doc, bool compact) {
    XMLPrinter printer(nullptr, compact);
    doc.Print(&printer);
    return std::string(printer.OutputText(), static_cast<size_t>(printer.OutputSize() - 1));
}

// The next node of a pre-order walk of the subtree below top, or null after its last node.
QUILLON_FUZZ_UNTRACED inline const XMLNode* NextInWalk(const XMLNode* node, const XMLNode* top) {
    if (node->FirstChildNode()) return node->FirstChildNode();
    while (node != top) {
        if (node->NextSiblingNode()) return node->NextSiblingNode();
        node = node->ParentNode();
    }
    return nullptr;
}

inline bool SameBytes(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::string(a) == b;
}

// The kind of a node as a small number, so that two nodes of different documents compare.
inline int KindOf(const XMLNode* node) {
    if (node->ToElement()) return 1;
    if (const XMLText* text = node->ToText()) return text->IsCDataSection() ? 3 : 2;
    if (node->ToComment()) return 4;
    if (node->ToDeclaration()) return 5;
    if (node->ToUnknown()) return 6;
    if (node->ToDocument()) return 7;
    return 0;
}

// One node alone: kind, CDATA flag, value, and for elements every attribute name and value in
// order. Returns an empty string when equal, else what differs.
inline std::string NodeDifference(const XMLNode* a, const XMLNode* b) {
    if (KindOf(a) != KindOf(b)) return "kind";
    if (!a->ToDocument() && !SameBytes(a->Value(), b->Value())) {
        return std::string("value '") + a->Value() + "' vs '" + b->Value() + "'";
    }
    const XMLElement* ea = a->ToElement();
    const XMLElement* eb = b->ToElement();
    if (!ea) return std::string();
    const XMLAttribute* x = ea->AttributeList();
    const XMLAttribute* y = eb->AttributeList();
    for (; x && y; x = x->NextAttribute(), y = y->NextAttribute()) {
        if (!SameBytes(x->Name(), y->Name())) return std::string("attribute name ") + x->Name();
        if (!SameBytes(x->Value(), y->Value())) {
            return std::string("attribute value '") + x->Value() + "' vs '" + y->Value() + "'";
        }
    }
    if (x || y) return "attribute count";
    return std::string();
}

// Two subtrees node by node in walk order, with the same shape. Empty when equal.
inline std::string TreeDifference(const XMLNode* a, const XMLNode* b) {
    const XMLNode* x = a;
    const XMLNode* y = b;
    while (x && y) {
        std::string difference = NodeDifference(x, y);
        if (!difference.empty()) return difference;
        if (!x->FirstChildNode() != !y->FirstChildNode()) return "children";
        // Climb both walks in step, so that the shapes are compared too.
        if (x->FirstChildNode()) {
            x = x->FirstChildNode();
            y = y->FirstChildNode();
            continue;
        }
        for (;;) {
            if (x == a) return y == b ? std::string() : "shape";
            if (!x->NextSiblingNode() != !y->NextSiblingNode()) return "sibling count";
            if (x->NextSiblingNode()) {
                x = x->NextSiblingNode();
                y = y->NextSiblingNode();
                break;
            }
            x = x->ParentNode();
            y = y->ParentNode();
        }
    }
    return x == y ? std::string() : "shape";
}

// The links below top: each child's parent is its container, previous and next agree, the
// container's first and last are the ends of the chain, and every node belongs to doc.
// Returns the number of nodes below top.
QUILLON_FUZZ_UNTRACED inline long CheckLinks(const XMLNode* top, const XMLDocument* doc) {
    long nodes = 0;
    for (const XMLNode* node = top; node; node = NextInWalk(node, top)) {
        Check(node->OwnerDocument() == doc, "node of another document in the tree");
        const XMLNode* previous = nullptr;
        for (const XMLNode* child = node->FirstChildNode(); child;
             child = child->NextSiblingNode()) {
            Check(child->ParentNode() == node, "child's parent is not its container");
            Check(child->PreviousSiblingNode() == previous, "previous link disagrees");
            Check(!child->ToDocument(), "a document inside a tree");
            previous = child;
            ++nodes;
        }
        Check(node->LastChildNode() == previous, "last child is not the end of the chain");
        Check(!node->FirstChildNode() == !node->LastChildNode(), "first and last disagree");
    }
    return nodes;
}

}  // namespace fuzz
}  // namespace quillon

#endif  // QUILLON_FUZZ_SUPPORT_H
