// Fuzz target: a character XML does not allow, put into a document that the strict parser
// accepts, is the fault the strict parser reports, at that character's own byte and line:
// whatever comes before it is well formed so far.
//
// Input: bytes 0 and 1 pick the place (a fraction of the document's length), byte 2 the
// character, the rest is the document text. Places inside a UTF-8 sequence move on to its end;
// a place between the "--" and '>' that end a comment is skipped (the "--" is the fault there).
// Lines are counted in the text with the character in it: put between a CR and an LF, it
// makes the CR a line end of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    XMLDocument doc;
    doc.SetStrict(true);
    if (doc.Parse(text.data(), text.size()) != XML_SUCCESS) return 0;
    // Positions count bytes of the text as given: only UTF-8 input.
    if (std::string(doc.Encoding()) != "UTF-8") return 0;

    size_t at = ((data[0] | (data[1] << 8)) * (text.size() + 1)) >> 16;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    if (at >= 2 && text.compare(at - 2, 2, "--") == 0) return 0;
    // The eighth is a zero byte.
    static const char* const kBad[] = {"\x01",         "\x1F",         "\xFF",        "\xC0\xAF",
                                       "\xED\xA0\x80", "\xEF\xBF\xBE", "\xEF\xBF\xBF"};
    const std::string bad = data[2] % 8 == 7 ? std::string(1, '\0') : kBad[data[2] % 8];
    std::string broken = text;
    broken.insert(at, bad);

    XMLDocument check;
    check.SetStrict(true);
    fuzz::Check(check.Parse(broken.data(), broken.size()) == XML_ERROR_CHARACTER,
                "a bad character is not the fault", check.ErrorStr());
    fuzz::Check(check.ErrorOffset() == at, "the fault is not at the bad character",
                std::to_string(at) + " " + check.ErrorStr());
    int line = 1;
    for (size_t i = 0; i < at; ++i)
        line += broken[i] == '\n' || (broken[i] == '\r' && broken[i + 1] != '\n');
    fuzz::Check(check.ErrorLine() == line, "the fault is not on the bad character's line",
                std::to_string(line) + " " + check.ErrorStr());
    return 0;
}
