// Error codes, their names, and the document's error state and message.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "quillon.h"

#if defined(__GNUC__)
#define QUILLON_NOINLINE_COLD __attribute__((noinline, cold))
#else
#define QUILLON_NOINLINE_COLD
#endif

namespace quillon {

// Bounds the message, detail included: a longer message is cut to 999 characters.
constexpr int kErrorMessageSize = 1000;

const char* const XMLDocument::errorNames[XML_ERROR_COUNT] = {
    "XML_SUCCESS",
    "XML_NO_ATTRIBUTE",
    "XML_WRONG_ATTRIBUTE_TYPE",
    "XML_ERROR_FILE_NOT_FOUND",
    "XML_ERROR_FILE_COULD_NOT_BE_OPENED",
    "XML_ERROR_FILE_READ_ERROR",
    "XML_ERROR_PARSING_ELEMENT",
    "XML_ERROR_PARSING_ATTRIBUTE",
    "XML_ERROR_PARSING_TEXT",
    "XML_ERROR_PARSING_CDATA",
    "XML_ERROR_PARSING_COMMENT",
    "XML_ERROR_PARSING_DECLARATION",
    "XML_ERROR_PARSING_UNKNOWN",
    "XML_ERROR_EMPTY_DOCUMENT",
    "XML_ERROR_MISMATCHED_ELEMENT",
    "XML_ERROR_PARSING",
    "XML_CAN_NOT_CONVERT_TEXT",
    "XML_NO_TEXT_NODE",
    "XML_ELEMENT_DEPTH_EXCEEDED",
    "XML_ERROR_FILE_WRITE_ERROR",
    "XML_ERROR_ENCODING",
    "XML_ERROR_ENTITY",
    "XML_ERROR_CHARACTER",
    "XML_ERROR_DOCTYPE",
};

const char* XMLDocument::ErrorIDToName(XMLError error) {
    if (error < 0 || error >= XML_ERROR_COUNT) return "XML_ERROR_UNKNOWN";
    return errorNames[error];
}

const char* XMLDocument::ErrorName() const {
    return ErrorIDToName(errorCode);
}

const char* XMLDocument::ErrorStr() const {
    const char* text = const_cast<StrPair&>(errorText).GetStr();
    return text ? text : "";
}

void XMLDocument::PrintError() const {
    std::puts(ErrorStr());
}

void XMLDocument::ClearError() {
    errorCode = XML_SUCCESS;
    errorLine = 0;
    errorColumn = 0;
    errorOffset = 0;
    errorText.Reset();
}

namespace {

// Formats the message "Error=NAME ErrorID=N (0xHEX) Line number=L[: detail]" into buffer.
void FormatMessage(char (&buffer)[kErrorMessageSize], XMLError error, int line, const char* format,
                   va_list args) {
    int used = std::snprintf(buffer, sizeof buffer, "Error=%s ErrorID=%d (0x%x) Line number=%d",
                             XMLDocument::ErrorIDToName(error), static_cast<int>(error),
                             static_cast<unsigned>(error), line);
    if (format && used >= 0 && used < kErrorMessageSize - 1) {
        used += std::snprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), ": ");
        if (used < kErrorMessageSize - 1) {
            std::vsnprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), format, args);
        }
    }
}

// The 1-based column of at on its line, in characters: the bytes after the line's start (the
// last LF before at, or start), without those that continue a UTF-8 sequence.
int ColumnOf(const char* start, const char* at) {
    int column = 1;
    for (const char* p = at; p > start && p[-1] != '\n'; --p) {
        if ((static_cast<unsigned char>(p[-1]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

}  // namespace

void XMLDocument::SetError(XMLError error, int line, const char* format, ...) {
    errorCode = error;
    errorLine = line;
    errorColumn = 0;
    errorOffset = 0;
    errorText.Reset();

    char buffer[kErrorMessageSize];
    va_list args;
    va_start(args, format);
    FormatMessage(buffer, error, line, format, args);
    va_end(args);
    errorText.SetStr(buffer);
}

// Rare (a name followed by a line break), so kept out of the parser's loops.
QUILLON_NOINLINE_COLD void XMLDocument::NoteErasedLineFeed(const char* at) {
    erasedLineFeeds.Append(at);
}

void XMLDocument::EndElementNameAt(XMLElement* element, char* nameEnd) {
    if (*nameEnd == '\n') element->SetBits(NAME_ENDS_LINE, NAME_ENDS_LINE);
    *nameEnd = 0;
}

// The listed line feeds, and those after the names of the elements parsed so far: every
// element the parse made is in the tree until the error is handled. Names made from an
// entity's text lie outside the document's text and are passed over.
const char* XMLDocument::ErasedLineFeedBefore(const char* at) const {
    const char* last = nullptr;
    for (int i = 0; i < erasedLineFeeds.Count(); ++i) {
        const char* erased = erasedLineFeeds[i];
        if (erased < at && (!last || erased > last)) last = erased;
    }
    const char* const end = sourceText + sourceLength;
    const XMLNode* node = FirstChildNode();
    while (node) {
        if (node->HasBits(NAME_ENDS_LINE)) {
            const char* name = node->Value();
            const char* erased = name + std::strlen(name);
            if (erased >= sourceText && erased < end && erased < at && (!last || erased > last))
                last = erased;
        }
        if (const XMLNode* child = node->FirstChildNode()) {
            node = child;
            continue;
        }
        while (node && !node->NextSiblingNode())
            node = node->ParentNode() == this ? nullptr : node->ParentNode();
        if (node) node = node->NextSiblingNode();
    }
    return last;
}

void XMLDocument::SetErrorAt(const char* at, XMLError error, int line, const char* format, ...) {
    errorCode = error;
    errorLine = line;
    // The parse overwrites the LF that ends a name; the line starts after the last of those
    // before at when that is later than the last LF still in place.
    const char* lineStart = sourceText;
    if (const char* erased = ErasedLineFeedBefore(at)) lineStart = erased + 1;
    errorColumn = ColumnOf(lineStart, at);
    // A byte-order mark (after white space at most) is no character of its line.
    if (byteOrderMark) {
        const char* mark = sourceText;
        int markLine = 1;
        for (; XMLUtil::IsBlank(static_cast<unsigned char>(*mark)); ++mark)
            markLine += *mark == '\n';
        if (markLine == line && mark + 3 <= at && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) {
            --errorColumn;
        }
    }
    errorOffset = static_cast<size_t>(at - sourceText);
    errorText.Reset();

    char buffer[kErrorMessageSize];
    va_list args;
    va_start(args, format);
    FormatMessage(buffer, error, line, format, args);
    va_end(args);
    errorText.SetStr(buffer);
}

}  // namespace quillon
