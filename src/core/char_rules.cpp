// Character rules shared by the parser and the typed readers: blanks, names, text equality,
// the byte-order mark, numeric character references and UTF-8 encoding.
#include <cstring>

#include "char_rules.h"
#include "quillon.h"

namespace quillon {

bool XMLUtil::IsBlank(unsigned char ch) {
    return detail::IsBlankByte(ch);
}
bool XMLUtil::IsNameStart(unsigned char ch) {
    return detail::IsNameStartByte(ch);
}
bool XMLUtil::IsNamePart(unsigned char ch) {
    return detail::IsNamePartByte(ch);
}

char* XMLUtil::SkipBlanks(char* p, int* lineCounter) {
    return detail::SkipBlankBytes(p, lineCounter);
}

const char* XMLUtil::SkipBlanks(const char* p, int* lineCounter) {
    return detail::SkipBlankBytes(const_cast<char*>(p), lineCounter);
}

bool XMLUtil::SameText(const char* a, const char* b) {
    return a == b || std::strcmp(a, b) == 0;
}

const char* XMLUtil::ReadBOM(const char* p, bool* hasBOM) {
    *hasBOM = false;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        *hasBOM = true;
        return p + 3;
    }
    return p;
}

void XMLUtil::ConvertUTF32ToUTF8(unsigned long codePoint, char* output, int* length) {
    static const unsigned char kLeadMarks[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    if (codePoint < 0x80) {
        *length = 1;
    } else if (codePoint < 0x800) {
        *length = 2;
    } else if (codePoint < 0x10000) {
        *length = 3;
    } else if (codePoint < 0x200000) {
        *length = 4;
    } else {
        *length = 0;
        return;
    }
    for (int i = *length - 1; i > 0; --i) {
        output[i] = static_cast<char>((codePoint & 0x3F) | 0x80);
        codePoint >>= 6;
    }
    output[0] = static_cast<char>(codePoint | kLeadMarks[*length]);
}

namespace {

int DigitValue(char ch, int base) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (base == 16) {
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    }
    return -1;
}

}  // namespace

// reference -> '&#' digits ';' | '&#x' hexdigits ';'
//
// The digits are read forwards up to the first byte that is not a digit, which must be the ';'.
// That is the same as requiring every byte up to the first ';' to be a digit, and it never looks
// further than the digit run. A value that is 0, a surrogate or beyond Unicode is malformed.
const char* XMLUtil::GetCharacterRef(const char* p, char* value, int* length) {
    constexpr unsigned long kMaxCodePoint = 0x10FFFF;
    *length = 0;
    if (p[1] != '#' || p[2] == 0) return p + 1;

    int base = 10;
    const char* q = p + 2;
    if (*q == 'x') {
        base = 16;
        ++q;
    }
    unsigned long codePoint = 0;
    bool tooLarge = false;
    int digits = 0;
    for (;; ++q, ++digits) {
        const int d = DigitValue(*q, base);
        if (d < 0) break;
        if (!tooLarge) {
            codePoint = codePoint * static_cast<unsigned long>(base) + static_cast<unsigned>(d);
            tooLarge = codePoint > kMaxCodePoint;
        }
    }
    if (*q != ';' || digits == 0 || tooLarge || codePoint == 0) return nullptr;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return nullptr;
    ConvertUTF32ToUTF8(codePoint, value, length);
    return q + 1;
}

}  // namespace quillon
