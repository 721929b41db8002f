// XMLPrinter as a visitor: each node of a tree becomes push operations; XMLDocument::Print.
#include <cstdio>

#include "emit.h"
#include "quillon.h"
#include "whitespace.h"

namespace quillon {

bool XMLPrinter::VisitEnter(const XMLDocument& document) {
    escapeEntities = document.DecodesEntities();
    whitespaceMode = document.WhitespaceSetting();
    PushHeader(document.ByteOrderMark(), false);
    return true;
}

bool XMLPrinter::VisitExit(const XMLDocument& /*document*/) {
    return true;
}

// A start tag's line break belongs to its parent's layout: an element inside an element asks
// CompactMode of the parent, a top-level element follows the printer's own setting. A plain
// XMLPrinter's CompactMode is known to answer its own setting, so it is not asked.
bool XMLPrinter::VisitEnter(const XMLElement& element, const XMLAttribute* firstAttribute) {
    // The start tag and all its attributes share one room.
    OutputScope scope(this);
    bool compactMode = compact;
    if (!DirectOutput()) {
        const XMLNode* parent = element.ParentNode();
        const XMLElement* parentElement = parent ? parent->ToElement() : nullptr;
        if (parentElement) compactMode = CompactMode(*parentElement);
    }
    OpenElement(element.Name(), compactMode);
    for (const XMLAttribute* a = firstAttribute; a; a = a->NextAttribute()) {
        PushAttribute(a->Name(), a->Value());
    }
    if (whitespaceMode == WHITESPACE_PRESERVE && detail::HasTextChild(element)) {
        openElements[openElements.Count() - 1].space |= detail::kNoLayout;
    }
    return true;
}

bool XMLPrinter::VisitExit(const XMLElement& element) {
    if (DirectOutput()) {
        XMLPrinter::CloseElement(compact);
    } else {
        CloseElement(CompactMode(element));
    }
    return true;
}

bool XMLPrinter::Visit(const XMLText& text) {
    PushText(text.Value(), text.IsCDataSection());
    return true;
}

bool XMLPrinter::Visit(const XMLComment& comment) {
    PushComment(comment.Value());
    return true;
}

bool XMLPrinter::Visit(const XMLDeclaration& declaration) {
    PushDeclaration(declaration.Value());
    return true;
}

bool XMLPrinter::Visit(const XMLUnknown& unknown) {
    PushUnknown(unknown.Value());
    return true;
}

void XMLDocument::Print(XMLPrinter* printer) const {
    if (printer) {
        Accept(printer);
        return;
    }
    XMLPrinter standardOutput(stdout);
    Accept(&standardOutput);
}

}  // namespace quillon
