// XMLPrinter's push interface: tags, attributes, text and other markup, laid out by layout.h.
#include <charconv>
#include <climits>
#include <cstring>
#include <new>

#include "emit.h"
#include "escapes.h"
#include "layout.h"
#include "quillon.h"
#include "whitespace.h"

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

// The digits std::to_chars may need for a float in its shortest form, with room to spare.
constexpr int kFloatTextSize = 32;

}  // namespace

unsigned char XMLPrinter::OpenSpace() const {
    if (openElements.IsEmpty()) return detail::kTopLevelSpace;
    return openElements[openElements.Count() - 1].space;
}

void XMLPrinter::SealElementIfJustOpened() {
    EmitSink sink(this);
    detail::SealStartTag(layout, sink);
}

void XMLPrinter::PrepareForNewNode(bool compactMode) {
    OutputScope scope(this);
    EmitSink sink(this);
    detail::BeforeNode(layout, compactMode, OpenSpace(), sink);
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
    // The name is kept for the end tag in the printer's own store, so the caller's may go.
    const size_t length = std::strlen(name);
    if (length >= static_cast<size_t>(INT_MAX - openNames.Count())) throw std::bad_alloc();
    const int offset = openNames.Count();
    std::memcpy(openNames.AppendMany(static_cast<int>(length) + 1), name, length + 1);
    openElements.Append(
        OpenEntry{offset, static_cast<int>(length),
                  detail::InheritedSpace(OpenSpace(), openElements.IsEmpty(), whitespaceMode)});
    Emit("<", 1);
    EmitString(name);
    detail::StartTagWritten(layout);
}

void XMLPrinter::PushAttribute(const char* name, const char* value) {
    OutputScope scope(this);
    name = OrEmpty(name);
    if (layout.startTagOpen && !openElements.IsEmpty()) {
        OpenEntry& open = openElements[openElements.Count() - 1];
        open.space = detail::SpaceAfterAttribute(open.space, name, OrEmpty(value), whitespaceMode);
    }
    if (roomAt && !keptMarks) {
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
    const char quote = detail::ValueQuote(OrEmpty(value), keptMarks);
    Emit(quote == '"' ? "=\"" : "='", 2);
    PrintString(value, false);
    EmitByte(quote);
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

// The shortest text that reads back as the same float.
void XMLPrinter::PushAttribute(const char* name, float value) {
    char text[kFloatTextSize];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    PushAttribute(name, text);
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
    const OpenEntry open = openElements[openElements.Count() - 1];
    const size_t length = static_cast<size_t>(open.nameLength);
    EmitSink sink(this);
    detail::EndOfElement(layout, compactMode, open.space, length, sink,
                         [&] { Emit(openNames.Data() + open.nameOffset, length); });
    openElements.RemoveLast();
    openNames.Shrink(openNames.Count() - open.nameOffset);
}

// text -> escaped chars | '<![CDATA[' chars ']]>'
void XMLPrinter::PushText(const char* text, bool cdata) {
    OutputScope scope(this);
    EmitSink sink(this);
    detail::BeforeText(layout, sink);
    text = OrEmpty(text);
    const unsigned char space = OpenSpace();
    // Text read back in a mode that keeps white space would take layout next to it as content.
    if (whitespaceMode == WHITESPACE_PRESERVE && !openElements.IsEmpty()) {
        openElements[openElements.Count() - 1].space |= detail::kNoLayout;
    }
    if (cdata) {
        Emit("<![CDATA[", 9);
        for (detail::CDataBreak next = detail::CDataBreak::kSplit;
             next != detail::CDataBreak::kEnd;) {
            const size_t piece = detail::CDataPiece(text, &next);
            Emit(text, piece);
            text += piece;
            if (next == detail::CDataBreak::kSplit) {
                Emit(detail::kCDataSplit, detail::kCDataSplitLength);
            } else if (next == detail::CDataBreak::kCarriageReturn) {
                Emit(detail::kCDataCarriageReturn, detail::kCDataCarriageReturnLength);
                ++text;
            }
        }
        Emit("]]>", 3);
    } else if (!(keptMarks & StrPair::AS_WRITTEN) &&
               detail::NeedsBlankReferences(text, space, whitespaceMode)) {
        WriteBlankText(text);
    } else {
        PrintString(text, true);
    }
}

// Text of white space only, each byte as its character reference; an empty text as one space.
void XMLPrinter::WriteBlankText(const char* text) {
    if (!*text) text = " ";
    for (; *text; ++text) {
        char reference[6];
        const size_t length = detail::BlankReference(*text, reference);
        EmitByte('&');
        Emit(reference + 1, length - 2);
        EmitByte(';');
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
