// XMLPrinter as a visitor: each node of a tree becomes push operations; XMLDocument::Print.
#include <cstdio>

#include "emit.h"
#include "quillon.h"
#include "whitespace.h"

namespace quillon {

// The kept marks of the parsed text being pushed, for as long as one push operation runs.
class XMLPrinter::KeptScope {
  public:
    KeptScope(XMLPrinter* target, unsigned marks) : printer(target) { printer->keptMarks = marks; }
    ~KeptScope() { printer->keptMarks = 0; }
    KeptScope(const KeptScope&) = delete;
    KeptScope& operator=(const KeptScope&) = delete;

  private:
    XMLPrinter* printer;
};

bool XMLPrinter::VisitEnter(const XMLDocument& document) {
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
        const char* value = a->Value();
        KeptScope kept(this, KeptMarksOf(*a));
        PushAttribute(a->Name(), value);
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
    const char* value = text.Value();
    KeptScope kept(this, text.IsCDataSection() ? 0u : KeptMarksOf(text));
    PushText(value, text.IsCDataSection());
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
