// The document's side of encodings: the parse buffer made UTF-8, and the encoding it saves in.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/scan.h"
#include "encoding/encoding.h"
#include "quillon.h"

namespace quillon {

// UTF-8 text is copied as it stands (or, already in sourceText, left there): the parse of
// UTF-8 costs nothing more than the look at its first bytes. Any other encoding is decoded
// once into a new buffer that takes sourceText's place.
bool XMLDocument::ReadSource(const char* bytes, size_t length) {
    static_assert(sizeof encoding == detail::kMaxEncodingName + 1,
                  "the document holds the longest encoding name");
    if (detail::IsPlainUtf8(bytes, length)) {
        std::strcpy(encoding, "UTF-8");
        if (bytes != sourceText) std::memcpy(AllocateSourceText(length), bytes, length);
        return true;
    }
    detail::EncodingChoice choice;
    detail::EncodingFault fault;
    std::strcpy(encoding, "UTF-8");
    if (!detail::DetectEncoding(bytes, length, &choice, &fault)) {
        // A strict parse reports a name that breaks the grammar as a fault of the declaration.
        if (!(fault.malformedName && strict)) {
            SetError(XML_ERROR_ENCODING, fault.line, "%s", fault.detail);
            return false;
        }
        choice = detail::EncodingChoice();
    }
    if (choice.charset == detail::Charset::kUtf8) {
        if (bytes != sourceText) std::memcpy(AllocateSourceText(length), bytes, length);
        return true;
    }

    std::string viaIconv;
    size_t bound = 0;
    if (choice.charset == detail::Charset::kIconv) {
        if (!detail::DecodeWithIconv(choice.name, bytes, length, &viaIconv, &fault)) {
            SetError(XML_ERROR_ENCODING, fault.line, "%s", fault.detail);
            return false;
        }
        bound = viaIconv.size();
    } else {
        bound = detail::DecodedBound(choice.charset, length);
    }
    if (bound > static_cast<size_t>(-1) - 1 - detail::kScanSlack) throw std::bad_alloc();
    std::unique_ptr<char[]> decoded(new char[bound + 1 + detail::kScanSlack]);
    size_t produced = bound;
    if (choice.charset == detail::Charset::kIconv) {
        std::memcpy(decoded.get(), viaIconv.data(), produced);
    } else if (!detail::DecodeBuiltIn(choice.charset, bytes, length, decoded.get(), &produced,
                                      &fault)) {
        SetError(XML_ERROR_ENCODING, fault.line, "%s", fault.detail);
        return false;
    }
    // bytes may be sourceText itself: it goes only now that it has been read.
    ReleaseSourceText();
    sourceText = decoded.release();
    sourceLength = produced;
    std::memset(sourceText + produced, 0, 1 + detail::kScanSlack);
    std::strcpy(encoding, choice.name);
    return true;
}

XMLError XMLDocument::SetEncoding(const char* name) {
    detail::EncodingChoice choice;
    if (!name || !detail::LookupEncoding(name, std::strlen(name), &choice)) {
        return XML_ERROR_ENCODING;
    }
    std::strcpy(encoding, choice.name);
    return XML_SUCCESS;
}

}  // namespace quillon
