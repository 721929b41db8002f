// Child reordering: the element children take the order of a caller's list, and every other
// child keeps its place.
#include <cstdint>
#include <list>
#include <vector>

#include "quillon.h"

namespace quillon {

namespace {

// The addresses of a node's element children, for checking a list against them in linear time
// without touching what its entries point at. Open addressing over a table at least twice the
// number of elements; an element once claimed by an entry cannot be claimed again.
class ElementSet {
  public:
    explicit ElementSet(size_t count) {
        size_t size = 16;
        while (size < 2 * count) {
            size *= 2;
        }
        slots.resize(size);
    }

    void Insert(const void* element) {
        Slot* slot = Find(element);
        slot->element = element;
    }

    // Claims element; false when it is not in the set or was claimed before.
    bool Claim(const void* element) {
        Slot* slot = Find(element);
        if (!slot->element || slot->claimed) return false;
        slot->claimed = true;
        return true;
    }

  private:
    struct Slot {
        const void* element = nullptr;
        bool claimed = false;
    };

    // The slot that holds element, or the empty slot where it would go.
    Slot* Find(const void* element) {
        const size_t mask = slots.size() - 1;
        const uint64_t key = reinterpret_cast<uintptr_t>(element);
        size_t i = static_cast<size_t>((key >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
        while (slots[i].element && slots[i].element != element) {
            i = (i + 1) & mask;
        }
        return &slots[i];
    }

    std::vector<Slot> slots;
};

}  // namespace

// A list that does not name exactly this node's element children, each once, changes neither
// the children nor the list.
void XMLNode::RearrangeChildren(std::list<const void*>& order) {
    if (order.empty() || !FirstChildNode()) return;

    std::vector<XMLNode*> children;
    size_t elementCount = 0;
    for (XMLNode* child = FirstChildNode(); child; child = child->NextSiblingNode()) {
        children.push_back(child);
        if (child->ToElement()) ++elementCount;
    }
    if (elementCount != order.size()) return;

    ElementSet elements(elementCount);
    for (XMLNode* child : children) {
        if (const XMLElement* element = child->ToElement()) {
            elements.Insert(static_cast<const void*>(element));
        }
    }
    for (const void* entry : order) {
        if (!elements.Claim(entry)) return;
    }

    for (XMLNode*& slot : children) {
        if (!slot->ToElement()) continue;
        slot = static_cast<XMLElement*>(const_cast<void*>(order.front()));
        order.pop_front();
    }

    // Relink the ring in array order: the first child's back link is the last child.
    XMLParentNode* self = static_cast<XMLParentNode*>(this);
    self->firstChild = children.front();
    XMLNode* previous = children.back();
    for (XMLNode* child : children) {
        child->previousSibling = previous;
        previous->nextSibling = child;
        previous = child;
    }
    previous->nextSibling = nullptr;
}

}  // namespace quillon
