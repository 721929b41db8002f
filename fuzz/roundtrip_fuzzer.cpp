// Fuzz target: a document that parses prints, reparses and prints again to the same bytes and
// the same tree, indented and compact.
//
// Input: byte 0 picks the settings (bit 0: entities off, bit 1: white space collapsed), the rest
// is the document text.
//
// A few trees cannot come back from their printed form by the library's design, and those
// inputs are passed over rather than reported:
// - a value holding a CR (only a character reference makes one): output is not escaped beyond
//   the five markup characters, and the reparse turns the CR into an LF;
// - plain text that is empty or only white space (made from references): white space between
//   markup never becomes a text node;
// - with entities off, an attribute value holding a double quote: values are written unescaped
//   between double quotes;
// - indented output of a document with text at its top level: the line break after each
//   top-level node joins that text;
// - a document whose first node is text beginning with white space (made from a reference) or
//   with the bytes of a byte-order mark: the parse skips white space and one mark before the
//   first node;
// - a document of only a byte-order mark and white space, which parses without children and
//   prints as the mark alone, which is an empty document;
// - a document read in another encoding than UTF-8: printing writes UTF-8 under the
//   declaration as it stands, which a reparse reads in the declared encoding again;
// - a document whose first node is text beginning with the bytes of a UTF-16 byte-order mark
//   (FF FE or FE FF, which are not UTF-8): the reparse reads the printed text as UTF-16.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

bool AllBlank(const char* text) {
    for (; *text; ++text) {
        if (!XMLUtil::IsBlank(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

bool HasCR(const char* text) {
    return text && std::string(text).find('\r') != std::string::npos;
}

struct Reprintable {
    bool compact = true;
    bool indented = true;
};

Reprintable Check(const XMLDocument& doc) {
    Reprintable result;
    const XMLText* first = doc.FirstChildNode()->ToText();
    if (first && (XMLUtil::IsBlank(static_cast<unsigned char>(first->Value()[0])) ||
                  std::string(first->Value()).rfind("\xEF\xBB\xBF", 0) == 0 ||
                  std::string(first->Value()).rfind("\xFF\xFE", 0) == 0 ||
                  std::string(first->Value()).rfind("\xFE\xFF", 0) == 0)) {
        return {false, false};
    }
    if (std::string(doc.Encoding()) != "UTF-8") return {false, false};
    for (const XMLNode* node = &doc; node; node = fuzz::NextInWalk(node, &doc)) {
        if (HasCR(node->Value())) return {false, false};
        if (const XMLText* text = node->ToText()) {
            if (!text->IsCDataSection() && AllBlank(text->Value())) return {false, false};
            if (text->ParentNode() == &doc) result.indented = false;
        }
        const XMLElement* element = node->ToElement();
        if (!element) continue;
        for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute()) {
            if (HasCR(a->Value())) return {false, false};
            if (!doc.DecodesEntities() && std::string(a->Value()).find('"') != std::string::npos) {
                return {false, false};
            }
        }
    }
    return result;
}

void RoundTrip(const XMLDocument& doc, bool compact) {
    const std::string first = fuzz::Printed(doc, compact);
    XMLDocument again(doc.DecodesEntities(), doc.WhitespaceSetting());
    if (again.Parse(first.data(), first.size()) != XML_SUCCESS) {
        fuzz::Fail("printed output does not parse", std::string(again.ErrorStr()) + "\n" + first);
    }
    const std::string difference = fuzz::TreeDifference(&doc, &again);
    fuzz::Check(difference.empty(), "reparsed tree differs", difference + "\n" + first);
    const std::string second = fuzz::Printed(again, compact);
    fuzz::Check(first == second, "second print differs", first + "\n----\n" + second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    XMLDocument doc(!(settings & 1), (settings & 2) ? WHITESPACE_COLLAPSE : WHITESPACE_KEEP);
    if (doc.Parse(text.c_str()) != XML_SUCCESS || !doc.FirstChildNode()) return 0;
    const Reprintable reprintable = Check(doc);
    if (reprintable.compact) RoundTrip(doc, true);
    if (reprintable.indented) RoundTrip(doc, false);
    return 0;
}
