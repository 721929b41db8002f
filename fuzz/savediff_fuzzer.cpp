// Fuzz target: what quillon writes of a document is, to libxml2, the document it read.
//
// Input: byte 0 picks the settings, the rest is the document. Bit 0: entities off; bits 1 and
// 2: the white-space mode (0 keep, 1 collapse, 2 preserve, 3 keep); bit 3: indented; bits 4 to
// 7: the output (0 a print to memory, 1 a save in the document's own encoding, then a save
// through a FILE* in each encoding of savediff::SaveEncodings(), without and with a byte-order
// mark). Documents that libxml2 or quillon's strict parse refuses are passed over, and so are
// the documents that no output can carry to another reader:
// - a text that keeps a reference the parser could not expand and also holds an escaped '&'
//   before a name and ';' (`&nbsp; &amp;nbsp;`): the tree does not record which is which, so
//   both are written as references, or (where the DOCTYPE declares entities) both escaped;
// - indented output of a document with text at its top level.
// The comparison itself is described in savediff.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "savediff.h"

using namespace quillon;

namespace {

// Whether the text has an escaped '&' directly before a name character, or before a character
// reference that may give one: `&amp;x`, `&#38;x`, `&#x26;x`, `&amp;&#65;`.
bool HoldsEscapedLookAlike(const std::string& text) {
    for (const char* escape : {"&amp;", "&#38;", "&#x26;", "&#X26;"}) {
        for (size_t at = text.find(escape); at != std::string::npos;
             at = text.find(escape, at + 1)) {
            const size_t next = at + std::strlen(escape);
            if (next < text.size() &&
                (XMLUtil::IsNameStart(static_cast<unsigned char>(text[next])) ||
                 static_cast<unsigned char>(text[next]) >= 0x80 ||
                 text.compare(next, 2, "&#") == 0))
                return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t settings = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool entities = !(settings & 1);
    const int modeBits = (settings >> 1) & 3;
    const Whitespace mode = modeBits == 1   ? WHITESPACE_COLLAPSE
                            : modeBits == 2 ? WHITESPACE_PRESERVE
                                            : WHITESPACE_KEEP;
    const bool compact = !(settings & 8);
    const unsigned output = settings >> 4;

    std::string before;
    if (!savediff::Read(text, false, nullptr, savediff::Normal(), &before)) return 0;
    // Only well-formed documents: libxml2 takes some text that is not (a '[' after a DOCTYPE
    // without one, as the start of its internal subset), which the lenient parse reads
    // otherwise.
    XMLDocument strict;
    strict.SetStrict(true);
    if (strict.Parse(text.data(), text.size()) != XML_SUCCESS) return 0;
    XMLDocument doc(entities, mode);
    if (doc.Parse(text.data(), text.size()) != XML_SUCCESS) return 0;
    if (!compact && savediff::HasTopLevelText(doc)) return 0;
    if (HoldsEscapedLookAlike(text)) return 0;
    // A CR from a reference in an entity's CDATA section is text of its own between two
    // sections, which libxml2 reads as part of the section and as a line end (see
    // savediff::CrFromEntities), so the modes that leave white space out cannot agree there.
    if (savediff::CrFromEntities(text) && text.find("<![CDATA[") != std::string::npos) return 0;

    std::string bytes;
    const char* forced = nullptr;
    std::string name = "print";
    if (output == 0) {
        bytes = savediff::Printed(doc, compact);
        forced = "UTF-8";
    } else {
        const auto& encodings = savediff::SaveEncodings();
        const size_t choice = output - 1;
        if (choice > 0) {
            name = encodings[(choice - 1) % encodings.size()];
            if (doc.SetEncoding(name.c_str()) != XML_SUCCESS) return 0;
            doc.SetByteOrderMark((choice - 1) / encodings.size() != 0);
        } else {
            name = doc.Encoding();
        }
        XMLError code = XML_SUCCESS;
        if (!savediff::SavedToStream(doc, compact, &bytes, &code)) {
            fuzz::Check(code == XML_ERROR_ENCODING, "save failed", doc.ErrorStr());
            return 0;
        }
        if (name.rfind("UTF-32", 0) == 0) {
            fuzz::Check(savediff::ToUtf8(name.c_str(), &bytes), "a save not valid in UTF-32", name);
            forced = "UTF-8";
        }
    }

    const std::string difference = savediff::Difference(
        text, entities, mode, compact, bytes, forced, output == 0 ? nullptr : name.c_str());
    fuzz::Check(difference.empty(), "libxml2 reads another document",
                name + "\n" + difference + "\n----\n" + bytes);
    return 0;
}
