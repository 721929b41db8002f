// The byte classes that names and white space are made of, as one table built at compile time.
#ifndef QUILLON_CORE_CHAR_RULES_H
#define QUILLON_CORE_CHAR_RULES_H

#include <cstdint>

namespace quillon {
namespace detail {

enum : uint8_t {
    kBlank = 0x01,      // space, tab, LF, vertical tab, form feed, CR
    kNameStart = 0x02,  // 0x80 and above, ASCII letters, '_' and ':'
    kNamePart = 0x04,   // name-start bytes, digits, '-' and '.'
};

struct CharTable {
    uint8_t cls[256];
    constexpr CharTable() : cls() {
        const char blanks[] = {' ', '\t', '\n', '\v', '\f', '\r'};
        for (char c : blanks)
            cls[static_cast<unsigned char>(c)] |= kBlank;
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (c >= 0x80 || letter || c == '_' || c == ':') cls[c] |= kNameStart | kNamePart;
            if ((c >= '0' && c <= '9') || c == '-' || c == '.') cls[c] |= kNamePart;
        }
    }
};

inline constexpr CharTable kCharTable{};

inline bool IsBlankByte(unsigned char ch) {
    return kCharTable.cls[ch] & kBlank;
}
inline bool IsNameStartByte(unsigned char ch) {
    return kCharTable.cls[ch] & kNameStart;
}
inline bool IsNamePartByte(unsigned char ch) {
    return kCharTable.cls[ch] & kNamePart;
}

// Skips blanks, counting the LFs passed into *lineCounter (which may be null).
// The blanks are tested by value, not through the table, which keeps a table load out of the
// chain from one byte to the next.
inline char* SkipBlankBytes(char* p, int* lineCounter) {
    for (;; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (ch != ' ' && static_cast<unsigned char>(ch - '\t') > 4) return p;
        if (ch == '\n' && lineCounter) ++*lineCounter;
    }
}

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_CORE_CHAR_RULES_H
