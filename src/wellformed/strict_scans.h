// The checks a strict parse makes inside the parser's own scans of the parse buffer: white
// space, names, attribute values, text runs and references, each decided at the speed of the
// scan or left to the full check. The buffer's NUL and zeroed slack let every 16-byte load
// here run past the end of what it checks.
#ifndef QUILLON_WELLFORMED_STRICT_SCANS_H
#define QUILLON_WELLFORMED_STRICT_SCANS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/scan.h"
#include "core/simd.h"
#include "wellformed/clean_runs.h"

#if QUILLON_SSE2
#include <emmintrin.h>
#endif

namespace quillon {
namespace detail {
namespace strict_scans {

// Skips XML white space (space, tab, LF, CR), counting the LFs passed into *lines; the run of
// a line feed and indentation is taken 16 bytes at a time.
[[gnu::always_inline]] inline char* SkipXmlSpace(char* p, int* lines) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r') return p;
#if QUILLON_SSE2
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    return ScanCountingFeeds(p, lines, [&](__m128i v) {
        const __m128i blank =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        return ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
    });
#else
    for (;; ++p) {
        const char ch = *p;
        if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r') return p;
        if (ch == '\n') ++*lines;
    }
#endif
}

#if QUILLON_SSE2
// The bytes of [p, limit) that a load at p holds, as a mask; the parse buffer's slack lets the
// load run past limit.
inline unsigned RunMask(const char* p, const char* limit) {
    const ptrdiff_t n = limit - p;
    return n >= 16 ? 0xFFFFu : (1u << n) - 1;
}
#endif

// Whether the name [p, nameEnd) that the parse found is an ASCII name (its first byte is a
// name-start byte): names with other characters are left to the full check.
inline bool IsAsciiName(const char* p, const char* nameEnd) {
#if QUILLON_SSE2
    if (nameEnd - p <= 16) {
        // Bytes of 0x80 and above have their top bit set.
        return !(static_cast<unsigned>(
                     _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))) &
                 RunMask(p, nameEnd));
    }
#endif
    for (; p < nameEnd; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

#if QUILLON_SSE2
// Whether every byte of [p, limit) that stops(v) marks in its 16-byte load v is accepted by
// accept(q), which returns the position after what it accepted at q (a character or a
// reference), or null. One load serves every stop in it; the parse buffer's slack lets the
// last load run past limit.
template <class Stops, class Accept>
[[gnu::always_inline]] inline bool AcceptStops(const char* p, const char* limit, Stops stops,
                                               Accept accept) {
    while (p < limit) {
        const char* const block = p;
        unsigned mask =
            stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block))) & RunMask(block, limit);
        p += 16;
        while (mask) {
            const char* next = accept(block + LowestBit(mask));
            if (!next) return false;
            if (next >= p) {
                p = next;
                break;
            }
            mask &= ~0u << (next - block);
        }
    }
    return true;
}
#endif

#if QUILLON_SSE2
// ScanToByteNoting (scan.h) for a strict parse, reading each load once for both: returns the
// first quote or NUL at or after p, adds the LFs before it to *lines, notes an '&' or CR in
// *special and, in *look, any byte that a value's check must see: one below the space (TAB,
// LF and CR, controls, and by the signed compare 0x80 and above) or a '<'.
inline char* ScanValueNoting(char* p, char quote, int* lines, bool* special, bool* look) {
    const __m128i wanted = _mm_set1_epi8(quote);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i less = _mm_set1_epi8('<');
    unsigned noted = 0;
    unsigned seen = 0;
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned stop = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, wanted), _mm_cmpeq_epi8(v, zero))));
        unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const unsigned note = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, cr))));
        const unsigned odd = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, less))));
        if (stop) {
            const unsigned before = (1u << LowestBit(stop)) - 1;
            feeds &= before;
            if (feeds) *lines += CountFeeds(feeds);
            if ((noted | (note & before)) != 0) *special = true;
            if ((seen | (odd & before)) != 0) *look = true;
            return p + LowestBit(stop);
        }
        if (feeds) *lines += CountFeeds(feeds);
        noted |= note;
        seen |= odd;
        p += 16;
    }
}
#endif

// Whether the attribute value [p, limit), between its quotes, is one that well-formedness
// allows: Chars, no '<', and only references that need no declarations.
inline bool IsCleanValue(const char* p, const char* limit, char quote) {
#if QUILLON_SSE2
    (void)quote;
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i less = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    return AcceptStops(
        p, limit,
        [&](__m128i v) {
            // Signed, so bytes of 0x80 and above count as below the space too.
            return static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmplt_epi8(v, space),
                             _mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, amp)))));
        },
        [limit](const char* q) -> const char* {
            const unsigned char c = static_cast<unsigned char>(*q);
            if (c == '&') {
                const size_t n = CommonReference(q, limit);
                return n ? q + n : nullptr;
            }
            if (c >= 0x80) {
                const int n = AllowedWide(q, limit);
                return n ? q + n : nullptr;
            }
            return c == '\t' || c == '\n' || c == '\r' ? q + 1 : nullptr;
        });
#else
    return CleanValue(p, limit, quote);
#endif
}

#if QUILLON_SSE2
// The value of each hexadecimal digit byte ('0'-'9', 'a'-'f', 'A'-'F'), 0xFF for other bytes.
struct DigitValues {
    unsigned char value[256];
    constexpr DigitValues() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = 0xFF;
        for (int c = '0'; c <= '9'; ++c)
            value[c] = static_cast<unsigned char>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) {
            value[c] = static_cast<unsigned char>(c - 'a' + 10);
            value[c - 'a' + 'A'] = static_cast<unsigned char>(c - 'a' + 10);
        }
    }
};
inline constexpr DigitValues kDigitValues{};

// The n bytes at s as one little-endian word (n is at most 8), made at compile time.
constexpr uint64_t Word(const char* s, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i)
        w |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
    return w;
}
constexpr uint64_t kLessThan = Word("&lt;", 4);
constexpr uint64_t kGreaterThan = Word("&gt;", 4);
constexpr uint64_t kAmpersand = Word("&amp;", 5);
constexpr uint64_t kQuote = Word("&quot;", 6);
constexpr uint64_t kApostrophe = Word("&apos;", 6);

// CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'
// Whether the character reference at q ("&#") refers to a Char in at most seven decimal or six
// hexadecimal digits; longer forms are left to the full check. The digits are read up to the
// first byte that is not one, which a text run's '<' or NUL always is.
inline bool IsShortCharReference(const char* q) {
    const unsigned hex = q[2] == 'x';
    const char* d = q + 2 + hex;
    const unsigned base = hex ? 16 : 10;
    // Seven decimal digits reach past U+10FFFF, as do six hexadecimal ones.
    const unsigned most = hex ? 6 : 7;
    uint32_t value = 0;
    unsigned n = 0;
    for (; n < most; ++n) {
        const unsigned digit = kDigitValues.value[static_cast<unsigned char>(d[n])];
        if (digit >= base) break;
        value = value * base + digit;
    }
    return n != 0 && d[n] == ';' && IsXmlChar(value);
}

// Whether the reference at q ('&', in a text run) is one that needs no declarations: one of the
// five predefined entities, or a short character reference to a Char. The names are compared
// as words (SSE2 implies a little-endian machine) without a branch between them, as
// references in text come in no order a predictor learns. None of the forms holds a '<' or a
// NUL, so none reads past the run's end into what follows; the parse buffer's slack makes the
// 8 bytes at q readable.
[[gnu::always_inline]] inline bool IsCommonReference(const char* q) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    const uint64_t w4 = w & 0xFFFFFFFFu;
    const uint64_t w5 = w & 0xFFFFFFFFFFull;
    const uint64_t w6 = w & 0xFFFFFFFFFFFFull;
    const bool named =
        (static_cast<unsigned>(w4 == kLessThan) | static_cast<unsigned>(w4 == kGreaterThan) |
         static_cast<unsigned>(w5 == kAmpersand) | static_cast<unsigned>(w6 == kQuote) |
         static_cast<unsigned>(w6 == kApostrophe)) != 0;
    return named || (q[1] == '#' && IsShortCharReference(q));
}

// What a load of text holds besides plain characters, as masks of the bytes before the run's
// end: the references ('&'), the ']' that may begin "]]>", and the control characters other
// than TAB and LF, of which CR is the one a run may hold. Returns whether all of them are
// allowed (each '&' begins a reference that needs no declarations, no ']' begins "]]>", no
// control character but CR), and notes an '&' or a CR in *noted. A reference holds no '&', so
// each is checked on its own.
[[gnu::always_inline]] inline bool AcceptMarks(const char* block, unsigned amps, unsigned brackets,
                                               unsigned controls, unsigned crs, unsigned* noted) {
    unsigned ok = (controls & ~crs) == 0;
    *noted |= amps | crs;
    for (; amps; amps &= amps - 1)
        ok &= static_cast<unsigned>(IsCommonReference(block + LowestBit(amps)));
    for (; brackets; brackets &= brackets - 1) {
        const char* q = block + LowestBit(brackets);
        ok &= static_cast<unsigned>(q[1] != ']' || q[2] != '>');
    }
    return ok != 0;
}

#if QUILLON_AVX2
// The text scan below, 32 bytes at a time with every UTF-8 form checked in registers, for CPUs
// with AVX2 (see UseAvx2): from p, the start of a text run.
char* ScanTextCheckingAvx2(char* p, int* lines, bool* special, bool* look);
#endif

// ScanRunToByteNoting (scan.h) for a strict parse, with the text's check in the same loads:
// returns the first '<' or NUL at or after p, adds the LFs before it to *lines and notes an '&'
// or CR in *special, and notes in *look whether the run holds what the check here cannot
// accept: a control character, "]]>", a reference that needs declarations or is malformed, or
// UTF-8 other than well-formed two- and three-byte forms that need no range test. A load of
// plain characters costs one test; only loads with something more are taken apart. The UTF-8
// is checked through masks: every lead byte of such a form (C2-DF, E1-EC, EE) is followed by
// just its continuation bytes, and no other byte of 0x80 and above stands alone.
inline char* ScanTextCheckingSse2(char* p, int* lines, bool* special, bool* look) {
    const __m128i less = _mm_set1_epi8('<');
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i c0 = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i c1 = _mm_set1_epi8(static_cast<char>(0xC1));
    const __m128i e0 = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
    const __m128i ee = _mm_set1_epi8(static_cast<char>(0xEE));
    __m128i feedLanes = _mm_setzero_si128();
    int loads = 0;
    unsigned carry = 0;  // continuation bytes that the next load must start with
    unsigned odd = 0;    // what the check here does not accept
    unsigned noted = 0;  // an '&' or a CR
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i feeds = _mm_cmpeq_epi8(v, lf);
        // Below the space by the signed compare: controls and the bytes of 0x80 and above.
        const __m128i low =
            _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), feeds), _mm_cmplt_epi8(v, space));
        const __m128i amps = _mm_cmpeq_epi8(v, amp);
        const __m128i brackets = _mm_cmpeq_epi8(v, bracket);
        const __m128i opens = _mm_cmpeq_epi8(v, less);
        const unsigned events = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(low, opens), _mm_or_si128(amps, brackets))));
        if (events | carry) {
            const unsigned stop = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(opens, _mm_cmpeq_epi8(v, zero))));
            const unsigned run = stop ? (1u << LowestBit(stop)) - 1 : 0xFFFFu;
            const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
            const unsigned controls = static_cast<unsigned>(_mm_movemask_epi8(low)) & ~high & run;
            const unsigned ampBits = static_cast<unsigned>(_mm_movemask_epi8(amps)) & run;
            const unsigned bracketBits = static_cast<unsigned>(_mm_movemask_epi8(brackets)) & run;
            if (controls | ampBits | bracketBits) {
                const unsigned crs =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))) & run;
                if (!AcceptMarks(p, ampBits, bracketBits, controls, crs, &noted)) odd = 1;
            }
            if ((high & run) | carry) {
                const unsigned cont =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, c0)));
                const unsigned lead2 = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, c1), _mm_cmplt_epi8(v, e0))));
                const unsigned lead3 = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, e0), _mm_cmplt_epi8(v, ed)),
                                 _mm_cmpeq_epi8(v, ee))));
                const unsigned need = carry | ((lead2 | lead3) << 1) | (lead3 << 2);
                // Other high bytes in the run, and continuation bytes where none belongs or
                // missing where one must be (past the run's end, a cut sequence).
                odd |= ((high & ~(cont | lead2 | lead3)) | (need ^ cont)) & run;
                odd |= need & ~run;
                carry = stop ? 0 : need >> 16;
            }
            if (stop) {
                const unsigned feedBits = static_cast<unsigned>(_mm_movemask_epi8(feeds)) & run;
                *lines += SumLanes(feedLanes) + (feedBits ? CountFeeds(feedBits) : 0);
                if (noted) *special = true;
                if (odd) *look = true;
                return p + LowestBit(stop);
            }
        }
        feedLanes = _mm_sub_epi8(feedLanes, feeds);
        // A lane's count is summed before 255 loads can overflow it.
        if (++loads == 255) {
            *lines += SumLanes(feedLanes);
            feedLanes = _mm_setzero_si128();
            loads = 0;
        }
        p += 16;
    }
}

// The strict text scan: a run that ends within its first 16 bytes with nothing in them but
// plain characters is decided here, inline; a longer or richer one goes to the wide scan of
// this CPU, from its start.
[[gnu::always_inline]] inline char* ScanTextChecking(char* p, int* lines, bool* special,
                                                     bool* look) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i feeds = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    const __m128i less = _mm_cmpeq_epi8(v, _mm_set1_epi8('<'));
    const unsigned stop = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(less, _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
    if (stop) {
        // Controls but TAB and LF, bytes of 0x80 and above, '&' and ']'.
        const __m128i low =
            _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), feeds),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
        const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(']')));
        const unsigned before = (1u << LowestBit(stop)) - 1;
        if (!(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, marks))) & before)) {
            const unsigned feedBits = static_cast<unsigned>(_mm_movemask_epi8(feeds)) & before;
            if (feedBits) *lines += CountFeeds(feedBits);
            return p + LowestBit(stop);
        }
    }
#if QUILLON_AVX2
    if (UseAvx2()) return ScanTextCheckingAvx2(p, lines, special, look);
#endif
    return ScanTextCheckingSse2(p, lines, special, look);
}
#endif

}  // namespace strict_scans
}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_WELLFORMED_STRICT_SCANS_H
