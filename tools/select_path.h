// The element paths of the select command: their grammar, and matching them against a tree.
#ifndef QUILLON_TOOLS_SELECT_PATH_H
#define QUILLON_TOOLS_SELECT_PATH_H

#include <string>
#include <vector>

#include "quillon.h"

namespace quillon::cli {

// One step of a path: an element name or "*" for any element, and a 1-based position among
// the elements that the step's name test admits, or 0 for all of them.
struct PathStep {
    std::string name;  // empty for "*"
    int position = 0;
};

// path -> ('/' step)+ ('/@' name)?
// step -> (name | '*') ('[' position ']')?
// The first step is tested against the top-level elements of the document.
struct SelectPath {
    std::vector<PathStep> steps;
    std::string attribute;  // empty unless the path ends in "/@name"
};

// Reads text into path. On a fault returns false and sets *error to what is wrong, naming the
// character at which it was found.
bool ParseSelectPath(const char* text, SelectPath* path, std::string* error);

// Calls onMatch(element) for every element of document that the path's steps reach, in
// document order.
template <class OnMatch>
void ForEachMatch(const XMLDocument& document, const SelectPath& path, OnMatch&& onMatch);

// ---- implementation ------------------------------------------------------------------------

namespace detail {

template <class OnMatch>
void MatchFrom(const XMLNode& parent, const SelectPath& path, size_t stepIndex, OnMatch& onMatch) {
    const PathStep& step = path.steps[stepIndex];
    const bool lastStep = stepIndex + 1 == path.steps.size();
    int admitted = 0;
    for (const XMLNode* child = parent.FirstChildNode(); child; child = child->NextSiblingNode()) {
        const XMLElement* element = child->ToElement();
        if (!element) continue;
        if (!step.name.empty() && !XMLUtil::SameText(element->Name(), step.name.c_str())) continue;
        ++admitted;
        if (step.position != 0 && admitted != step.position) continue;
        if (lastStep)
            onMatch(*element);
        else
            MatchFrom(*element, path, stepIndex + 1, onMatch);
        if (step.position != 0) break;
    }
}

}  // namespace detail

template <class OnMatch>
void ForEachMatch(const XMLDocument& document, const SelectPath& path, OnMatch&& onMatch) {
    if (!path.steps.empty()) detail::MatchFrom(document, path, 0, onMatch);
}

}  // namespace quillon::cli

#endif  // QUILLON_TOOLS_SELECT_PATH_H
