// Fuzz target: parse any bytes under any document settings, read everything, print both ways.
//
// Input: byte 0 picks the settings (bit 0: entities off, bit 1: white space collapsed, bit 2:
// parse with an explicit length instead of up to the first NUL), bytes 1 and 2 a length cut
// (little endian), the rest is the document text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

// Reads every name and value of the tree, each typed form of every attribute and element text,
// so that every lazily decoded span is decoded and converted at least once.
size_t ReadEverything(const XMLDocument& doc) {
    size_t bytes = 0;
    for (const XMLNode* node = &doc; node; node = fuzz::NextInWalk(node, &doc)) {
        if (const char* value = node->Value()) bytes += std::string(value).size();
        const XMLElement* element = node->ToElement();
        if (!element) continue;
        for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute()) {
            bytes += std::string(a->Name()).size() + std::string(a->Value()).size();
            bytes += static_cast<size_t>(a->IntValue() & 1) + (a->UnsignedValue() & 1) +
                     (a->Int64Value() & 1) + (a->Unsigned64Value() & 1) + a->BoolValue() +
                     (a->DoubleValue() > 0) + (a->FloatValue() > 0);
            fuzz::Check(element->FindAttribute(a->Name()) == a, "FindAttribute misses a name");
        }
        if (const char* text = element->GetText()) bytes += std::string(text).size();
        int i = 0;
        double d = 0;
        bool b = false;
        bytes += static_cast<size_t>(element->QueryIntText(&i) == XML_SUCCESS) +
                 (element->QueryDoubleText(&d) == XML_SUCCESS) +
                 (element->QueryBoolText(&b) == XML_SUCCESS);
    }
    return bytes;
}

// The error's line and column agree with a count over the text that was parsed: lines are LFs
// before the offset, the column the characters after the last of them (UTF-8 continuation
// bytes and the byte-order mark excluded).
void CheckErrorPosition(const XMLDocument& doc, const std::string& parsed) {
    if (doc.ErrorLine() == 0) {
        fuzz::Check(doc.ErrorColumn() == 0 && doc.ErrorOffset() == 0, "a position without a line");
        return;
    }
    const size_t offset = doc.ErrorOffset();
    fuzz::Check(offset <= parsed.size(), "an error offset beyond the text");
    int line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (parsed[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    fuzz::Check(line == doc.ErrorLine(), "the error offset is not on the error line");
    int column = 1;
    for (size_t i = lineStart; i < offset; ++i)
        column += (static_cast<unsigned char>(parsed[i]) & 0xC0) != 0x80;
    size_t mark = parsed.find_first_not_of(" \t\n\v\f\r");
    if (doc.ByteOrderMark() && mark != std::string::npos && mark >= lineStart &&
        mark + 3 <= offset) {
        --column;
    }
    fuzz::Check(column == doc.ErrorColumn(), "the error column does not match its offset");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t settings = data[0];
    const size_t cut = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

    XMLDocument doc(!(settings & 1), (settings & 2) ? WHITESPACE_COLLAPSE : WHITESPACE_KEEP);
    XMLError result;
    std::string parsed;
    if (settings & 4) {
        parsed = text.substr(0, cut);
        result = doc.Parse(text.data(), parsed.size());
    } else {
        parsed = text.c_str();
        result = doc.Parse(text.c_str());
    }
    fuzz::Check(result == doc.ErrorCode(), "Parse returned another code than ErrorCode()");
    if (result != XML_SUCCESS) {
        fuzz::Check(!doc.FirstChildNode(), "a failed parse left children behind");
        fuzz::Check(doc.ErrorStr()[0] != 0, "an error without a message");
        fuzz::Check(doc.ErrorName() == XMLDocument::ErrorIDToName(result), "error name");
        // A document in another encoding has its positions in the text decoded to UTF-8, and
        // an encoding error its line alone.
        if (result == XML_ERROR_ENCODING) {
            fuzz::Check(doc.ErrorLine() > 0 && doc.ErrorColumn() == 0 && doc.ErrorOffset() == 0,
                        "an encoding error with a position");
        } else if (std::strcmp(doc.Encoding(), "UTF-8") == 0) {
            CheckErrorPosition(doc, parsed.substr(0, parsed.find('\0')));
        }
        return 0;
    }
    fuzz::CheckLinks(&doc, &doc);
    ReadEverything(doc);
    // Reading twice must give the same: the first read decoded in place.
    const std::string indented = fuzz::Printed(doc, false);
    const std::string compact = fuzz::Printed(doc, true);
    fuzz::Check(fuzz::Printed(doc, false) == indented, "printing twice differs");
    fuzz::Check(fuzz::Printed(doc, true) == compact, "compact printing twice differs");
    doc.Clear();
    fuzz::Check(!doc.FirstChildNode() && !doc.HasError(), "Clear left something");
    return 0;
}
