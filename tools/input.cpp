// Reading an input file or the standard input into a document, and reporting what went wrong.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli.h"
#include "diagnostics.h"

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

// Sends a report to messages, or to standard error when messages is null.
void Emit(const std::string& report, std::string* messages) {
    if (messages) {
        *messages += report;
    } else {
        std::fputs(report.c_str(), stderr);
    }
}

void ReportUnreadable(const char* path, const char* reason, std::string* messages) {
    Emit(std::string("quillon: ") + DisplayName(path) + ": " + reason + "\n", messages);
}

void ReportUnreadable(const char* path, int error, std::string* messages) {
    ReportUnreadable(path, std::strerror(error ? error : EIO), messages);
}

// Reports the document's parse error. text is the input as read, when the caller has it;
// else stream, when not null, is read again from its start for the excerpt.
void ReportParseError(const char* path, XMLDocument* document, const std::string* text,
                      FILE* stream, std::string* messages) {
    const ParseFailure failure = FailureOf(*document);
    // The excerpt quotes the bytes as read, and the error's place is one in the text decoded to
    // UTF-8: only a UTF-8 document gets one.
    if (failure.code == XML_ERROR_ENCODING || std::strcmp(document->Encoding(), "UTF-8") != 0) {
        text = nullptr;
        stream = nullptr;
    }
    std::string report;
    try {
        std::string reread;
        bool haveText = text != nullptr;
        if (!text && stream) {
            // The parse wrote into its own copy; the excerpt needs the bytes as they are.
            document->Clear();
            std::rewind(stream);
            haveText = ReadWhole(stream, &reread);
            text = &reread;
        }
        DescribeFailure(DisplayName(path), failure, haveText ? *text : std::string(), haveText,
                        &report);
    } catch (const std::bad_alloc&) {
        // Too little memory for the excerpt: the first line alone.
        report.clear();
        DescribeFailure(DisplayName(path), failure, {}, false, &report);
    }
    Emit(report, messages);
}

// Reads all of stream into memory and parses it from there: for streams that cannot seek.
LoadStatus ParseStream(const char* path, FILE* stream, XMLDocument* document,
                       std::string* messages) {
    std::string text;
    errno = 0;
    if (!ReadWhole(stream, &text)) {
        ReportUnreadable(path, errno, messages);
        return LoadStatus::kUnreadable;
    }
    if (document->Parse(text.data(), text.size()) != XML_SUCCESS) {
        ReportParseError(path, document, &text, nullptr, messages);
        return LoadStatus::kMalformed;
    }
    return LoadStatus::kLoaded;
}

// LoadDocument without the care for memory.
LoadStatus Load(const char* path, XMLDocument* document, std::string* messages, FILE** opened) {
    if (std::strcmp(path, "-") == 0) return ParseStream(path, stdin, document, messages);

    FILE* stream = std::fopen(path, "rb");
    if (!stream) {
        ReportUnreadable(path, errno, messages);
        return LoadStatus::kUnreadable;
    }
    *opened = stream;
    struct stat info;
    int statError = fstat(fileno(stream), &info) == 0 ? 0 : errno;
    if (statError == 0 && S_ISDIR(info.st_mode)) statError = EISDIR;
    if (statError != 0) {
        ReportUnreadable(path, statError, messages);
        return LoadStatus::kUnreadable;
    }
    if (!S_ISREG(info.st_mode) || info.st_size == 0) {
        // A pipe or device (say, a shell's process substitution) cannot be measured, and some
        // regular files report a size of 0 while holding text: read these as a stream.
        return ParseStream(path, stream, document, messages);
    }
    // A regular file is read once, straight into the document's own buffer.
    errno = 0;
    const XMLError result = document->LoadFile(stream);
    if (result == XML_ERROR_FILE_READ_ERROR) {
        ReportUnreadable(path, errno, messages);
        return LoadStatus::kUnreadable;
    }
    if (result != XML_SUCCESS) {
        ReportParseError(path, document, nullptr, stream, messages);
        return LoadStatus::kMalformed;
    }
    return LoadStatus::kLoaded;
}

}  // namespace

LoadStatus LoadDocument(const char* path, XMLDocument* document, std::string* messages) {
    FILE* stream = nullptr;
    LoadStatus status;
    try {
        status = Load(path, document, messages, &stream);
    } catch (const std::bad_alloc&) {
        // A document too large for the memory there is: this file fails, the tool goes on.
        document->Clear();
        ReportUnreadable(path, "out of memory", messages);
        status = LoadStatus::kUnreadable;
    }
    if (stream) std::fclose(stream);
    return status;
}

}  // namespace quillon::cli
