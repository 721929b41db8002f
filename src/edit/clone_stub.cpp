// Placeholder until cloning and comparison land.
#include "quillon.h"

namespace quillon {
// Every ShallowClone here ignores the document passed in and returns null, so no node is made and
// a caller has to test the result before linking it.
XMLNode* XMLText::ShallowClone(XMLDocument*) const {
    return nullptr;
}
XMLNode* XMLComment::ShallowClone(XMLDocument*) const {
    return nullptr;
}
XMLNode* XMLDeclaration::ShallowClone(XMLDocument*) const {
    return nullptr;
}
XMLNode* XMLUnknown::ShallowClone(XMLDocument*) const {
    return nullptr;
}
XMLNode* XMLElement::ShallowClone(XMLDocument*) const {
    return nullptr;
}
// False whatever the argument, so even a node compared with itself counts as different.
bool XMLText::ShallowEqual(const XMLNode*) const {
    return false;
}
bool XMLComment::ShallowEqual(const XMLNode*) const {
    return false;
}
bool XMLDeclaration::ShallowEqual(const XMLNode*) const {
    return false;
}
bool XMLUnknown::ShallowEqual(const XMLNode*) const {
    return false;
}
bool XMLElement::ShallowEqual(const XMLNode*) const {
    return false;
}
}  // namespace quillon
