// Loading documents from files and streams, and saving them.
#include <cstdio>

#include "quillon.h"

namespace quillon {

XMLError XMLDocument::LoadFile(const char* path) {
    if (!path) {
        SetError(XML_ERROR_FILE_COULD_NOT_BE_OPENED, 0, "filename=<null>");
        return errorCode;
    }
    Clear();
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        SetError(XML_ERROR_FILE_NOT_FOUND, 0, "filename=%s", path);
        return errorCode;
    }
    // The file is closed on every way out, a failed allocation included.
    try {
        LoadFile(file);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return errorCode;
}

// The whole stream, from its start, is read with one fread straight into the buffer that the
// parse then works in, so a loaded file is held in memory once.
XMLError XMLDocument::LoadFile(FILE* stream) {
    Clear();
    std::fseek(stream, 0, SEEK_SET);
    // A stream that fails at once is told apart from an empty one.
    if (std::fgetc(stream) == EOF && std::ferror(stream)) {
        SetError(XML_ERROR_FILE_READ_ERROR, 0, nullptr);
        return errorCode;
    }
    std::fseek(stream, 0, SEEK_END);
    const long length = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    if (length == 0) {
        SetError(XML_ERROR_EMPTY_DOCUMENT, 0, nullptr);
        return errorCode;
    }
    if (length < 0) {
        SetError(XML_ERROR_FILE_READ_ERROR, 0, nullptr);
        return errorCode;
    }
    const size_t size = static_cast<size_t>(length);
    char* buffer = AllocateSourceText(size);
    if (std::fread(buffer, 1, size, stream) != size) {
        SetError(XML_ERROR_FILE_READ_ERROR, 0, nullptr);
        return errorCode;
    }
    buffer[size] = '\0';
    Parse();
    return errorCode;
}

XMLError XMLDocument::SaveFile(const char* path, bool compact) {
    if (!path) {
        SetError(XML_ERROR_FILE_COULD_NOT_BE_OPENED, 0, "filename=<null>");
        return errorCode;
    }
    FILE* file = std::fopen(path, "w");
    if (!file) {
        SetError(XML_ERROR_FILE_COULD_NOT_BE_OPENED, 0, "filename=%s", path);
        return errorCode;
    }
    try {
        SaveFile(file, compact);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    // Closing writes what is still buffered, so it can fail too.
    const bool closed = std::fclose(file) == 0;
    if (errorCode == XML_ERROR_FILE_WRITE_ERROR || !closed) {
        SetError(XML_ERROR_FILE_WRITE_ERROR, 0, "filename=%s", path);
    }
    return errorCode;
}

// The printer ignores the results of its writes; the stream's error indicator, checked after a
// flush, tells whether every byte reached the file.
XMLError XMLDocument::SaveFile(FILE* stream, bool compact) {
    ClearError();
    {
        XMLPrinter printer(stream, compact, 0);
        Print(&printer);
    }
    if (std::fflush(stream) != 0 || std::ferror(stream)) {
        SetError(XML_ERROR_FILE_WRITE_ERROR, 0, nullptr);
    }
    return errorCode;
}

}  // namespace quillon
