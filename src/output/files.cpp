// Loading documents from files and streams, and saving them in their encoding.
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "encoding/encoding.h"
#include "quillon.h"

namespace quillon {

namespace {

// The chunk in which a stream that cannot seek (a pipe, a terminal) is read.
constexpr size_t kReadChunk = 64 * 1024;

// Reads the rest of stream into text. False on a read error.
bool ReadToEnd(FILE* stream, std::string* text) {
    for (;;) {
        const size_t have = text->size();
        text->resize(have + kReadChunk);
        const size_t got = std::fread(&(*text)[have], 1, kReadChunk, stream);
        text->resize(have + got);
        if (got < kReadChunk) return !std::ferror(stream);
    }
}

// Whether the document prints as it must be saved: in UTF-8, and with no declaration that
// names another encoding (which the save would have to correct).
bool PrintsAsSaved(const XMLDocument& document) {
    if (std::strcmp(document.Encoding(), "UTF-8") != 0) return false;
    const XMLNode* first = document.FirstChildNode();
    const XMLDeclaration* declaration = first ? first->ToDeclaration() : nullptr;
    if (!declaration || !declaration->Value()) return true;
    const std::string text = std::string("<?") + declaration->Value() + "?>";
    return detail::PrintedFitsUtf8(text.data(), text.size());
}

// Converts what printer holds into the document's encoding. A declaration that has to be added
// gets a line of its own when the text has more than one line (as indented text always has).
bool EncodeOutput(const char* encoding, const XMLPrinter& printer, std::string* encoded,
                  detail::EncodingFault* fault) {
    detail::EncodingChoice target;
    detail::LookupEncoding(encoding, std::strlen(encoding), &target);
    const char* printed = printer.OutputText();
    const bool lines = std::strchr(printed, '\n') != nullptr;
    return detail::EncodePrinted(target, printed, static_cast<size_t>(printer.OutputSize() - 1),
                                 lines, encoded, fault);
}

}  // namespace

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

// A stream that can seek is read from its start with one fread straight into the buffer that
// the parse then works in, so a loaded UTF-8 file is held in memory once. One that cannot is
// read in chunks to its end.
XMLError XMLDocument::LoadFile(FILE* stream) {
    Clear();
    long length = -1;
    if (std::fseek(stream, 0, SEEK_SET) == 0) {
        // A stream that fails at once is told apart from an empty one.
        if (std::fgetc(stream) == EOF && std::ferror(stream)) {
            SetError(XML_ERROR_FILE_READ_ERROR, 0, nullptr);
            return errorCode;
        }
        std::fseek(stream, 0, SEEK_END);
        length = std::ftell(stream);
        std::fseek(stream, 0, SEEK_SET);
    }
    if (length < 0) {
        std::string text;
        if (!ReadToEnd(stream, &text)) {
            SetError(XML_ERROR_FILE_READ_ERROR, 0, nullptr);
            return errorCode;
        }
        if (text.empty()) {
            SetError(XML_ERROR_EMPTY_DOCUMENT, 0, nullptr);
            return errorCode;
        }
        if (!ReadSource(text.data(), text.size())) return errorCode;
        ParseWithOriginal(text.data(), text.size());
        return errorCode;
    }
    if (length == 0) {
        SetError(XML_ERROR_EMPTY_DOCUMENT, 0, nullptr);
        return errorCode;
    }
    const size_t size = static_cast<size_t>(length);
    char* buffer = AllocateSourceText(size);
    if (std::fread(buffer, 1, size, stream) != size) {
        SetError(XML_ERROR_FILE_READ_ERROR, 0, nullptr);
        return errorCode;
    }
    buffer[size] = '\0';
    if (!ReadSource(buffer, size)) return errorCode;
    Parse();
    // A strict fault that the parse finds after the check is placed on the lines that LF alone
    // ends, in a buffer the parse has written into. Where the text holds a CR, it is read once
    // more to place the fault on XML's lines, as a parse from memory does.
    if (strict && HasError() && errorOffset > 0 && std::fseek(stream, 0, SEEK_SET) == 0) {
        std::string text(size, '\0');
        if (std::fread(&text[0], 1, size, stream) == size && std::memchr(text.data(), '\r', size)) {
            RelineStrictError(text.data(), size);
        }
    }
    return errorCode;
}

XMLError XMLDocument::LoadFile(std::istream& in) {
    Clear();
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        text.append(chunk, static_cast<size_t>(in.gcount()));
    if (in.bad()) {
        SetError(XML_ERROR_FILE_READ_ERROR, 0, nullptr);
        return errorCode;
    }
    if (text.empty()) {
        SetError(XML_ERROR_EMPTY_DOCUMENT, 0, nullptr);
        return errorCode;
    }
    if (!ReadSource(text.data(), text.size())) return errorCode;
    ParseWithOriginal(text.data(), text.size());
    return errorCode;
}

XMLError XMLDocument::SaveFile(const char* path, bool compact) {
    if (!path) {
        SetError(XML_ERROR_FILE_COULD_NOT_BE_OPENED, 0, "filename=<null>");
        return errorCode;
    }
    // Text in another encoding is made whole before the file is opened, so a character that
    // cannot be written leaves the file as it was.
    std::string encoded;
    const bool direct = PrintsAsSaved(*this);
    if (!direct) {
        ClearError();
        XMLPrinter printer(nullptr, compact, 0);
        Print(&printer);
        detail::EncodingFault fault;
        if (!EncodeOutput(encoding, printer, &encoded, &fault)) {
            SetError(XML_ERROR_ENCODING, fault.line, "%s", fault.detail);
            return errorCode;
        }
    }
    FILE* file = std::fopen(path, "w");
    if (!file) {
        SetError(XML_ERROR_FILE_COULD_NOT_BE_OPENED, 0, "filename=%s", path);
        return errorCode;
    }
    if (direct) {
        try {
            SaveFile(file, compact);
        } catch (...) {
            std::fclose(file);
            throw;
        }
    } else if (std::fwrite(encoded.data(), 1, encoded.size(), file) != encoded.size() ||
               std::fflush(file) != 0) {
        errorCode = XML_ERROR_FILE_WRITE_ERROR;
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
    if (PrintsAsSaved(*this)) {
        {
            XMLPrinter printer(stream, compact, 0);
            Print(&printer);
        }
        if (std::fflush(stream) != 0 || std::ferror(stream)) {
            SetError(XML_ERROR_FILE_WRITE_ERROR, 0, nullptr);
        }
        return errorCode;
    }
    XMLPrinter printer(nullptr, compact, 0);
    return SaveFile(stream, &printer);
}

XMLError XMLDocument::SaveFile(FILE* stream, XMLPrinter* printer) {
    ClearError();
    Print(printer);
    std::string encoded;
    const char* bytes = printer->OutputText();
    size_t size = static_cast<size_t>(printer->OutputSize() - 1);
    if (!PrintsAsSaved(*this)) {
        detail::EncodingFault fault;
        if (!EncodeOutput(encoding, *printer, &encoded, &fault)) {
            SetError(XML_ERROR_ENCODING, fault.line, "%s", fault.detail);
            return errorCode;
        }
        bytes = encoded.data();
        size = encoded.size();
    }
    if (std::fwrite(bytes, 1, size, stream) != size || std::fflush(stream) != 0 ||
        std::ferror(stream)) {
        SetError(XML_ERROR_FILE_WRITE_ERROR, 0, nullptr);
    }
    return errorCode;
}

XMLError XMLDocument::SaveFile(std::ostream& out, bool compact) {
    ClearError();
    XMLPrinter printer(nullptr, compact, 0);
    Print(&printer);
    const char* printed = printer.OutputText();
    const size_t size = static_cast<size_t>(printer.OutputSize() - 1);
    if (PrintsAsSaved(*this)) {
        out.write(printed, static_cast<std::streamsize>(size));
    } else {
        detail::EncodingFault fault;
        std::string encoded;
        if (!EncodeOutput(encoding, printer, &encoded, &fault)) {
            SetError(XML_ERROR_ENCODING, fault.line, "%s", fault.detail);
            return errorCode;
        }
        out.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    }
    out.flush();
    if (!out) SetError(XML_ERROR_FILE_WRITE_ERROR, 0, nullptr);
    return errorCode;
}

void XMLDocument::Print(std::ostream& out, bool compact) const {
    XMLPrinter printer(nullptr, compact, 0);
    Print(&printer);
    out.write(printer.OutputText(), static_cast<std::streamsize>(printer.OutputSize() - 1));
}

}  // namespace quillon
