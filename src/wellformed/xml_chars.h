// The character classes of XML 1.0 (Fifth Edition): Char, NameStartChar, NameChar, decoded from
// UTF-8 with overlong forms and surrogates refused.
#ifndef QUILLON_WELLFORMED_XML_CHARS_H
#define QUILLON_WELLFORMED_XML_CHARS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace quillon {
namespace detail {

// Decodes the UTF-8 sequence at p (before end). Returns its length in bytes and the code point
// in *cp, or 0 when the bytes are not well-formed UTF-8 (a bad lead or continuation byte, a
// cut sequence, an overlong form, a surrogate or a value above U+10FFFF).
inline int DecodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t* cp) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    int length;
    uint32_t value;
    uint32_t least;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1Fu;
        least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0Fu;
        least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length) return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

// Char ::= #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]
constexpr bool IsXmlChar(uint32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    if (c <= 0xD7FF) return true;
    if (c < 0xE000) return false;
    if (c <= 0xFFFD) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

// NameStartChar ::= ":" | [A-Z] | "_" | [a-z] | [#xC0-#xD6] | [#xD8-#xF6] | [#xF8-#x2FF] |
//   [#x370-#x37D] | [#x37F-#x1FFF] | [#x200C-#x200D] | [#x2070-#x218F] | [#x2C00-#x2FEF] |
//   [#x3001-#xD7FF] | [#xF900-#xFDCF] | [#xFDF0-#xFFFD] | [#x10000-#xEFFFF]
// CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'
// The digits of the character reference from p (its '&') to semi (its ';'). kDigits with the
// value in *value, which stops past 0x10FFFF (no character) as soon as it gets there;
// kNoDigits or kNotADigit when the reference is malformed.
enum class CharRefDigits { kDigits, kNoDigits, kNotADigit };
inline CharRefDigits ReadCharRefValue(const char* p, const char* semi, uint32_t* value) {
    const char* d = p + 2;
    const bool hex = d < semi && *d == 'x';
    if (hex) ++d;
    if (d == semi) return CharRefDigits::kNoDigits;
    *value = 0;
    for (; d < semi; ++d) {
        int digit;
        if (*d >= '0' && *d <= '9') {
            digit = *d - '0';
        } else if (hex && (*d | 0x20) >= 'a' && (*d | 0x20) <= 'f') {
            digit = (*d | 0x20) - 'a' + 10;
        } else {
            return CharRefDigits::kNotADigit;
        }
        *value = *value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        if (*value > 0x10FFFF) break;
    }
    return CharRefDigits::kDigits;
}

constexpr bool IsNameStartChar(uint32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

// NameChar ::= NameStartChar | "-" | "." | [0-9] | #xB7 | [#x0300-#x036F] | [#x203F-#x2040]
constexpr bool IsNameChar(uint32_t c) {
    if (c < 0x80) {
        return IsNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    return IsNameStartChar(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

// S ::= (#x20 | #x9 | #xD | #xA)+
constexpr bool IsXmlSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads a Name at p (before end): returns the position after it, or p when no name starts
// there (including bytes that are not UTF-8).
inline const char* ScanXmlName(const char* p, const char* end) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
    bool first = true;
    while (u < e) {
        uint32_t c;
        const int n = DecodeUtf8(u, e, &c);
        if (!n || !(first ? IsNameStartChar(c) : IsNameChar(c))) break;
        u += n;
        first = false;
    }
    return reinterpret_cast<const char*>(u);
}

// Reads an Nmtoken (NameChar+) at p; returns the position after it, or p.
inline const char* ScanXmlNmtoken(const char* p, const char* end) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
    while (u < e) {
        uint32_t c;
        const int n = DecodeUtf8(u, e, &c);
        if (!n || !IsNameChar(c)) break;
        u += n;
    }
    return reinterpret_cast<const char*>(u);
}

// Where markup that begins like one of words stops matching them all: the byte at fault.
inline const char* PastCommonPrefix(const char* at, const char* limit,
                                    std::initializer_list<const char*> words) {
    size_t longest = 0;
    for (const char* word : words) {
        size_t i = 0;
        while (word[i] && at + i < limit && at[i] == word[i])
            ++i;
        if (i > longest) longest = i;
    }
    return at + longest;
}

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_WELLFORMED_XML_CHARS_H
