// The checks a strict parse makes inside the parser's own scans of the parse buffer: white
// space, names, attribute values, text runs and references, each decided at the speed of the
// scan or left to the full check. The buffer's NUL and zeroed slack let every 16-byte load
// here run past the end of what it checks.
#ifndef QUILLON_WELLFORMED_STRICT_SCANS_H
#define QUILLON_WELLFORMED_STRICT_SCANS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/lanes.h"
#include "core/scan.h"
#include "core/simd.h"
#include "wellformed/clean_runs.h"

#if QUILLON_SSE2
#include <emmintrin.h>
#endif

namespace quillon {
namespace detail {
namespace strict_scans {

// The XML white space bytes (space, TAB, LF, CR) as bits of a word, by byte value.
inline constexpr uint64_t kXmlSpaceBits =
    uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << '\n' | uint64_t{1} << '\r';

// What a blank that the lenient skip passes is to a strict parse, by byte value: XML white
// space, a line feed, or a vertical tab or form feed (no white space to XML); 0 for the bytes
// that end the skip.
enum : uint8_t { kNoBlank = 0, kXmlBlank = 1, kLineFeed = 2, kOtherBlank = 3 };
struct BlankKinds {
    uint8_t kind[256];
    constexpr BlankKinds() : kind() {
        kind[static_cast<unsigned char>(' ')] = kXmlBlank;
        kind[static_cast<unsigned char>('\t')] = kXmlBlank;
        kind[static_cast<unsigned char>('\r')] = kXmlBlank;
        kind[static_cast<unsigned char>('\n')] = kLineFeed;
        kind[static_cast<unsigned char>('\v')] = kOtherBlank;
        kind[static_cast<unsigned char>('\f')] = kOtherBlank;
    }
};
inline constexpr BlankKinds kBlankKinds{};

// Skips XML white space (space, tab, LF, CR), counting the LFs passed into *lines; the run of
// a line feed and indentation is taken 16 bytes at a time.
[[gnu::always_inline]] inline char* SkipXmlSpace(char* p, int* lines) {
    // Most calls skip nothing, and their byte lies past the space: one compare decides those.
    const unsigned char first = static_cast<unsigned char>(*p);
    if (first > ' ' || !((kXmlSpaceBits >> first) & 1u)) return p;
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
#elif QUILLON_NEON
    const uint8x16_t space = vdupq_n_u8(' ');
    const uint8x16_t tab = vdupq_n_u8('\t');
    const uint8x16_t lf = vdupq_n_u8('\n');
    const uint8x16_t cr = vdupq_n_u8('\r');
    return ScanCountingFeeds(p, lines, [&](uint8x16_t v) {
        const uint8x16_t blank = vorrq_u8(vorrq_u8(vceqq_u8(v, space), vceqq_u8(v, tab)),
                                          vorrq_u8(vceqq_u8(v, lf), vceqq_u8(v, cr)));
        return vmvnq_u8(blank);
    });
#else
    for (;; ++p) {
        const char ch = *p;
        if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r') return p;
        if (ch == '\n') ++*lines;
    }
#endif
}

#if QUILLON_SSE2 || QUILLON_NEON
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
#elif QUILLON_NEON
    if (nameEnd - p <= 16) return !(TopBits(LoadLanes(p)) & RunMask(p, nameEnd));
#endif
    for (; p < nameEnd; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

#if QUILLON_SSE2
// ScanNameWide (scan.h) for a strict parse, from the name's first byte (a name-start byte, so
// the end is the same): the loads that find the end also note in *unsure a name with a byte of
// 0x80 or above, which is left to the full check.
[[gnu::always_inline]] inline char* ScanAsciiNameWide(char* p, bool* unsure) {
    unsigned high = 0;
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The top bits count the bytes of 0x80 and above as name bytes, as the lenient scan does.
        const __m128i ascii = AsciiNameLanes(v);
        const unsigned top = static_cast<unsigned>(_mm_movemask_epi8(v));
        const unsigned stop = ~(static_cast<unsigned>(_mm_movemask_epi8(ascii)) | top) & 0xFFFFu;
        if (stop) {
            if (high | (top & ((stop & (0u - stop)) - 1u))) *unsure = true;
            return p + LowestBit(stop);
        }
        high |= top;
        p += 16;
    }
}
#endif

// The end of an element's name whose first byte (a name-start byte) is at p, as ScanNameWide
// (scan.h) finds it from p + 1, with a name that holds a byte of 0x80 or above noted in *unsure.
[[gnu::always_inline]] inline char* ScanStrictName(char* p, bool* unsure) {
#if QUILLON_SSE2
    return ScanAsciiNameWide(p, unsure);
#else
    char* const end = ScanNameWide(p + 1);
    if (!IsAsciiName(p, end)) *unsure = true;
    return end;
#endif
}

#if QUILLON_SSE2 || QUILLON_NEON
// Whether every byte of [p, limit) that stops(v) marks in its 16-byte load v is accepted by
// accept(q), which returns the position after what it accepted at q (a character or a
// reference), or null. One load serves every stop in it; the parse buffer's slack lets the
// last load run past limit.
template <class Stops, class Accept>
[[gnu::always_inline]] inline bool AcceptStops(const char* p, const char* limit, Stops stops,
                                               Accept accept) {
    while (p < limit) {
        const char* const block = p;
        unsigned mask = stops(LoadLanes(block)) & RunMask(block, limit);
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

#if QUILLON_SSE2 || QUILLON_NEON
// Whether [p, limit) holds an '&' or a CR: what makes a value's span decode. One load per 16
// bytes; the parse buffer's slack lets the last one run past limit.
inline bool HasAmpOrCr(const char* p, const char* limit) {
    const Lanes amp = Splat('&');
    const Lanes cr = Splat('\r');
    for (; p < limit; p += 16) {
        const Lanes v = LoadLanes(p);
        if (ByteMask(EitherLanes(SameLanes(v, amp), SameLanes(v, cr))) & RunMask(p, limit)) {
            return true;
        }
    }
    return false;
}
#endif

// Whether the attribute value [p, limit), between its quotes, is one that well-formedness
// allows: Chars, no '<', and only references that need no declarations.
inline bool IsCleanValue(const char* p, const char* limit, char quote) {
#if QUILLON_SSE2 || QUILLON_NEON
    (void)quote;
    const Lanes space = Splat(0x20);
    const Lanes less = Splat('<');
    const Lanes amp = Splat('&');
    return AcceptStops(
        p, limit,
        [&](Lanes v) {
            // Signed, so bytes of 0x80 and above count as below the space too.
            return ByteMask(EitherLanes(SignedBelow(v, space),
                                        EitherLanes(SameLanes(v, less), SameLanes(v, amp))));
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

#if QUILLON_SSE2 || QUILLON_NEON
// The n bytes at s as one little-endian word (n is at most 8), made at compile time.
constexpr uint64_t Word(const char* s, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i)
        w |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
    return w;
}

// The slot of the reference whose first eight bytes are the word w, from its first four bytes
// by one multiply (the top three bits of the low 32 of the product): each predefined entity has
// a slot of its own, and its first four bytes are all its own ("&lt;", "&amp", "&quo", ...).
constexpr unsigned PredefinedSlot(uint64_t w) {
    return (static_cast<uint32_t>(w) * 0x6D2u) >> 29;
}

// The five predefined entities as words and the masks of their bytes, each at its slot; the
// other slots match no word.
struct PredefinedReferences {
    uint64_t word[8];
    uint64_t mask[8];
    uint8_t length[8];
    constexpr PredefinedReferences() : word(), mask(), length() {
        const char* const names[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
        for (uint64_t& w : word)
            w = 1;
        for (const char* name : names) {
            size_t n = 0;
            while (name[n])
                ++n;
            const uint64_t w = Word(name, n);
            word[PredefinedSlot(w)] = w;
            mask[PredefinedSlot(w)] = (uint64_t{1} << (8 * n)) - 1;
            length[PredefinedSlot(w)] = static_cast<uint8_t>(n);
        }
    }
};
inline constexpr PredefinedReferences kPredefined{};
static_assert(kPredefined.mask[PredefinedSlot(Word("&lt;", 4))] == 0xFFFFFFFFu &&
                  kPredefined.mask[PredefinedSlot(Word("&gt;", 4))] == 0xFFFFFFFFu &&
                  kPredefined.mask[PredefinedSlot(Word("&amp;", 5))] == 0xFFFFFFFFFFu &&
                  kPredefined.mask[PredefinedSlot(Word("&quot;", 6))] == 0xFFFFFFFFFFFFu &&
                  kPredefined.mask[PredefinedSlot(Word("&apos;", 6))] == 0xFFFFFFFFFFFFu,
              "each predefined entity needs a slot of its own");

// Whether the reference at q ('&') is one of the five predefined entities: one table lookup and
// one compare of words (SSE2 implies a little-endian machine). None of them holds a '<' or a
// NUL, so a text run's end is never taken for part of one; the parse buffer's slack makes the
// 8 bytes at q readable.
[[gnu::always_inline]] inline bool IsPredefinedReference(const char* q) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    const unsigned slot = PredefinedSlot(w);
    return (w & kPredefined.mask[slot]) == kPredefined.word[slot];
}

// The length of the predefined entity's reference at q ('&'), as IsPredefinedReference finds
// it, or 0.
[[gnu::always_inline]] inline size_t PredefinedReferenceLength(const char* q) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    const unsigned slot = PredefinedSlot(w);
    return (w & kPredefined.mask[slot]) == kPredefined.word[slot] ? kPredefined.length[slot] : 0;
}

// What the strict value scan steps over at p, a byte of the value that its mask marks and
// that is not the quote: a predefined entity's reference (noted in *special, as the value then
// needs decoding), or a two- or three-byte UTF-8 form that needs no range test (leads C2-DF,
// E1-EC and EE, each followed by just its continuation bytes: all of them Chars). Returns the
// position after it, or null for anything else, which the full scan and check then decide.
// Neither the quote nor the NUL is a continuation byte or part of a predefined reference, so
// what is stepped over ends before the value does; the reads past p stay in the parse buffer
// and its slack.
[[gnu::always_inline]] inline char* StepOverValuePiece(char* p, bool* special) {
    const unsigned b0 = static_cast<unsigned char>(p[0]);
    if (b0 == '&') {
        const size_t n = PredefinedReferenceLength(p);
        if (!n) return nullptr;
        *special = true;
        return p + n;
    }
    const auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; };
    if (b0 - 0xC2u < 0x1Eu) return continues(p[1]) ? p + 2 : nullptr;
    if ((b0 - 0xE1u < 0x0Cu || b0 == 0xEEu) && continues(p[1]) && continues(p[2])) return p + 3;
    return nullptr;
}

// The strict value scan from p, a byte of the value that its mask marks and that is not the
// quote: the pieces StepOverValuePiece accepts are stepped over, and from any other byte the
// rest of the value is scanned with every byte for the full check noted in *look. Returns the
// first quote or NUL at or after p, with the LFs before it added to *lines; out of line, so
// that the usual value's scan keeps the parse loop's registers (strict_text.cpp).
char* ScanValueAfterMark(char* p, char quote, int* lines, bool* special, bool* look);

// ScanValueAfterMark through flags of its own, so that the caller's, whose addresses then go
// nowhere, stay in registers.
[[gnu::always_inline]] inline char* ScanValueAfterMarkNoting(char* p, char quote, int* lines,
                                                             bool* special, bool* look) {
    bool valueSpecial = false;
    bool valueLook = false;
    char* const end = ScanValueAfterMark(p, quote, lines, &valueSpecial, &valueLook);
    if (valueSpecial) *special = true;
    if (valueLook) *look = true;
    return end;
}

#if QUILLON_SSE2
// The bytes the value scan's mask compares with, each in all 16 lanes of a row.
enum : size_t {
    kValueRowQuote,
    kValueRowApostrophe,
    kValueRowAmp,
    kValueRowSpace,
    kValueRowLess,
    kValueRowCount
};
struct alignas(16) ValueRows {
    char row[kValueRowCount][16];
};
constexpr ValueRows MakeValueRows() {
    ValueRows r{};
    const char bytes[kValueRowCount] = {'"', '\'', '&', ' ', '<'};
    for (size_t i = 0; i < kValueRowCount; ++i) {
        for (char& b : r.row[i])
            b = bytes[i];
    }
    return r;
}
inline constexpr ValueRows kValueRows = MakeValueRows();

// ScanToByte (scan.h) for a strict parse's attribute values, with their check in the same
// loads: returns the first quote or NUL at or after p, adds the LFs before it to *lines, notes
// in *special a value that needs decoding, and in *look one that its full check must decide
// (see ScanValueAfterMark). One mask a load marks the quote and every byte that is not plain
// (the NUL among those below the space): most values end at their first marked byte, their
// quote, with no LF to count and nothing to note.
template <char kQuote>
[[gnu::always_inline]] inline char* ScanValueLooking(char* p, int* lines, bool* special,
                                                     bool* look) {
    // The constants are read through a pointer whose target the compiler cannot see, so that
    // it compares with them in memory. Constants it knows it keeps in registers through the
    // attribute loop, and since the call to the rarer steps may change every vector register,
    // it copies them to the loop's frame and loads them back for each value.
    const ValueRows* rows = &kValueRows;
    const size_t quoteRow = kQuote == '"' ? kValueRowQuote : kValueRowApostrophe;
    for (;;) {
        asm("" : "+r"(rows));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto row = [rows](size_t i) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(rows->row[i]));
        };
        const unsigned marked = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(v, row(kValueRowSpace)), _mm_cmpeq_epi8(v, row(quoteRow))),
            _mm_or_si128(_mm_cmpeq_epi8(v, row(kValueRowLess)),
                         _mm_cmpeq_epi8(v, row(kValueRowAmp))))));
        if (marked) {
            p += LowestBit(marked);
            return *p == kQuote ? p : ScanValueAfterMarkNoting(p, kQuote, lines, special, look);
        }
        p += 16;
    }
}
#elif QUILLON_NEON
// ScanValueLooking as in the SSE2 form above: one LaneMask a load of the quote and the bytes
// that are not plain, and the rest from the first of those that is not the quote.
template <char kQuote>
[[gnu::always_inline]] inline char* ScanValueLooking(char* p, int* lines, bool* special,
                                                     bool* look) {
    const Lanes wanted = Splat(kQuote);
    const Lanes amp = Splat('&');
    const Lanes space = Splat(0x20);
    const Lanes less = Splat('<');
    for (;;) {
        const Lanes v = LoadLanes(p);
        const uint64_t marked =
            LaneMask(EitherLanes(EitherLanes(SignedBelow(v, space), SameLanes(v, wanted)),
                                 EitherLanes(SameLanes(v, less), SameLanes(v, amp))));
        if (marked) {
            p += LowestLane(marked);
            return *p == kQuote ? p : ScanValueAfterMarkNoting(p, kQuote, lines, special, look);
        }
        p += 16;
    }
}
#endif

// Char, as bit operations: the value's range decides, not a branch per test.
[[gnu::always_inline]] inline bool IsCharValue(uint64_t v) {
    return (static_cast<unsigned>(v - 0x20 <= 0xD7FF - 0x20) | static_cast<unsigned>(v == 0x9) |
            static_cast<unsigned>(v == 0xA) | static_cast<unsigned>(v == 0xD) |
            static_cast<unsigned>(v - 0xE000 <= 0xFFFD - 0xE000) |
            static_cast<unsigned>(v - 0x10000 <= 0x10FFFF - 0x10000)) != 0;
}

// CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'
// Whether the reference at q ('&') is a character reference to a Char in at most seven digits;
// longer forms are left to the full check. The eight bytes after "&#" are read as one word and
// taken apart by byte-wise arithmetic, without a branch, as references in text come in no order
// a predictor learns: a borrow or carry between bytes starts only at a byte that is not a digit,
// and moves only to the bytes after it, which do not count. Digits end at the run's '<' or NUL
// at the latest; the parse buffer's slack makes the bytes readable.
[[gnu::always_inline]] inline bool IsShortCharReference(const char* q) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kTops = kOnes * 0x80;
    uint64_t w;
    std::memcpy(&w, q + 2, 8);
    const unsigned hex = (w & 0xFF) == 'x';
    const uint64_t hexLanes = 0 - uint64_t{hex};  // all ones for a hexadecimal reference
    const uint64_t digits = w >> (8 * hex);       // then a zero byte ends the hexadecimal ones
    // Bytes that are not '0'-'9': their value x, as '0' ^ x, is 10 or more.
    const uint64_t decimal = digits ^ (kOnes * '0');
    uint64_t other = ((decimal + kOnes * (0x80 - 10)) | decimal) & kTops;
    // Nor 'a'-'f' or 'A'-'F': folded to lower case and taken from 0x61, not below 6.
    const uint64_t letter = ((digits | kOnes * 0x20) ^ (kOnes * 0x60)) - kOnes;
    const uint64_t notLetter = ((letter + kOnes * (0x80 - 6)) | letter) & kTops;
    other &= notLetter | ~hexLanes;
    // The digits before the first other byte (a word of eight digits ends in a digit, not ';').
    const unsigned count = static_cast<unsigned>(__builtin_ctzll(other | uint64_t{1} << 63)) >> 3;
    const bool semi = ((digits >> (8 * count)) & 0xFF) == ';';
    // Each digit's value ('a'-'f' and 'A'-'F' have bit 6 set), the count digits moved to the
    // top of the word, zeros below them, then summed in pairs, fours and the eight.
    const uint64_t hexValues = (digits & kOnes * 0x0F) + ((digits >> 6) & kOnes) * 9;
    uint64_t values = (hexValues & hexLanes) | (decimal & ~hexLanes);
    values = (values & ((uint64_t{1} << (8 * count)) - 1)) << ((8 * (8 - count)) & 63);
    const uint64_t base = 10 + 6 * uint64_t{hex};
    const uint64_t pairs = (values * base + (values >> 8)) & 0x00FF00FF00FF00FFull;
    const uint64_t fours = (pairs * (base * base) + (pairs >> 16)) & 0x0000FFFF0000FFFFull;
    const uint64_t value = (fours & 0xFFFFFFFFu) * (base * base * base * base) + (fours >> 32);
    return (static_cast<unsigned>(q[1] == '#') & static_cast<unsigned>(count != 0) &
            static_cast<unsigned>(semi) & static_cast<unsigned>(IsCharValue(value))) != 0;
}

// Whether the reference at q ('&', in a text run) is one that needs no declarations: one of the
// five predefined entities, or a short character reference to a Char (strict_text.cpp).
bool IsCommonReference(const char* q);

#if QUILLON_AVX2
// The text scan below, 64 bytes a step, with the UTF-8 forms that the masks below leave
// undecided checked in registers, for CPUs with AVX2 (see UseAvx2): from p, the start of a
// text run (src/wellformed/strict_text_avx2.cpp).
char* ScanTextCheckingAvx2(char* p, int* lines, bool* special, bool* look);
#endif

// ScanRunToByteNoting (scan.h) for a strict parse, with the text's check in the same loads:
// returns the first '<' or NUL at or after p, adds the LFs before it to *lines and notes an '&'
// or CR in *special, and notes in *look whether the run holds what the check here cannot
// accept: a control character, a ']', a reference that needs declarations or is malformed, or
// UTF-8 other than well-formed two- and three-byte forms that need no range test. The UTF-8 is
// checked through masks: every lead byte of such a form (C2-DF, E1-EC, EE) is followed by just
// its continuation bytes, and no other byte of 0x80 and above stands alone. Each '&' is checked
// as its load is read; the loop branches otherwise only on the end of the run and on bytes of
// 0x80 and above; a load of plain characters passes one test across its lanes
// (strict_text.cpp, in the lanes of core/lanes.h for SSE2 and NEON alike).
char* ScanTextCheckingLanes(char* p, int* lines, bool* special, bool* look);

#if QUILLON_SSE2
// The two 16-byte masks of the loads at p and p + 16 as one 32-bit mask.
[[gnu::always_inline]] inline unsigned PairMask(__m128i low, __m128i high) {
    return static_cast<unsigned>(_mm_movemask_epi8(low)) |
           static_cast<unsigned>(_mm_movemask_epi8(high)) << 16;
}

// The number of LFs marked in a 32-bit mask; a single one costs one test.
inline int CountFeeds32(unsigned feeds) {
    return (feeds & (feeds - 1)) ? PopCount16(feeds & 0xFFFFu) + PopCount16(feeds >> 16) : 1;
}

// The rest of the short run's check, for a run whose bytes before (the mask of the bytes
// before its end in the loads v0 and v1 at p) include one that odd marks: a byte below the
// space but LF (controls, TAB and CR, and by the signed compare 0x80 and above), an '&' or a
// ']'. TAB and CR are Chars; CR and '&' are noted in *special; each '&' is checked as a
// reference; the bytes of 0x80 and above must be the two- and three-byte UTF-8 forms that need
// no range test (see ScanTextCheckingLanes). Anything else is noted in *look.
[[gnu::always_inline]] inline void CheckShortRunRest(const char* p, __m128i v0, __m128i v1,
                                                     unsigned before, unsigned odd, bool* special,
                                                     bool* look) {
    const unsigned high = PairMask(v0, v1) & before;
    uint64_t bad = 0;
    // Bytes below 0x80 among the odd ones (controls, '&', ']'): a run of text beyond ASCII
    // often has none, and a run with references no byte of 0x80 and above.
    if (const unsigned low = odd & ~high) {
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i amp = _mm_set1_epi8('&');
        const unsigned crs = PairMask(_mm_cmpeq_epi8(v0, cr), _mm_cmpeq_epi8(v1, cr));
        const unsigned tabs = PairMask(_mm_cmpeq_epi8(v0, tab), _mm_cmpeq_epi8(v1, tab));
        unsigned amps = PairMask(_mm_cmpeq_epi8(v0, amp), _mm_cmpeq_epi8(v1, amp)) & low;
        bad = low & ~(amps | crs | tabs);
        if ((crs & low) | amps) *special = true;
        for (; amps; amps &= amps - 1)
            bad |= !IsCommonReference(p + LowestBit(amps));
    }
    if (high) {
        const auto splat = [](unsigned byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
        // Continuation bytes (0x80-0xBF, below 0xC0 by the signed compare), and the lead bytes
        // C2-DF and E1-EC or EE; the ones after the run's end do not count. A range of n bytes
        // from b is one signed compare: v - b + 0x80 is below n - 0x80 just for those bytes.
        const unsigned cont =
            PairMask(_mm_cmplt_epi8(v0, splat(0xC0)), _mm_cmplt_epi8(v1, splat(0xC0)));
        const auto lead2Lanes = [&](__m128i v) {
            return _mm_cmplt_epi8(_mm_add_epi8(v, splat(0x80 - 0xC2)), splat(0x1E - 0x80));
        };
        const auto lead3Lanes = [&](__m128i v) {
            return _mm_or_si128(
                _mm_cmplt_epi8(_mm_add_epi8(v, splat(0x80 - 0xE1)), splat(0x0C - 0x80)),
                _mm_cmpeq_epi8(v, splat(0xEE)));
        };
        const unsigned lead2 = PairMask(lead2Lanes(v0), lead2Lanes(v1)) & before;
        const unsigned lead3 = PairMask(lead3Lanes(v0), lead3Lanes(v1)) & before;
        // The continuation bytes the leads want, up to two past the last load's end.
        const uint64_t need = (uint64_t{lead2 | lead3} << 1) | (uint64_t{lead3} << 2);
        // Continuation bytes wanted at or past the run's end are a cut sequence.
        bad |= (high & ~(cont | lead2 | lead3)) | ((need ^ cont) & before) |
               (need & ~uint64_t{before});
    }
    if (bad) *look = true;
}

// The strict text scan: a run that ends within its first 32 bytes is decided here, inline, in
// two loads; a longer one goes to the wide scan of this CPU, from its start.
[[gnu::always_inline]] inline char* ScanTextChecking(char* p, int* lines, bool* special,
                                                     bool* look) {
    // p is at or before the buffer's NUL, so its slack holds both loads.
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i less = _mm_set1_epi8('<');
    const __m128i zero = _mm_setzero_si128();
    const unsigned stop =
        PairMask(_mm_or_si128(_mm_cmpeq_epi8(v0, less), _mm_cmpeq_epi8(v0, zero)),
                 _mm_or_si128(_mm_cmpeq_epi8(v1, less), _mm_cmpeq_epi8(v1, zero)));
    if (stop) {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i bracket = _mm_set1_epi8(']');
        const __m128i amp = _mm_set1_epi8('&');
        const __m128i feeds0 = _mm_cmpeq_epi8(v0, lf);
        const __m128i feeds1 = _mm_cmpeq_epi8(v1, lf);
        // Below the space but LF (signed: the high bytes too), '&' and ']'.
        const auto oddLanes = [&](__m128i v, __m128i feeds) {
            return _mm_or_si128(_mm_andnot_si128(feeds, _mm_cmplt_epi8(v, space)),
                                _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, bracket)));
        };
        const int at = LowestBit(stop);
        const unsigned before = (1u << at) - 1;
        const unsigned odd = PairMask(oddLanes(v0, feeds0), oddLanes(v1, feeds1)) & before;
        const unsigned feedBits = PairMask(feeds0, feeds1) & before;
        if (feedBits) *lines += CountFeeds32(feedBits);
        if (odd) CheckShortRunRest(p, v0, v1, before, odd, special, look);
        return p + at;
    }
    // The longer run's scan notes into flags of its own, so that the caller's, whose addresses
    // then go nowhere, stay in registers.
    bool runSpecial = false;
    bool runLook = false;
#if QUILLON_AVX2
    char* const end = UseAvx2() ? ScanTextCheckingAvx2(p, lines, &runSpecial, &runLook)
                                : ScanTextCheckingLanes(p, lines, &runSpecial, &runLook);
#else
    char* const end = ScanTextCheckingLanes(p, lines, &runSpecial, &runLook);
#endif
    if (runSpecial) *special = true;
    if (runLook) *look = true;
    return end;
}
#elif QUILLON_NEON
// The strict text scan for NEON, in one load: a run of plain characters that ends within its
// first 16 bytes is decided inline (in LaneMasks, four bits a lane), any other goes to the
// 16-byte scan from its start.
[[gnu::always_inline]] inline char* ScanTextChecking(char* p, int* lines, bool* special,
                                                     bool* look) {
    const Lanes v = LoadLanes(p);
    const Lanes feeds = SameLanes(v, Splat('\n'));
    const uint64_t stop = LaneMask(EitherLanes(SameLanes(v, Splat('<')), SameLanes(v, NoLanes())));
    if (stop) {
        // Controls but TAB and LF, bytes of 0x80 and above, '&' and ']'.
        const Lanes low =
            LanesBut(SignedBelow(v, Splat(0x20)), EitherLanes(SameLanes(v, Splat('\t')), feeds));
        const Lanes marks = EitherLanes(SameLanes(v, Splat('&')), SameLanes(v, Splat(']')));
        const int at = LowestLane(stop);
        const uint64_t before = LanesBefore(at);
        if (!(LaneMask(EitherLanes(low, marks)) & before)) {
            const uint64_t feedBits = LaneMask(feeds) & before;
            if (feedBits) *lines += CountLanes(feedBits);
            return p + at;
        }
    }
    return ScanTextCheckingLanes(p, lines, special, look);
}
#endif
#endif

}  // namespace strict_scans
}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_WELLFORMED_STRICT_SCANS_H
