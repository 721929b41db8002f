// Error codes, their names, and the document's error state and message.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "quillon.h"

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
    errorText.Reset();
}

void XMLDocument::SetError(XMLError error, int line, const char* format, ...) {
    errorCode = error;
    errorLine = line;
    errorText.Reset();

    char buffer[kErrorMessageSize];
    int used = std::snprintf(buffer, sizeof buffer, "Error=%s ErrorID=%d (0x%x) Line number=%d",
                             ErrorIDToName(error), static_cast<int>(error),
                             static_cast<unsigned>(error), line);
    if (format && used >= 0 && used < kErrorMessageSize - 1) {
        used += std::snprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), ": ");
        if (used < kErrorMessageSize - 1) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(buffer + used, sizeof buffer - static_cast<size_t>(used), format, args);
            va_end(args);
        }
    }
    errorText.SetStr(buffer);
}

}  // namespace quillon
