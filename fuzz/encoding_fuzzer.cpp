// Fuzz target: random bytes in each encoding, through the decoders and through Parse and a save.
//
// Input: byte 0 picks the encoding, the rest is the document's text in it. Byte-oriented
// encodings get an XML declaration that names them in front, the UTF forms their byte-order
// mark. Checked: nothing crashes; a decoder that succeeds gives valid UTF-8; Parse fails with
// XML_ERROR_ENCODING exactly when the decoder fails; a parsed tree holds only UTF-8; a save in
// the same encoding either fails with XML_ERROR_ENCODING or reads back as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/encoding.h"
#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

struct Target {
    const char* name;
    const char* mark;  // byte-order mark, or null for a declaration
    size_t markSize;
};

const Target kTargets[] = {
    {"UTF-16LE", "\xFF\xFE", 2},     {"UTF-16BE", "\xFE\xFF", 2}, {"UTF-32LE", "\xFF\xFE\0\0", 4},
    {"UTF-32BE", "\0\0\xFE\xFF", 4}, {"ISO-8859-1", nullptr, 0},  {"US-ASCII", nullptr, 0},
    {"windows-1252", nullptr, 0},    {"Shift_JIS", nullptr, 0},   {"EUC-JP", nullptr, 0},
    {"ISO-2022-JP", nullptr, 0},     {"GB18030", nullptr, 0},     {"KOI8-R", nullptr, 0},
};

// Strict UTF-8: no overlong forms, no surrogates, nothing past 0x10FFFF.
bool IsUtf8(const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        const unsigned lead = *p;
        int n = 0;
        uint32_t cp = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            ++p;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            n = 2, cp = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            n = 3, cp = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            n = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < n) return false;
        for (int i = 1; i < n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i] & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += n;
    }
    return true;
}

// Decodes text as the document's first step does; false when the decoder refuses it.
bool Decode(const detail::EncodingChoice& choice, const std::string& input, std::string* out) {
    // A copy of exactly the input's size, so that any read past its end is caught.
    const std::vector<char> text(input.begin(), input.end());
    detail::EncodingFault fault;
    bool ok;
    if (choice.charset == detail::Charset::kIconv) {
        ok = detail::DecodeWithIconv(choice.name, text.data(), text.size(), out, &fault);
    } else {
        // The output buffer too is exactly as large as the decoder may fill.
        std::vector<char> decoded(detail::DecodedBound(choice.charset, text.size()));
        size_t produced = 0;
        ok = detail::DecodeBuiltIn(choice.charset, text.data(), text.size(), decoded.data(),
                                   &produced, &fault);
        if (ok) out->assign(decoded.data(), produced);
    }
    fuzz::Check(ok || (fault.line >= 1 && fault.detail[0] != '\0'), "a fault without detail");
    return ok;
}

// The root element printed.
std::string PrintedRoot(const XMLDocument& doc) {
    XMLPrinter printer(nullptr, true);
    if (const XMLElement* root = doc.RootElement()) root->Accept(&printer);
    return printer.OutputText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Target& target = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    detail::EncodingChoice choice;
    if (!detail::LookupEncoding(target.name, std::strlen(target.name), &choice)) return 0;

    std::string text =
        target.mark ? std::string(target.mark, target.markSize)
                    : std::string("<?xml version=\"1.0\" encoding=\"") + target.name + "\"?>";
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The bytes after a mark can make another one (FF FE 00 00 is UTF-32LE's): what detection
    // finds is what the text is decoded as.
    detail::EncodingFault fault;
    fuzz::Check(detail::DetectEncoding(text.data(), text.size(), &choice, &fault),
                "detection refused a known encoding", fault.detail);

    std::string decoded;
    const bool decodes = choice.charset == detail::Charset::kUtf8 || Decode(choice, text, &decoded);
    fuzz::Check(!decodes || choice.charset == detail::Charset::kUtf8 || IsUtf8(decoded),
                "a decoder gave invalid UTF-8", target.name);

    XMLDocument doc;
    const std::vector<char> exact(text.begin(), text.end());
    const XMLError result = doc.Parse(exact.data(), exact.size());
    fuzz::Check((result == XML_ERROR_ENCODING) == !decodes,
                "Parse and the decoder disagree on the encoding", doc.ErrorStr());
    if (result != XML_SUCCESS) return 0;
    fuzz::Check(std::strcmp(doc.Encoding(), choice.name) == 0, "another encoding reported");
    // UTF-8 text (only a mark can make it so here) passes through unchecked.
    if (choice.charset == detail::Charset::kUtf8) return 0;
    for (const XMLNode* node = &doc; node; node = fuzz::NextInWalk(node, &doc)) {
        if (const char* value = node->Value()) {
            fuzz::Check(IsUtf8(value), "a value is not UTF-8", value);
        }
        if (const XMLElement* element = node->ToElement()) {
            for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute()) {
                fuzz::Check(IsUtf8(a->Name()) && IsUtf8(a->Value()), "an attribute is not UTF-8");
            }
        }
    }

    // A mark and white space parse to no node, and print to a mark alone, which does not.
    if (!doc.FirstChildNode()) return 0;
    std::ostringstream saved;
    const XMLError save = doc.SaveFile(saved, true);
    fuzz::Check(save == XML_SUCCESS || save == XML_ERROR_ENCODING, "save failed otherwise",
                doc.ErrorStr());
    if (save != XML_SUCCESS) return 0;
    XMLDocument back;
    const std::string bytes = saved.str();
    fuzz::Check(back.Parse(bytes.data(), bytes.size()) == XML_SUCCESS, "the save does not parse",
                back.ErrorStr());
    // Printing and reading back can change a tree in UTF-8 too (a CR from a reference comes
    // back as a line end), so the save is compared with the same trip through UTF-8.
    const std::string printed = PrintedRoot(doc);
    XMLDocument viaUtf8;
    if (viaUtf8.Parse(printed.data(), printed.size()) != XML_SUCCESS) return 0;
    fuzz::Check(PrintedRoot(back) == PrintedRoot(viaUtf8), "the save reads back otherwise");
    return 0;
}
