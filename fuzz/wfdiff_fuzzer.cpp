// Fuzz target: the strict parser and expat agree on whether a document is well formed.
//
// expat runs with no external entity handler, so neither side reads anything outside the
// document; it first runs with parameter entities never expanded and, where that leaves a
// parameter entity of the internal subset unread, again with them expanded.
//
// Known differences are filtered before the comparison. Where expat departs from XML 1.0 Fifth
// Edition:
// - It names characters by the older name tables, so it refuses names of some non-ASCII
//   characters that the Fifth Edition allows: a document that holds such characters (as UTF-8,
//   UTF-16 or a character reference) and that expat refuses as an invalid token or a syntax
//   error is skipped; so is one that expat takes with U+00AA, U+00B5 or U+00BA in a name,
//   letters by those tables and no name characters by the Fifth Edition's.
// - It takes any version number in the XML declaration, where only 1.x is XML 1.0.
// - It lets a UTF-8 byte-order mark win over a declaration that names another encoding, and
//   takes a UTF-16 text with an odd byte at its end; both are fatal errors.
// - It checks neither the text of an internal parameter entity against the declarations it
//   must hold, nor the declarations after a parameter entity it has not read, nor that a
//   standalone document declares its parameter entities: a document with '%' that expat
//   accepts is skipped.
// Where this library chooses, or has a known gap:
// - expat knows only a few encodings: a document it refuses for its encoding is skipped.
// - Elements nest at most 99 deep, and entity expansion is bounded; a document past a limit
//   is skipped.
// - In a document with an external subset, the strict parse checks the text of an entity that an
//   ATTLIST default names against every entity of the subset, where expat takes only those
//   declared before the default: a document with an ATTLIST and an external identifier that
//   expat accepts is skipped.
#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

bool Holds(const char* text, size_t size, const char* part) {
    const size_t n = std::strlen(part);
    for (size_t i = 0; i + n <= size; ++i)
        if (std::memcmp(text + i, part, n) == 0) return true;
    return false;
}

// Whether the text holds a character outside ASCII: any byte above 0x7F, a character
// reference, or the byte-order mark or NUL bytes of UTF-16.
bool HoldsNonAscii(const char* text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80 || text[i] == 0) return true;
    return Holds(text, size, "&#");
}

struct ExpatResult {
    bool accepts;
    XML_Error error;
    std::string detail;
};

ExpatResult ParseWithExpat(const char* text, size_t size, XML_ParamEntityParsing entities) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetParamEntityParsing(parser, entities);
    ExpatResult result;
    result.accepts = XML_Parse(parser, text, static_cast<int>(size), 1) == XML_STATUS_OK;
    result.error = result.accepts ? XML_ERROR_NONE : XML_GetErrorCode(parser);
    if (!result.accepts) {
        result.detail = std::string(XML_ErrorString(result.error)) + " on line " +
                        std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const char* text = reinterpret_cast<const char*>(data);

    XMLDocument doc;
    doc.SetStrict(true);
    const bool strictAccepts = doc.Parse(text, size) == XML_SUCCESS;
    const std::string strictDetail = strictAccepts ? std::string() : doc.ErrorStr();

    ExpatResult expat = ParseWithExpat(text, size, XML_PARAM_ENTITY_PARSING_NEVER);
    const bool parameterEntities = std::memchr(text, '%', size) != nullptr;
    if (strictAccepts != expat.accepts && parameterEntities)
        expat = ParseWithExpat(text, size, XML_PARAM_ENTITY_PARSING_ALWAYS);
    if (strictAccepts == expat.accepts) return 0;

    if (expat.error == XML_ERROR_UNKNOWN_ENCODING || expat.error == XML_ERROR_INCORRECT_ENCODING)
        return 0;
    if (strictAccepts &&
        (expat.error == XML_ERROR_INVALID_TOKEN || expat.error == XML_ERROR_SYNTAX) &&
        HoldsNonAscii(text, size))
        return 0;
    // The older name tables count U+00AA, U+00B5 and U+00BA as letters, which the Fifth
    // Edition's name characters leave out: where expat takes a name with one of them, the
    // strict parse rightly refuses it. A byte of any of their values, in whatever encoding,
    // sets the document apart.
    if (expat.accepts && (std::memchr(text, 0xAA, size) || std::memchr(text, 0xB5, size) ||
                          std::memchr(text, 0xBA, size)))
        return 0;
    if (expat.accepts && Holds(text, size, "<!ATTLIST") &&
        (Holds(text, size, "SYSTEM") || Holds(text, size, "PUBLIC")))
        return 0;
    if (doc.ErrorCode() == XML_ELEMENT_DEPTH_EXCEEDED) return 0;
    for (const char* skipped : {"a version of the form 1.x", "in UTF-8 with a byte-order mark",
                                "truncated sequence", "nest more than", "size limit of"}) {
        if (expat.accepts && strictDetail.find(skipped) != std::string::npos) return 0;
    }
#ifdef WFDIFF_SECOND_OPINION
    // A campaign build may ask a second parser, and stop only where it sides with expat.
    if (!SecondOpinionAgrees(text, size, expat.accepts)) return 0;
#else
    if (expat.accepts && parameterEntities) return 0;
#endif
    if (strictAccepts) fuzz::Fail("strict accepts what expat refuses", expat.detail);
    fuzz::Fail("strict refuses what expat accepts", strictDetail);
}
