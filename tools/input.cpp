// Reading an input file or the standard input into a document, and reporting what went wrong.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"

namespace quillon::cli {

namespace {

// The chunk in which a stream that cannot be measured (a pipe, a terminal) is read.
constexpr size_t kReadChunk = 64 * 1024;

// Reads the rest of stream into text. False on a read error, with errno telling why.
bool ReadWhole(FILE* stream, std::string* text) {
    for (;;) {
        const size_t have = text->size();
        text->resize(have + kReadChunk);
        const size_t got = std::fread(&(*text)[have], 1, kReadChunk, stream);
        text->resize(have + got);
        if (got < kReadChunk) return !std::ferror(stream);
    }
}

// The part of the document's message after "Line number=N", without its ": ", or "".
const char* ErrorDetail(const XMLDocument& document) {
    const char* message = document.ErrorStr();
    const char* line = std::strstr(message, "Line number=");
    if (!line) return "";
    const char* p = line + std::strlen("Line number=");
    while (*p >= '0' && *p <= '9')
        ++p;
    return (p[0] == ':' && p[1] == ' ') ? p + 2 : "";
}

void ReportParseError(const char* path, const XMLDocument& document) {
    // A detail can quote markup (a declaration's value) that holds line breaks; the report
    // stays on one line so that editors and scripts can read it line by line.
    std::string detail = ErrorDetail(document);
    for (char& ch : detail)
        if (ch == '\n' || ch == '\r') ch = ' ';
    std::fprintf(stderr, "%s:%d: %s%s%s\n", DisplayName(path), document.ErrorLine(),
                 document.ErrorName(), detail.empty() ? "" : ": ", detail.c_str());
}

void ReportUnreadable(const char* path, int error) {
    Complain("%s: %s", DisplayName(path), std::strerror(error ? error : EIO));
}

// Reads all of stream into memory and parses it from there: for streams that cannot seek.
LoadStatus ParseStream(const char* path, FILE* stream, XMLDocument* document) {
    std::string text;
    errno = 0;
    if (!ReadWhole(stream, &text)) {
        ReportUnreadable(path, errno);
        return LoadStatus::kUnreadable;
    }
    if (document->Parse(text.data(), text.size()) != XML_SUCCESS) {
        ReportParseError(path, *document);
        return LoadStatus::kMalformed;
    }
    return LoadStatus::kLoaded;
}

}  // namespace

LoadStatus LoadDocument(const char* path, XMLDocument* document) {
    if (std::strcmp(path, "-") == 0) return ParseStream(path, stdin, document);

    FILE* stream = std::fopen(path, "rb");
    if (!stream) {
        ReportUnreadable(path, errno);
        return LoadStatus::kUnreadable;
    }
    struct stat info;
    int statError = fstat(fileno(stream), &info) == 0 ? 0 : errno;
    if (statError == 0 && S_ISDIR(info.st_mode)) statError = EISDIR;
    if (statError != 0) {
        ReportUnreadable(path, statError);
        std::fclose(stream);
        return LoadStatus::kUnreadable;
    }
    LoadStatus status = LoadStatus::kLoaded;
    if (!S_ISREG(info.st_mode) || info.st_size == 0) {
        // A pipe or device (say, a shell's process substitution) cannot be measured, and some
        // regular files report a size of 0 while holding text: read these as a stream.
        status = ParseStream(path, stream, document);
    } else {
        // A regular file is read once, straight into the document's own buffer.
        errno = 0;
        const XMLError result = document->LoadFile(stream);
        if (result == XML_ERROR_FILE_READ_ERROR) {
            ReportUnreadable(path, errno);
            status = LoadStatus::kUnreadable;
        } else if (result != XML_SUCCESS) {
            ReportParseError(path, *document);
            status = LoadStatus::kMalformed;
        }
    }
    std::fclose(stream);
    return status;
}

}  // namespace quillon::cli
