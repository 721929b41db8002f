// XMLPrinter's push interface: tags, attributes, text and other markup, with the line layout.
//
// Layout in brief: every new node starts on its own line, indented four spaces per level, unless
// the printer is compact or text has been written into an element that is still open; the first
// node of the output gets its indentation but no newline before it; a top-level element of an
// indented document ends its line.
#include <cstring>

#include "emit.h"
#include "escapes.h"
#include "quillon.h"

namespace quillon {

namespace {

// The conversion buffer every typed value is formatted into.
constexpr int kValueBufferSize = 200;

// A typed value in its text form, formatted into a zero-filled local buffer.
struct ValueText {
    template <class T>
    explicit ValueText(T value) {
        XMLUtil::ToStr(value, buffer, kValueBufferSize);
    }
    char buffer[kValueBufferSize] = {};
};

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

}  // namespace

void XMLPrinter::SealElementIfJustOpened() {
    if (!startTagOpen) return;
    startTagOpen = false;
    EmitByte('>');
}

void XMLPrinter::PrepareForNewNode(bool compactMode) {
    OutputScope scope(this);
    SealElementIfJustOpened();
    if (compactMode) return;
    // Text written into an open element suppresses the layout, also before the first indented
    // node (compact elements may have come first): indentation there would become part of the
    // text when the output is read back.
    if (textLevel < 0) {
        if (!firstNode) EmitByte('\n');
        EmitSpace(level);
    }
    firstNode = false;
}

void XMLPrinter::PushHeader(bool writeBOM, bool writeDeclaration) {
    OutputScope scope(this);
    if (writeBOM) Emit("\xEF\xBB\xBF", 3);
    if (writeDeclaration) PushDeclaration("xml version=\"1.0\"");
}

// declaration -> '<?' value '?>'
void XMLPrinter::PushDeclaration(const char* value) {
    OutputScope scope(this);
    PrepareForNewNode(compact);
    value = OrEmpty(value);
    Emit("<?", 2);
    EmitString(value);
    Emit("?>", 2);
}

// start tag -> '<' name (' ' name '="' value '"')* ('>' | '/>'), the end left pending
void XMLPrinter::OpenElement(const char* name, bool compactMode) {
    OutputScope scope(this);
    PrepareForNewNode(compactMode);
    name = OrEmpty(name);
    openElements.Append(name);
    Emit("<", 1);
    EmitString(name);
    startTagOpen = true;
    ++level;
}

void XMLPrinter::PushAttribute(const char* name, const char* value) {
    OutputScope scope(this);
    name = OrEmpty(name);
    if (roomAt && escapeEntities) {
        // The usual short attribute in one go: ' ', name, '="', value, '"'.
        EnsureRoom(1 + kShortRoom + 2 + kShortRoom + 1);
        char* w = roomAt;
        *w++ = ' ';
        w = detail::CopyEscaped(w, w + kShortText, &name, detail::kStopsPlain);
        if (!*name) {
            *w++ = '=';
            *w++ = '"';
            value = OrEmpty(value);
            w = detail::CopyEscaped(w, w + kShortText, &value, detail::kStopsAttribute);
            if (!*value) {
                *w++ = '"';
                roomAt = w;
                return;
            }
            roomAt = w;
            CopyToRoom(value, detail::kStopsAttribute);
            EmitByte('"');
            return;
        }
        roomAt = w;
        CopyToRoom(name, detail::kStopsPlain);
        Emit("=\"", 2);
        PrintString(value, false);
        EmitByte('"');
        return;
    }
    EmitByte(' ');
    EmitString(name);
    Emit("=\"", 2);
    PrintString(value, false);
    EmitByte('"');
}

void XMLPrinter::PushAttribute(const char* name, int value) {
    PushAttribute(name, ValueText(value).buffer);
}

void XMLPrinter::PushAttribute(const char* name, unsigned value) {
    PushAttribute(name, ValueText(value).buffer);
}

void XMLPrinter::PushAttribute(const char* name, int64_t value) {
    PushAttribute(name, ValueText(value).buffer);
}

void XMLPrinter::PushAttribute(const char* name, uint64_t value) {
    PushAttribute(name, ValueText(value).buffer);
}

void XMLPrinter::PushAttribute(const char* name, bool value) {
    PushAttribute(name, ValueText(value).buffer);
}

void XMLPrinter::PushAttribute(const char* name, double value) {
    PushAttribute(name, ValueText(value).buffer);
}

// end -> '/>' for an element without content | '</' name '>'
void XMLPrinter::CloseElement(bool compactMode) {
    // Closing with nothing open is a caller's mistake; it writes nothing rather than read
    // before the start of the name list.
    if (openElements.IsEmpty()) return;
    OutputScope scope(this);
    --level;
    const char* name = openElements.RemoveLast();
    if (startTagOpen) {
        Emit("/>", 2);
    } else {
        if (textLevel < 0 && !compactMode) {
            EmitByte('\n');
            EmitSpace(level);
        }
        Emit("</", 2);
        EmitString(name);
        Emit(">", 1);
    }
    if (textLevel == level) textLevel = -1;
    if (level == 0 && !compactMode) EmitByte('\n');
    startTagOpen = false;
}

// text -> escaped chars | '<![CDATA[' chars ']]>'
void XMLPrinter::PushText(const char* text, bool cdata) {
    OutputScope scope(this);
    textLevel = level - 1;
    SealElementIfJustOpened();
    if (cdata) {
        text = OrEmpty(text);
        Emit("<![CDATA[", 9);
        EmitString(text);
        Emit("]]>", 3);
    } else {
        PrintString(text, true);
    }
}

void XMLPrinter::PushText(int64_t value) {
    PushText(ValueText(value).buffer, false);
}

void XMLPrinter::PushText(uint64_t value) {
    PushText(ValueText(value).buffer, false);
}

void XMLPrinter::PushText(int value) {
    PushText(ValueText(value).buffer, false);
}

void XMLPrinter::PushText(unsigned value) {
    PushText(ValueText(value).buffer, false);
}

void XMLPrinter::PushText(bool value) {
    PushText(ValueText(value).buffer, false);
}

void XMLPrinter::PushText(float value) {
    PushText(ValueText(value).buffer, false);
}

void XMLPrinter::PushText(double value) {
    PushText(ValueText(value).buffer, false);
}

// comment -> '<!--' comment '-->'
void XMLPrinter::PushComment(const char* comment) {
    OutputScope scope(this);
    PrepareForNewNode(compact);
    comment = OrEmpty(comment);
    Emit("<!--", 4);
    EmitString(comment);
    Emit("-->", 3);
}

// other markup -> '<!' value '>'
void XMLPrinter::PushUnknown(const char* value) {
    OutputScope scope(this);
    PrepareForNewNode(compact);
    value = OrEmpty(value);
    Emit("<!", 2);
    EmitString(value);
    EmitByte('>');
}

}  // namespace quillon
