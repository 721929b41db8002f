// Placeholder until the visitor traversal lands.
#include "quillon.h"

namespace quillon {
// The visitor's own result is handed back unchanged, so a caller looping over siblings can stop on
// false; visitor must not be null.
bool XMLText::Accept(XMLVisitor* visitor) const {
    return visitor->Visit(*this);
}
bool XMLComment::Accept(XMLVisitor* visitor) const {
    return visitor->Visit(*this);
}
bool XMLDeclaration::Accept(XMLVisitor* visitor) const {
    return visitor->Visit(*this);
}
bool XMLUnknown::Accept(XMLVisitor* visitor) const {
    return visitor->Visit(*this);
}
// Makes a single VisitExit call, without VisitEnter or a descent into children, and its result is
// the return value.
bool XMLElement::Accept(XMLVisitor* visitor) const {
    return visitor->VisitExit(*this);
}
bool XMLDocument::Accept(XMLVisitor* visitor) const {
    return visitor->VisitExit(*this);
}
}  // namespace quillon
