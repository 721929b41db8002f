// The text forms of numbers and booleans: XMLUtil's readers and writers and the boolean texts.
//
// The forms are those of printf/scanf in the "C" locale ("%d", "%u", "%lld", "%llu", "%x",
// "%llx", "%f", "%lf", "%.17g", "%.8g"), produced here without the C library's formatted I/O:
// std::to_chars and std::from_chars do the digits, and the rules of scanf around them (blanks,
// signs, the "0x" prefix, the words for infinity and not-a-number) are spelt out below. So the
// results never depend on the process's locale, and nothing is allocated.
//
// A number that the type cannot represent fails to convert instead of wrapping or saturating:
// - integers: decimal text must lie within the type's range, except that an unsigned type also
//   takes a negative number down to the signed minimum of its width and stores its two's
//   complement (-1 gives 4294967295); "0x" text is a bit pattern of at most the type's width
//   (0xFFFFFFFF read as int gives -1);
// - floating point: a finite number that rounds to infinity, or a nonzero one that rounds to
//   zero, fails; subnormal results are kept.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "core/char_rules.h"
#include "quillon.h"

namespace quillon {

const char* XMLUtil::writeBoolTrue = "true";
const char* XMLUtil::writeBoolFalse = "false";

namespace {

// Room for the longest text any number format here produces: "-1.2345678901234567e-308" or
// "-9223372036854775808", with margin.
constexpr int kNumberTextSize = 32;

constexpr uint8_t kNotADigit = 0xFF;

// Digit values of the bytes: 0-9, then a-f and A-F as 10-15.
struct NumberTables {
    uint8_t digit[256];
    constexpr NumberTables() : digit() {
        for (int c = 0; c < 256; ++c) {
            digit[c] = kNotADigit;
        }
        for (int c = '0'; c <= '9'; ++c) {
            digit[c] = static_cast<uint8_t>(c - '0');
        }
        for (int c = 'a'; c <= 'f'; ++c) {
            digit[c] = static_cast<uint8_t>(c - 'a' + 10);
            digit[c - 'a' + 'A'] = static_cast<uint8_t>(c - 'a' + 10);
        }
    }
};

inline constexpr NumberTables kTables{};

inline unsigned DigitOf(char ch) {
    return kTables.digit[static_cast<unsigned char>(ch)];
}

inline const char* SkipBlanks(const char* p) {
    while (detail::IsBlankByte(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

// Whether the byte is x or X: bit 0x20 cleared, it equals 'X'.
inline bool IsHexMark(char ch) {
    return (static_cast<unsigned char>(ch) & ~0x20u) == 'X';
}

// Folds ASCII upper case to lower case by setting bit 0x20. Other bytes change too, but a byte
// folds to a lower-case letter only when it is that letter in either case.
inline char Folded(char ch) {
    return static_cast<char>(static_cast<unsigned char>(ch) | 0x20u);
}

// Whether the text at p begins with word (lower case), in any letter case.
bool StartsWithWord(const char* p, const char* word) {
    for (; *word; ++p, ++word) {
        if (Folded(*p) != *word) return false;
    }
    return true;
}

// Copies length bytes of text into buffer as snprintf would with size: at most size - 1 bytes
// and a terminating zero; nothing at all when size is 0.
void CopyCut(const char* text, size_t length, char* buffer, int size) {
    if (size <= 0) return;
    const size_t room = static_cast<size_t>(size) - 1;
    if (length > room) length = room;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

template <class T>
void WriteInteger(T v, char* buffer, int size) {
    char text[kNumberTextSize];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, v);
    CopyCut(text, static_cast<size_t>(result.ptr - text), buffer, size);
}

// "%.<precision>g" of v; returns the length written into text (not terminated).
size_t FormatGeneral(double v, int precision, char* text) {
    const std::to_chars_result result =
        std::to_chars(text, text + kNumberTextSize, v, std::chars_format::general, precision);
    return static_cast<size_t>(result.ptr - text);
}

// An integer text as scanf reads it: its magnitude, its sign, and whether it was written in
// hexadecimal.
struct IntegerText {
    uint64_t magnitude = 0;
    bool negative = false;
    bool hex = false;
};

// integer -> blanks ('0' [xX] hexdigits* | sign? digits)
// Hexadecimal is chosen by the two bytes after the blanks, so a sign makes the text decimal
// (-0x10 reads as -0). "0x" without a hexadecimal digit reads as the 0 before the x, as scanf
// does. Returns false when no number begins there or its magnitude exceeds 64 bits.
bool ScanInteger(const char* p, IntegerText* out) {
    p = SkipBlanks(p);
    uint64_t magnitude = 0;
    if (p[0] == '0' && IsHexMark(p[1])) {
        constexpr uint64_t kMaxBeforeHexDigit = std::numeric_limits<uint64_t>::max() >> 4;
        for (p += 2; DigitOf(*p) < 16; ++p) {
            if (magnitude > kMaxBeforeHexDigit) return false;
            magnitude = magnitude << 4 | DigitOf(*p);
        }
        out->hex = true;
    } else {
        if (*p == '+' || *p == '-') {
            out->negative = *p == '-';
            ++p;
        }
        if (DigitOf(*p) >= 10) return false;
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        for (unsigned d; (d = DigitOf(*p)) < 10; ++p) {
            if (magnitude > (kMax - d) / 10) return false;
            magnitude = magnitude * 10 + d;
        }
    }
    out->magnitude = magnitude;
    return true;
}

// Reads an integer of type T. The limits, for width w: hexadecimal up to 2^w - 1 (a bit
// pattern); a negative number down to -2^(w-1), stored as its two's complement also in an
// unsigned type; a positive one up to the type's maximum.
template <class T>
bool ReadInteger(const char* str, T* value) {
    using Unsigned = std::make_unsigned_t<T>;
    constexpr uint64_t kAllBits = std::numeric_limits<Unsigned>::max();
    constexpr uint64_t kSignedMinMagnitude = kAllBits / 2 + 1;
    constexpr uint64_t kPositiveMax = std::numeric_limits<T>::max();

    IntegerText number;
    if (!ScanInteger(str, &number)) return false;
    const uint64_t limit = number.hex        ? kAllBits
                           : number.negative ? kSignedMinMagnitude
                                             : kPositiveMax;
    if (number.magnitude > limit) return false;
    Unsigned bits = static_cast<Unsigned>(number.magnitude);
    if (number.negative) bits = static_cast<Unsigned>(Unsigned{0} - bits);
    *value = static_cast<T>(bits);
    return true;
}

// One past the last byte of the number at p (after its sign and any "0x") as scanf takes it:
// digits with at most one point, then an exponent only when it is complete: e or E (p or P for
// hexadecimal), an optional sign and at least one decimal digit. An incomplete exponent is left
// out of the range, because from_chars does not stop before one in every library version
// (libstdc++ 12 read "0x1p+-5" as 2^-5).
const char* NumberEnd(const char* p, bool hex) {
    const unsigned base = hex ? 16 : 10;
    while (DigitOf(*p) < base) {
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (DigitOf(*p) < base) {
            ++p;
        }
    }
    if (Folded(*p) == (hex ? 'p' : 'e')) {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (DigitOf(*q) < 10) {
            while (DigitOf(*q) < 10) {
                ++q;
            }
            p = q;
        }
    }
    return p;
}

// float -> blanks sign? ('inf' 'inity'? | 'nan' | '0' [xX] hexfloat | decimal)
// The words are matched in any letter case; after "inf" a following i must begin "inity".
// "0x" needs a hexadecimal digit or a point after it; "0x." without a digit reads as the 0.
template <class T>
bool ReadFloating(const char* p, T* value) {
    p = SkipBlanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    T number;
    const char first = Folded(*p);
    if (first == 'i') {
        if (!StartsWithWord(p, "inf")) return false;
        if (Folded(p[3]) == 'i' && !StartsWithWord(p + 3, "inity")) return false;
        number = std::numeric_limits<T>::infinity();
    } else if (first == 'n') {
        if (!StartsWithWord(p, "nan")) return false;
        number = std::numeric_limits<T>::quiet_NaN();
    } else if (p[0] == '0' && IsHexMark(p[1])) {
        const char* digits = p + 2;
        if (digits[0] == '.' && DigitOf(digits[1]) >= 16) {
            number = 0;
        } else {
            if (DigitOf(digits[0]) >= 16 && digits[0] != '.') return false;
            const std::from_chars_result result =
                std::from_chars(digits, NumberEnd(digits, true), number, std::chars_format::hex);
            if (result.ec != std::errc()) return false;
        }
    } else {
        if (DigitOf(*p) >= 10 && *p != '.') return false;
        const std::from_chars_result result =
            std::from_chars(p, NumberEnd(p, false), number, std::chars_format::general);
        if (result.ec != std::errc()) return false;
    }
    *value = negative ? -number : number;
    return true;
}

}  // namespace

// ---- writers -------------------------------------------------------------------------------

void XMLUtil::ToStr(int v, char* buffer, int bufferSize) {
    WriteInteger(v, buffer, bufferSize);
}

void XMLUtil::ToStr(unsigned v, char* buffer, int bufferSize) {
    WriteInteger(v, buffer, bufferSize);
}

void XMLUtil::ToStr(int64_t v, char* buffer, int bufferSize) {
    WriteInteger(v, buffer, bufferSize);
}

void XMLUtil::ToStr(uint64_t v, char* buffer, int bufferSize) {
    WriteInteger(v, buffer, bufferSize);
}

void XMLUtil::ToStr(bool v, char* buffer, int bufferSize) {
    const char* text = v ? writeBoolTrue : writeBoolFalse;
    CopyCut(text, std::strlen(text), buffer, bufferSize);
}

// "%.17g" is enough for every double to read back bit for bit.
void XMLUtil::ToStr(double v, char* buffer, int bufferSize) {
    char text[kNumberTextSize];
    CopyCut(text, FormatGeneral(v, 17, text), buffer, bufferSize);
}

// "%.8g" keeps the short text of most floats (0.1f gives 0.1); the few values it does not
// carry back exactly get the 9 digits that every float needs.
void XMLUtil::ToStr(float v, char* buffer, int bufferSize) {
    char text[kNumberTextSize + 1];
    size_t length = FormatGeneral(v, 8, text);
    text[length] = 0;
    float back = 0;
    const bool same =
        ReadFloating(text, &back) && (back == v || (std::isnan(back) && std::isnan(v)));
    if (!same) length = FormatGeneral(v, 9, text);
    CopyCut(text, length, buffer, bufferSize);
}

// ---- readers -------------------------------------------------------------------------------

bool XMLUtil::ToInt(const char* str, int* value) {
    return ReadInteger(str, value);
}

bool XMLUtil::ToUnsigned(const char* str, unsigned* value) {
    return ReadInteger(str, value);
}

bool XMLUtil::ToInt64(const char* str, int64_t* value) {
    return ReadInteger(str, value);
}

bool XMLUtil::ToUnsigned64(const char* str, uint64_t* value) {
    return ReadInteger(str, value);
}

// boolean -> integer | 'true' | 'True' | 'TRUE' | 'false' | 'False' | 'FALSE'
// The words are compared with the whole text, nothing trimmed.
bool XMLUtil::ToBool(const char* str, bool* value) {
    int number = 0;
    if (ToInt(str, &number)) {
        *value = number != 0;
        return true;
    }
    static const char* const kTrueWords[] = {"true", "True", "TRUE"};
    static const char* const kFalseWords[] = {"false", "False", "FALSE"};
    for (const char* word : kTrueWords) {
        if (SameText(str, word)) {
            *value = true;
            return true;
        }
    }
    for (const char* word : kFalseWords) {
        if (SameText(str, word)) {
            *value = false;
            return true;
        }
    }
    return false;
}

bool XMLUtil::ToFloat(const char* str, float* value) {
    return ReadFloating(str, value);
}

bool XMLUtil::ToDouble(const char* str, double* value) {
    return ReadFloating(str, value);
}

void XMLUtil::SetBoolSerialization(const char* writeTrue, const char* writeFalse) {
    writeBoolTrue = writeTrue ? writeTrue : "true";
    writeBoolFalse = writeFalse ? writeFalse : "false";
}

}  // namespace quillon
