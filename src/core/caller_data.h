// The document's table of caller data, kept beside the tree so that nodes carry no field for it.
#ifndef QUILLON_CORE_CALLER_DATA_H
#define QUILLON_CORE_CALLER_DATA_H

#include <unordered_map>

#include "quillon.h"

namespace quillon {

struct XMLDocument::CallerDataTable {
    std::unordered_map<const XMLNode*, void*> entries;
};

}  // namespace quillon

#endif  // QUILLON_CORE_CALLER_DATA_H
