// Test access to a document's private storage: pools, the detached list and the parse state.
#ifndef QUILLON_TESTS_PROBE_H
#define QUILLON_TESTS_PROBE_H

#include <cstring>

#include "quillon.h"

namespace quillon {

struct DocumentProbe {
    struct PoolState {
        int live;
        int untracked;
        int blocks;
        int itemsPerBlock;
    };

    template <class Pool>
    static PoolState State(const Pool& pool) {
        return {pool.LiveItems(), pool.UntrackedItems(), pool.BlockCount(), Pool::kItemsPerBlock};
    }

    static PoolState Elements(const XMLDocument& d) { return State(d.elementStore); }
    static PoolState Attributes(const XMLDocument& d) { return State(d.attributeStore); }
    static PoolState Texts(const XMLDocument& d) { return State(d.textStore); }
    static PoolState Misc(const XMLDocument& d) { return State(d.miscStore); }

    // Live items over all four pools.
    static int LiveItems(const XMLDocument& d) {
        return d.elementStore.LiveItems() + d.attributeStore.LiveItems() + d.textStore.LiveItems() +
               d.miscStore.LiveItems();
    }
    static int DetachedCount(const XMLDocument& d) { return d.detachedNodes.Count(); }
    static int DetachedCapacity(const XMLDocument& d) { return d.detachedNodes.Capacity(); }
    static int NestingDepth(const XMLDocument& d) { return d.nestingDepth; }
    // The span that holds a node's value, as parsed (before any read decodes it).
    static const StrPair& ValueSpan(const XMLNode& node) { return node.value; }
    // Runs the inner parse (no cleanup after a failure), as loading a file does.
    static XMLError ParseInner(XMLDocument& d, const char* text) {
        d.Clear();
        const size_t length = std::strlen(text);
        std::memcpy(d.AllocateSourceText(length), text, length);
        d.Parse();
        return d.ErrorCode();
    }
};

}  // namespace quillon

#endif  // QUILLON_TESTS_PROBE_H
