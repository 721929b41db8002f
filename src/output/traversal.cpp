// Visitor traversal: Accept on every node kind, walking documents and elements without recursion.
//
// A tree built through the interface can be arbitrarily deep, so the walk keeps no stack: it
// descends through first children and climbs back through parent links. The callbacks come in
// exactly the order, and with exactly the effect, of the plain recursive walk:
//   Accept(container): if VisitEnter: for each child, in order: stop unless child.Accept;
//                      return VisitExit
// A child's next sibling is read only after that child's Accept has returned.
#include "quillon.h"

namespace quillon {

namespace {

bool Enter(const XMLNode& container, XMLVisitor* visitor) {
    if (const XMLElement* element = container.ToElement()) {
        return visitor->VisitEnter(*element, element->AttributeList());
    }
    return visitor->VisitEnter(*container.ToDocument());
}

bool Exit(const XMLNode& container, XMLVisitor* visitor) {
    if (const XMLElement* element = container.ToElement()) return visitor->VisitExit(*element);
    return visitor->VisitExit(*container.ToDocument());
}

// Walks top (a document or an element) and its subtree. `node` is the container whose children
// are being visited and `child` the next one to visit there, null once its loop is over.
bool Walk(const XMLNode& top, XMLVisitor* visitor) {
    const XMLNode* node = &top;
    const XMLNode* child = Enter(top, visitor) ? top.FirstChildNode() : nullptr;
    for (;;) {
        if (child) {
            if (const XMLElement* element = child->ToElement()) {
                node = element;
                child = Enter(*element, visitor) ? element->FirstChildNode() : nullptr;
            } else {
                child = child->Accept(visitor) ? child->NextSiblingNode() : nullptr;
            }
            continue;
        }
        const bool result = Exit(*node, visitor);
        if (node == &top) return result;
        child = result ? node->NextSiblingNode() : nullptr;
        node = node->ParentNode();
    }
}

}  // namespace

bool XMLNode::Accept(XMLVisitor* visitor) const {
    switch (Kind()) {
        case KIND_DOCUMENT:
            return static_cast<const XMLDocument*>(this)->Accept(visitor);
        case KIND_ELEMENT:
            return static_cast<const XMLElement*>(this)->Accept(visitor);
        case KIND_TEXT:
            return visitor->Visit(*static_cast<const XMLText*>(this));
        case KIND_COMMENT:
            return visitor->Visit(*static_cast<const XMLComment*>(this));
        case KIND_DECLARATION:
            return visitor->Visit(*static_cast<const XMLDeclaration*>(this));
        default:
            return visitor->Visit(*static_cast<const XMLUnknown*>(this));
    }
}

bool XMLDocument::Accept(XMLVisitor* visitor) const {
    return Walk(*this, visitor);
}

bool XMLElement::Accept(XMLVisitor* visitor) const {
    return Walk(*this, visitor);
}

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

}  // namespace quillon
