// The printer's rules for white space: where layout may go, and how text of white space only
// and CDATA content are written so that they read back.
//
// Both ways of printing (the push operations and the one-pass tree writer) ask these rules, so
// that they decide alike.
#ifndef QUILLON_OUTPUT_WHITESPACE_H
#define QUILLON_OUTPUT_WHITESPACE_H

#include <cstring>

#include "core/char_rules.h"
#include "quillon.h"

namespace quillon {
namespace detail {

// How an open element's content treats white space.
enum : unsigned char {
    // A reading parser keeps text of white space only here (xml:space="preserve", or a
    // document read with WHITESPACE_PRESERVE).
    kKeepsBlankText = 0x01,
    // No newline or indentation may be written here: it would become content.
    kNoLayout = 0x02,
};

// The white-space bits at the top level of the output: a reading parser drops white space
// between top-level nodes in every mode, and layout is always allowed there.
inline constexpr unsigned char kTopLevelSpace = 0;

// The bits for the content of an element that has no xml:space of its own and is not inside
// one: a document read with WHITESPACE_PRESERVE keeps its white space.
inline unsigned char DefaultElementSpace(Whitespace mode) {
    return mode == WHITESPACE_PRESERVE ? kKeepsBlankText : 0;
}

// The bits for an element's content as inherited from the content it stands in.
inline unsigned char InheritedSpace(unsigned char outer, bool topLevel, Whitespace mode) {
    return topLevel ? DefaultElementSpace(mode) : outer;
}

// True for the name "xml:space". Other names of the xml: family (xml:lang is common) differ by
// their fifth byte, and most names by their first; each byte is read only after a match.
inline bool IsXmlSpace(const char* name) {
    return name[0] == 'x' && name[1] == 'm' && name[2] == 'l' && name[3] == ':' && name[4] == 's' &&
           std::strcmp(name + 5, "pace") == 0;
}

// The bits for an element's content, from its parent's bits and one of its attributes:
// xml:space="preserve" keeps white space and forbids layout inside, xml:space="default" goes
// back to the reading mode. Other attributes change nothing.
inline unsigned char SpaceAfterAttribute(unsigned char space, const char* name, const char* value,
                                         Whitespace mode) {
    if (!IsXmlSpace(name)) return space;
    if (std::strcmp(value, "preserve") == 0) return kKeepsBlankText | kNoLayout;
    if (std::strcmp(value, "default") == 0) return DefaultElementSpace(mode);
    return space;
}

// True when text is written as a whole in character references: it is of white space only (or
// empty, in collapse mode) and the reading parser would drop it written raw. Only with
// escaping on, since the references are read back only where entities are processed.
inline bool NeedsBlankReferences(const char* text, unsigned char space, Whitespace mode) {
    if (space & kKeepsBlankText) return false;
    // An empty text in collapse mode: a reference to one space reads back as an empty text.
    if (!*text) return mode == WHITESPACE_COLLAPSE;
    for (; *text; ++text) {
        if (!IsBlankByte(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

// True when element has a text child. Read back with WHITESPACE_PRESERVE, layout next to that
// text would become content, so such an element is printed without layout inside.
inline bool HasTextChild(const XMLElement& element) {
    for (const XMLNode* child = element.FirstChildNode(); child; child = child->NextSiblingNode()) {
        if (child->ToText()) return true;
    }
    return false;
}

// The reference for one byte of white-space-only text, "&#9;" to "&#32;", into out (room for
// six bytes); returns its length. Every blank byte has a code of one or two digits.
inline size_t BlankReference(char ch, char* out) {
    const unsigned code = static_cast<unsigned char>(ch);
    size_t length = 0;
    out[length++] = '&';
    out[length++] = '#';
    if (code >= 10) out[length++] = static_cast<char>('0' + code / 10);
    out[length++] = static_cast<char>('0' + code % 10);
    out[length++] = ';';
    return length;
}

// What ends a piece of CDATA content (CDataPiece).
enum class CDataBreak { kEnd, kSplit, kCarriageReturn };

// CDATA content up to the next "]]>" or CR, which cannot stand inside one section: at "]]>"
// the section is closed after its "]]" and a new one opened before its '>'; a CR, which every
// reader takes for a line end there, is written between two sections as a character
// reference (kCDataCarriageReturn), and the piece that follows starts after it. Returns the
// length of the piece that starts at text, and what follows it in *next.
inline size_t CDataPiece(const char* text, CDataBreak* next) {
    for (const char* p = text;; ++p) {
        p = std::strpbrk(p, "]\r");
        if (!p) {
            *next = CDataBreak::kEnd;
            return std::strlen(text);
        }
        if (*p == '\r') {
            *next = CDataBreak::kCarriageReturn;
            return static_cast<size_t>(p - text);
        }
        if (p[1] == ']' && p[2] == '>') {
            *next = CDataBreak::kSplit;
            return static_cast<size_t>(p + 2 - text);
        }
    }
}

// What ends one CDATA section and opens the next at a split.
inline constexpr char kCDataSplit[] = "]]><![CDATA[";
inline constexpr size_t kCDataSplitLength = sizeof(kCDataSplit) - 1;
// What stands for a CR of CDATA content: the section closed, the reference, a new section.
inline constexpr char kCDataCarriageReturn[] = "]]>&#13;<![CDATA[";
inline constexpr size_t kCDataCarriageReturnLength = sizeof(kCDataCarriageReturn) - 1;

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_OUTPUT_WHITESPACE_H
