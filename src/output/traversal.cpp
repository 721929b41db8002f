// Visitor traversal: Accept on every node kind, walking documents and elements without recursion.
//
// A tree built through the interface can be arbitrarily deep, so the walk keeps no stack: it
// descends through first children and climbs back through parent links. The callbacks come in
// exactly the order, and with exactly the effect, of the plain recursive walk:
//   Accept(container): if VisitEnter: for each child, in order: stop unless child.Accept;
//                      return VisitExit
// A child's next sibling is read only after that child's Accept has returned.
#include <typeinfo>

#include "quillon.h"

namespace quillon {

namespace {

// The callbacks of any visitor, through its virtual functions.
struct AnyVisitor {
    XMLVisitor* visitor;

    bool Enter(const XMLNode& container) const {
        if (const XMLElement* element = container.ToElement()) {
            return visitor->VisitEnter(*element, element->AttributeList());
        }
        return visitor->VisitEnter(*container.ToDocument());
    }
    bool Exit(const XMLNode& container) const {
        if (const XMLElement* element = container.ToElement()) return visitor->VisitExit(*element);
        return visitor->VisitExit(*container.ToDocument());
    }
    bool Leaf(const XMLNode& leaf) const { return leaf.Accept(visitor); }
};

// The callbacks of a plain XMLPrinter, whose dynamic type is known: the same functions, called
// directly.
struct PlainPrinter {
    XMLPrinter* printer;

    bool Enter(const XMLNode& container) const {
        if (const XMLElement* element = container.ToElement()) {
            return printer->XMLPrinter::VisitEnter(*element, element->AttributeList());
        }
        return printer->XMLPrinter::VisitEnter(*container.ToDocument());
    }
    bool Exit(const XMLNode& container) const {
        if (const XMLElement* element = container.ToElement()) {
            return printer->XMLPrinter::VisitExit(*element);
        }
        return printer->XMLPrinter::VisitExit(*container.ToDocument());
    }
    bool Leaf(const XMLNode& leaf) const {
        if (const XMLText* text = leaf.ToText()) return printer->XMLPrinter::Visit(*text);
        if (const XMLComment* comment = leaf.ToComment()) {
            return printer->XMLPrinter::Visit(*comment);
        }
        if (const XMLDeclaration* declaration = leaf.ToDeclaration()) {
            return printer->XMLPrinter::Visit(*declaration);
        }
        return printer->XMLPrinter::Visit(*leaf.ToUnknown());
    }
};

// Walks top (a document or an element) and its subtree. `node` is the container whose children
// are being visited and `child` the next one to visit there, null once its loop is over.
template <class Callbacks>
bool WalkWith(const XMLNode& top, Callbacks callbacks) {
    const XMLNode* node = &top;
    const XMLNode* child = callbacks.Enter(top) ? top.FirstChildNode() : nullptr;
    for (;;) {
        if (child) {
            if (child->ToElement()) {
                node = child;
                child = callbacks.Enter(*node) ? node->FirstChildNode() : nullptr;
            } else {
                child = callbacks.Leaf(*child) ? child->NextSiblingNode() : nullptr;
            }
            continue;
        }
        const bool result = callbacks.Exit(*node);
        if (node == &top) return result;
        child = result ? node->NextSiblingNode() : nullptr;
        node = node->ParentNode();
    }
}

bool Walk(const XMLNode& top, XMLVisitor* visitor) {
    if (typeid(*visitor) == typeid(XMLPrinter)) {
        return WalkWith(top, PlainPrinter{static_cast<XMLPrinter*>(visitor)});
    }
    return WalkWith(top, AnyVisitor{visitor});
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
    if (XMLPrinter* printer = XMLPrinter::PlainPrinter(visitor)) {
        return printer->PrintTree(*this);
    }
    return Walk(*this, visitor);
}

bool XMLElement::Accept(XMLVisitor* visitor) const {
    if (XMLPrinter* printer = XMLPrinter::PlainPrinter(visitor)) {
        return printer->PrintTree(*this);
    }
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
