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
// ScanRunToByteNoting (scan.h) for a strict parse, with the text's check in the same loads:
// returns the first '<' or NUL at or after p, adds the LFs before it to *lines and notes an '&'
// or CR in *special, and notes in *look whether the run holds a byte that only the character
// rules decide: a control character, a ']', or UTF-8 other than well-formed two- and
// three-byte forms that need no range test. The UTF-8 is checked through masks: every lead
// byte of such a form (C2-DF, E1-EC, EE) is followed by just its continuation bytes, and no
// other byte of 0x80 and above stands alone. The loop has no branch but the one that ends the
// run.
inline char* ScanTextChecking(char* p, int* lines, bool* special, bool* look) {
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
    __m128i noteLanes = _mm_setzero_si128();
    int loads = 0;
    unsigned carry = 0;  // continuation bytes that the next load must start with
    unsigned odd = 0;    // bytes for the character rules, or UTF-8 that does not fit
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned stop = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, zero))));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
        const __m128i allowed = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
        // Below the space by the signed compare: controls, and the high bytes (taken out).
        unsigned rare = (static_cast<unsigned>(_mm_movemask_epi8(
                             _mm_andnot_si128(allowed, _mm_cmplt_epi8(v, space)))) &
                         ~high) |
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, bracket)));
        // The UTF-8 masks only for loads with bytes of 0x80 and above, or continuing them.
        unsigned need = carry;
        unsigned cont = 0;
        if (high | carry) {
            cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, c0)));
            const unsigned lead2 = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, c1), _mm_cmplt_epi8(v, e0))));
            const unsigned lead3 = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, e0), _mm_cmplt_epi8(v, ed)),
                             _mm_cmpeq_epi8(v, ee))));
            need |= ((lead2 | lead3) << 1) | (lead3 << 2);
            rare |= high & ~(cont | lead2 | lead3);
        }
        const __m128i noteLane = _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, cr));
        if (stop) {
            const int at = LowestBit(stop);
            const unsigned before = (1u << at) - 1;
            // Continuation bytes wanted at or past the end are a cut sequence.
            odd |= ((rare | (need ^ cont)) & before) | (need & ~before);
            const unsigned feeds =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))) & before;
            *lines += SumLanes(feedLanes) + (feeds ? CountFeeds(feeds) : 0);
            if (_mm_movemask_epi8(noteLanes) ||
                (static_cast<unsigned>(_mm_movemask_epi8(noteLane)) & before)) {
                *special = true;
            }
            if (odd) *look = true;
            return p + at;
        }
        odd |= rare | ((need ^ cont) & 0xFFFFu);
        carry = need >> 16;
        feedLanes = _mm_sub_epi8(feedLanes, _mm_cmpeq_epi8(v, lf));
        noteLanes = _mm_or_si128(noteLanes, noteLane);
        // A lane's count is summed before 255 loads can overflow it.
        if (++loads == 255) {
            *lines += SumLanes(feedLanes);
            feedLanes = _mm_setzero_si128();
            loads = 0;
        }
        p += 16;
    }
}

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

// The length of the reference at q ('&', before limit) when it is one of the five predefined
// entities or a character reference of up to six digits to a Char, else 0. Computed without a
// branch on what the reference is, as references in text come in no order a predictor learns:
// the predefined names compared as words (SSE2 implies a little-endian machine), the digits
// classified in one load, their value summed over six fixed steps. The parse buffer's slack
// makes the 16 bytes at q readable.
[[gnu::always_inline]] inline size_t ReferenceLength(const char* q, const char* limit) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    const uint64_t w4 = w & 0xFFFFFFFFu;
    const uint64_t w5 = w & 0xFFFFFFFFFFull;
    const uint64_t w6 = w & 0xFFFFFFFFFFFFull;
    const size_t named =
        (static_cast<size_t>(w4 == kLessThan) | static_cast<size_t>(w4 == kGreaterThan)) * 4 +
        static_cast<size_t>(w5 == kAmpersand) * 5 +
        (static_cast<size_t>(w6 == kQuote) | static_cast<size_t>(w6 == kApostrophe)) * 6;
    // CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const unsigned decimal = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)))));
    const unsigned letters = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)))));
    const unsigned semis =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
    const unsigned hex = q[2] == 'x';
    const unsigned first = 2 + hex;
    const unsigned digitBytes = (decimal | (letters & (0u - hex))) >> first;
    const unsigned count = static_cast<unsigned>(LowestBit(~digitBytes));
    const unsigned base = 10 + 6 * hex;
    uint32_t value = 0;
    for (unsigned k = 0; k < 6; ++k) {
        const unsigned char d = static_cast<unsigned char>(q[first + k]);
        // The digit's value, for '0'-'9', 'a'-'f' and 'A'-'F' alike.
        const uint32_t digit = (d & 0x0Fu) + 9u * ((d >> 6) & 1u);
        value = k < count ? value * base + digit : value;
    }
    const size_t length = first + count + 1;
    // Char, as bit operations: the value's range decides, not a branch per test.
    const unsigned isChar =
        (static_cast<unsigned>(value - 0x20 <= 0xD7FF - 0x20) |
         static_cast<unsigned>(value == 0x9) | static_cast<unsigned>(value == 0xA) |
         static_cast<unsigned>(value == 0xD) |
         static_cast<unsigned>(value - 0xE000 <= 0xFFFD - 0xE000) |
         static_cast<unsigned>(value - 0x10000 <= 0x10FFFF - 0x10000));
    const unsigned numeric = static_cast<unsigned>(q[1] == '#') &
                             static_cast<unsigned>(count - 1 < 6) &
                             ((semis >> (first + count)) & 1u) & isChar;
    const size_t result = named | (numeric ? length : 0);
    return result <= static_cast<size_t>(limit - q) ? result : 0;
}

// Whether every reference in the text run [p, limit), which holds no byte for the character
// rules, is one that needs no declarations.
inline bool CleanReferences(const char* p, const char* limit) {
    // A reference holds no '&': each '&' starts one. They are checked independently of each
    // other, without leaving early, so that the checks of one load overlap.
    const __m128i amp = _mm_set1_epi8('&');
    unsigned ok = 1;
    for (const char* block = p; block < limit; block += 16) {
        unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), amp))) &
                         RunMask(block, limit);
        while (found) {
            ok &= static_cast<unsigned>(ReferenceLength(block + LowestBit(found), limit) != 0);
            found &= found - 1;
        }
    }
    return ok != 0;
}
#endif

}  // namespace strict_scans
}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_WELLFORMED_STRICT_SCANS_H
