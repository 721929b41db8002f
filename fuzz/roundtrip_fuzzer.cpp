// Fuzz target: a document that parses prints, reparses and prints again to the same bytes and
// the same tree, indented and compact.
//
// Input: byte 0 picks the settings (bit 0: entities off; bits 1 and 2: the white-space mode,
// 0 keep, 1 collapse, 2 preserve, 3 keep), the rest is the document text.
//
// Indented output read back with WHITESPACE_PRESERVE keeps the layout as text, so there only
// the bytes are held to come back. The trees that no XML text can carry are passed over rather
// than reported:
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
//
// References that the parser keeps as written must come back as references, not as escaped
// text, which the tree alone cannot tell apart: read with entities off, where every value is as
// written, the compact print holds at least as many references to entities outside the five as
// the input. (More is possible: an escaped '&' followed by a name and ';' in a text that also
// keeps a reference is written as one.) Documents with a DOCTYPE are passed over here, since
// their declared entities expand.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

namespace {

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
        if (const XMLText* text = node->ToText()) {
            if (text->ParentNode() == &doc) result.indented = false;
        }
    }
    return result;
}

// References to entities outside the five in the text and attribute values of text read with
// entities off, where they stand as written; -1 when the text does not parse.
long KeptReferences(const std::string& text) {
    XMLDocument doc(false, WHITESPACE_PRESERVE);
    if (doc.Parse(text.data(), text.size()) != XML_SUCCESS) return -1;
    long count = 0;
    const auto countIn = [&count](const char* value) {
        for (const char* p = value; (p = std::strchr(p, '&')) != nullptr; ++p) {
            const char* end = p + 1;
            if (!XMLUtil::IsNameStart(static_cast<unsigned char>(*end))) continue;
            while (XMLUtil::IsNamePart(static_cast<unsigned char>(*end)))
                ++end;
            const std::string name(p + 1, end);
            if (*end == ';' && name != "amp" && name != "lt" && name != "gt" && name != "quot" &&
                name != "apos") {
                ++count;
            }
        }
    };
    for (const XMLNode* node = &doc; node; node = fuzz::NextInWalk(node, &doc)) {
        if (const XMLText* text = node->ToText()) countIn(text->Value());
        if (const XMLElement* element = node->ToElement()) {
            for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute())
                countIn(a->Value());
        }
    }
    return count;
}

void KeepsReferences(const XMLDocument& doc, const std::string& text) {
    if (!doc.DecodesEntities() || text.find("<!DOCTYPE") != std::string::npos) return;
    const long read = KeptReferences(text);
    if (read <= 0) return;
    const std::string printed = fuzz::Printed(doc, true);
    fuzz::Check(KeptReferences(printed) >= read, "a kept reference was not printed as one",
                text + "\n----\n" + printed);
}

void RoundTrip(const XMLDocument& doc, bool compact) {
    const std::string first = fuzz::Printed(doc, compact);
    XMLDocument again(doc.DecodesEntities(), doc.WhitespaceSetting());
    if (again.Parse(first.data(), first.size()) != XML_SUCCESS) {
        fuzz::Fail("printed output does not parse", std::string(again.ErrorStr()) + "\n" + first);
    }
    if (compact || doc.WhitespaceSetting() != WHITESPACE_PRESERVE) {
        const std::string difference = fuzz::TreeDifference(&doc, &again);
        fuzz::Check(difference.empty(), "reparsed tree differs", difference + "\n" + first);
    }
    const std::string second = fuzz::Printed(again, compact);
    fuzz::Check(first == second, "second print differs", first + "\n----\n" + second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int mode = (settings >> 1) & 3;
    XMLDocument doc(!(settings & 1), mode == 1   ? WHITESPACE_COLLAPSE
                                     : mode == 2 ? WHITESPACE_PRESERVE
                                                 : WHITESPACE_KEEP);
    if (doc.Parse(text.c_str()) != XML_SUCCESS || !doc.FirstChildNode()) return 0;
    const Reprintable reprintable = Check(doc);
    if (reprintable.compact) RoundTrip(doc, true);
    if (reprintable.indented) RoundTrip(doc, false);
    if (reprintable.compact) KeepsReferences(doc, text);
    return 0;
}
