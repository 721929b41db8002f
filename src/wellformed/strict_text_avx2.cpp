// The strict text scan 64 bytes a step, with UTF-8 checked in registers, compiled for CPUs with
// AVX2 and called only on them.
#include "core/lanes_avx2.h"
#include "wellformed/strict_scans.h"

#if QUILLON_AVX2
#include <immintrin.h>

#include <cstring>

namespace quillon {
namespace detail {
namespace strict_scans {
namespace {

// The same 16 bytes in both halves of a register, as the byte lookups index each half alone.
__attribute__((target("avx2"))) inline __m256i Table(char b0, char b1, char b2, char b3, char b4,
                                                     char b5, char b6, char b7, char b8, char b9,
                                                     char b10, char b11, char b12, char b13,
                                                     char b14, char b15) {
    return _mm256_broadcastsi128_si256(
        _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
}

// The loop's constant registers, the first ones a byte in every lane. The loop reads them
// through a pointer whose target the compiler cannot see: it then takes them from memory (or
// keeps them in registers), where values it knows would be made again in every pass, a move and
// a broadcast each, or copied to the stack at each run's start.
enum Row {
    kRowC0,          // 0xC0 in every lane
    kRowLessC2,      // 0x42
    kRowLessE0,      // 0x60
    kRowLow,         // 0x0F, a byte's low half
    kRowCR,          // CR
    kRowLF,          // LF
    kRowTab,         // TAB
    kRowSpace,       // the space
    kRowLess,        // '<'
    kRowMarks,       // the lookup that marks '&', '<' and ']' (below)
    kRowRareHigh,    // the rare leads, by a byte's high half (below)
    kRowRareLow,     // and by its low half
    kRowLanes,       // each lane's number, 0-31
    kRowLanesAfter,  // 32-63
    kRowOpenEnds,    // the largest byte each lane may hold without a form going on past it
    kRowTops,        // 0x80
    kRows
};
struct alignas(32) Rows {
    unsigned char row[kRows][32];
};
// Lead bytes that the usual forms' check leaves to the whole check: C0 and C1 (no form), E0 and ED
// (their second bytes need a range test), EF (U+FFFE and U+FFFF) and F0-FF (four-byte forms and no
// form). A byte is one when the lookups of its two halves share a bit.
enum : uint8_t { kRareC = 1, kRareE = 2, kRareF = 4 };
constexpr Rows MakeRows() {
    Rows r{};
    const unsigned char repeated[] = {0xC0, 0x42, 0x60, 0x0F, '\r', '\n', '\t', ' ', '<'};
    for (size_t i = 0; i < sizeof repeated; ++i) {
        for (unsigned char& b : r.row[i])
            b = repeated[i];
    }
    for (int i = 0; i < 32; ++i) {
        const int half = i & 15;
        r.row[kRowRareHigh][i] = half == 0xC   ? kRareC
                                 : half == 0xE ? kRareE
                                 : half == 0xF ? kRareF
                                               : 0;
        r.row[kRowRareLow][i] = kRareF | (half <= 1 ? kRareC : 0) |
                                (half == 0 || half == 0xD || half == 0xF ? kRareE : 0);
        r.row[kRowLanes][i] = static_cast<unsigned char>(i);
        r.row[kRowLanesAfter][i] = static_cast<unsigned char>(32 + i);
        r.row[kRowOpenEnds][i] = i == 29 ? 0xEF : i == 30 ? 0xDF : i == 31 ? 0xBF : 0xFF;
        r.row[kRowTops][i] = 0x80;
        // A byte is marked when it equals the entry for its low half. The other entries (0x80)
        // match no byte, as the lookup gives 0 for bytes of 0x80 and above.
        r.row[kRowMarks][i] = half == 6 ? '&' : half == 0xC ? '<' : half == 0xD ? ']' : 0x80;
    }
    return r;
}
inline constexpr Rows kLoopRows = MakeRows();
__attribute__((target("avx2"))) inline __m256i Load(const Rows* rows, Row which) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(rows->row[which]));
}

// The usual UTF-8 forms of text, checked in registers for the 32 bytes of input after the 32
// bytes before: every lead byte (C2 and above) is followed by a continuation byte (80-BF),
// every lead of E0 and above by two, and continuation bytes stand nowhere else. Returns the
// lanes where that fails as lanes with the top bit set, and in *rare those that hold a rare
// lead byte (above), whose forms the whole check decides, as nonzero lanes.
__attribute__((target("avx2"))) inline __m256i UsualFormFaults(const Rows* rows, __m256i input,
                                                               __m256i before, __m256i* rare) {
    const __m256i joined = _mm256_permute2x128_si256(before, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, joined, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, joined, 14);
    // Signed: the bytes 80-BF are the ones below 0xC0.
    const __m256i continued = _mm256_cmpgt_epi8(Load(rows, kRowC0), input);
    // Saturated, the bytes of C2 and above less 0x42, and those of E0 and above less 0x60, are
    // the ones left with the top bit set: the places where a continuation byte is due.
    const __m256i due = _mm256_or_si256(_mm256_subs_epu8(prev1, Load(rows, kRowLessC2)),
                                        _mm256_subs_epu8(prev2, Load(rows, kRowLessE0)));
    const __m256i low = Load(rows, kRowLow);
    *rare = _mm256_and_si256(
        _mm256_shuffle_epi8(Load(rows, kRowRareHigh),
                            _mm256_and_si256(_mm256_srli_epi16(input, 4), low)),
        _mm256_shuffle_epi8(Load(rows, kRowRareLow), _mm256_and_si256(input, low)));
    return _mm256_xor_si256(due, continued);
}

// Each fault of UTF-8 shows in a pair of bytes (the byte before and the byte) as a bit that the
// lookups of the first byte's two halves and of the second byte's high half all set, apart from
// the count of continuation bytes, which the leads two and three bytes back decide.
enum : uint8_t {
    kTooShort = 1 << 0,      // a lead byte, then no continuation byte
    kTooLong = 1 << 1,       // an ASCII byte, then a continuation byte
    kOverlong3 = 1 << 2,     // E0, then 80-9F
    kTooLarge = 1 << 3,      // F4, then 90-BF; F5-FF, then 90-BF
    kSurrogate = 1 << 4,     // ED, then A0-BF
    kOverlong2 = 1 << 5,     // C0 or C1, then a continuation byte
    kOverlong4 = 1 << 6,     // F0, then 80-8F; also F5-FF, then 80-8F (beyond U+10FFFF)
    kTwoContinued = 1 << 7,  // a continuation byte, then another: right only inside a form
};
constexpr char Bits(unsigned bits) {
    return static_cast<char>(bits);
}
constexpr unsigned kCarried = kTooShort | kTooLong | kTwoContinued;  // whatever the low half

// The bytes of input (after the 32 bytes of before) that break UTF-8 or encode U+FFFE or
// U+FFFF, which are not Chars, as nonzero lanes.
__attribute__((target("avx2"))) inline __m256i Utf8Faults(__m256i input, __m256i before) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i joined = _mm256_permute2x128_si256(before, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, joined, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, joined, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, joined, 13);
    const __m256i firstHigh = _mm256_shuffle_epi8(
        Table(Bits(kTooLong), Bits(kTooLong), Bits(kTooLong), Bits(kTooLong), Bits(kTooLong),
              Bits(kTooLong), Bits(kTooLong), Bits(kTooLong), Bits(kTwoContinued),
              Bits(kTwoContinued), Bits(kTwoContinued), Bits(kTwoContinued),
              Bits(kTooShort | kOverlong2), Bits(kTooShort),
              Bits(kTooShort | kOverlong3 | kSurrogate), Bits(kTooShort | kTooLarge | kOverlong4)),
        _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i firstLow = _mm256_shuffle_epi8(
        Table(Bits(kCarried | kOverlong3 | kOverlong2 | kOverlong4), Bits(kCarried | kOverlong2),
              Bits(kCarried), Bits(kCarried), Bits(kCarried | kTooLarge),
              Bits(kCarried | kTooLarge | kOverlong4), Bits(kCarried | kTooLarge | kOverlong4),
              Bits(kCarried | kTooLarge | kOverlong4), Bits(kCarried | kTooLarge | kOverlong4),
              Bits(kCarried | kTooLarge | kOverlong4), Bits(kCarried | kTooLarge | kOverlong4),
              Bits(kCarried | kTooLarge | kOverlong4), Bits(kCarried | kTooLarge | kOverlong4),
              Bits(kCarried | kTooLarge | kOverlong4 | kSurrogate),
              Bits(kCarried | kTooLarge | kOverlong4), Bits(kCarried | kTooLarge | kOverlong4)),
        _mm256_and_si256(prev1, nibble));
    const unsigned continued = kTooLong | kOverlong2 | kTwoContinued;
    const __m256i secondHigh = _mm256_shuffle_epi8(
        Table(Bits(kTooShort), Bits(kTooShort), Bits(kTooShort), Bits(kTooShort), Bits(kTooShort),
              Bits(kTooShort), Bits(kTooShort), Bits(kTooShort),
              Bits(continued | kOverlong3 | kOverlong4), Bits(continued | kOverlong3 | kTooLarge),
              Bits(continued | kSurrogate | kTooLarge), Bits(continued | kSurrogate | kTooLarge),
              Bits(kTooShort), Bits(kTooShort), Bits(kTooShort), Bits(kTooShort)),
        _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i pairs = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);
    // A byte two after a lead of E0 and above, or three after one of F0 and above, must be a
    // continuation byte after another: exactly there kTwoContinued is right.
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i inForm =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    const __m256i nonChar = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(prev2, _mm256_set1_epi8(static_cast<char>(0xEF))),
                         _mm256_cmpeq_epi8(prev1, _mm256_set1_epi8(static_cast<char>(0xBF)))),
        _mm256_cmpeq_epi8(_mm256_or_si256(input, _mm256_set1_epi8(1)),
                          _mm256_set1_epi8(static_cast<char>(0xBF))));
    return _mm256_or_si256(_mm256_xor_si256(inForm, pairs), nonChar);
}

// Char, for a value below 2^32, in one compare of eight lanes: the value less each range's
// first value is at most the range's width in one of them, without a branch or a chain of
// compares.
__attribute__((target("avx2"))) inline bool IsCharValueInLanes(uint32_t v) {
    struct alignas(32) Ranges {
        uint32_t lanes[8];
    };
    static constexpr Ranges kFirst = {{0x20, 0xE000, 0x10000, 0x9, 0xD, 0x9, 0x9, 0x9}};
    static constexpr Ranges kWidth = {
        {0xD7FF - 0x20, 0xFFFD - 0xE000, 0x10FFFF - 0x10000, 1, 0, 1, 1, 1}};
    const __m256i x =
        _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(v)),
                         _mm256_load_si256(reinterpret_cast<const __m256i*>(kFirst.lanes)));
    const __m256i in = _mm256_cmpeq_epi32(
        _mm256_min_epu32(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(kWidth.lanes))), x);
    return !_mm256_testz_si256(in, in);
}

// CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'
// IsShortCharReference (strict_scans.h) in one 16-byte load, for a character reference in at
// most eight digits: compares find the digits, one shuffle moves them to the first eight lanes
// (the last digit in lane 7, zeros before the first) and two multiply-adds sum them, without a
// branch, as references in text come in no order a predictor learns. The digits end at the
// run's '<' or NUL at the latest; the parse buffer's slack makes the 16 bytes readable.
// The constant registers of IsShortCharReferenceInLanes, read through a pointer as those of the
// text scan are (see Rows).
struct alignas(16) ReferenceRows {
    int8_t lessZero[16];  // -'0'
    int8_t nine[16];
    int8_t lower[16];  // 0x20, the bit of lower case
    int8_t lessA[16];  // -'a'
    int8_t five[16];
    int8_t low[16];  // 0x0F
    int8_t back[16];
    // For each kind (decimal, hexadecimal): the factors of the digits' pairs, then of the
    // pairs' pairs.
    int8_t pairs[2][16];
    int8_t fours[2][16];
};
constexpr ReferenceRows MakeReferenceRows() {
    ReferenceRows r{};
    for (int i = 0; i < 16; ++i) {
        r.lessZero[i] = -'0';
        r.nine[i] = 9;
        r.lower[i] = 0x20;
        r.lessA[i] = -'a';
        r.five[i] = 5;
        r.low[i] = 0x0F;
        r.back[i] = static_cast<int8_t>(i - 8);
        r.pairs[0][i] = i % 2 ? 1 : 10;
        r.pairs[1][i] = i % 2 ? 1 : 16;
        // Words of 100 and 1, and of 256 and 1.
        r.fours[0][i] = i % 4 == 0 ? 100 : i % 4 == 2 ? 1 : 0;
        r.fours[1][i] = i % 4 == 1 ? 1 : i % 4 == 2 ? 1 : 0;
    }
    return r;
}
inline constexpr ReferenceRows kReferenceRows = MakeReferenceRows();
__attribute__((target("avx2"))) inline __m128i Load(const int8_t* row) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

__attribute__((target("avx2,bmi"))) inline bool IsShortCharReferenceInLanes(
    const ReferenceRows* rows, const char* q) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const unsigned hex = q[2] == 'x';
    const unsigned start = 2 + hex;
    // '0'-'9' as 0-9; 'a'-'f' and 'A'-'F', folded to lower case, as 0-5 from 'a'.
    const __m128i decimal = _mm_add_epi8(x, Load(rows->lessZero));
    const __m128i isDecimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, Load(rows->nine)), decimal);
    const __m128i letter = _mm_add_epi8(_mm_or_si128(x, Load(rows->lower)), Load(rows->lessA));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, Load(rows->five)), letter);
    const unsigned digitLanes = static_cast<unsigned>(_mm_movemask_epi8(isDecimal)) |
                                (static_cast<unsigned>(_mm_movemask_epi8(isLetter)) & (0u - hex));
    const unsigned count = _tzcnt_u32(~(digitLanes >> start));
    const unsigned end = start + count;
    // Each digit's value ('a'-'f' and 'A'-'F' have bit 6 set); '&', '#' and 'x' are no digit
    // of either kind and count as 0, as do the lanes before them that the shuffle fills.
    const __m128i values = _mm_and_si128(
        _mm_add_epi8(_mm_and_si128(x, Load(rows->low)), _mm_and_si128(isLetter, Load(rows->nine))),
        _mm_or_si128(isDecimal, isLetter));
    const __m128i back = _mm_add_epi8(Load(rows->back), _mm_set1_epi8(static_cast<char>(end)));
    const __m128i digits = _mm_shuffle_epi8(values, back);
    const __m128i pairs = _mm_maddubs_epi16(digits, Load(rows->pairs[hex]));
    const __m128i fours = _mm_madd_epi16(pairs, Load(rows->fours[hex]));
    const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(fours));
    const uint32_t value =
        static_cast<uint32_t>(both) * (hex ? 0x10000u : 10000u) + static_cast<uint32_t>(both >> 32);
    return (static_cast<unsigned>(q[1] == '#') & static_cast<unsigned>(count - 1 < 8) &
            static_cast<unsigned>(q[end] == ';') &
            static_cast<unsigned>(IsCharValueInLanes(value))) != 0;
}

// Whether each of the count marks listed ('&' and ']') is allowed: every '&' begins a
// reference that needs no declarations, and no ']' begins "]]>". Notes in *amps whether there
// is an '&'. References in text come in no order a predictor learns, so the list is taken in
// two loops without a branch inside: the predefined entities first, and what is not one then as
// a character reference or a ']'. The list is reused for the second.
__attribute__((target("avx2,bmi"))) inline bool AcceptMarks(const char** list, int count,
                                                            uint64_t* amps) {
    int rest = 0;
    for (int k = 0; k < count; ++k) {
        const char* q = list[k];
        list[rest] = q;
        rest += !IsPredefinedReference(q);
    }
    // "]]>" as the low three bytes of a little-endian word.
    constexpr uint32_t kSectionEnd = ']' | ']' << 8 | '>' << 16;
    const ReferenceRows* rows = &kReferenceRows;
    unsigned ok = 1;
    unsigned amp = rest < count;
    for (int k = 0; k < rest; ++k) {
        const char* q = list[k];
        const unsigned bracket = *q == ']';
        amp |= bracket ^ 1;
        // A pointer the compiler cannot follow: the constants are read as the loop goes, not
        // made before it.
        asm("" : "+r"(rows));
        uint32_t three;
        std::memcpy(&three, q, 4);
        ok &= static_cast<unsigned>(IsShortCharReferenceInLanes(rows, q)) |
              (bracket & static_cast<unsigned>((three & 0xFFFFFF) != kSectionEnd));
    }
    *amps |= amp;
    return ok != 0;
}

// Hides the value of *v from the optimiser.
__attribute__((target("avx2"))) inline void Opaque(__m256i* v) {
    asm("" : "+x"(*v));
}

}  // namespace

// As ScanTextCheckingLanes, 64 bytes a step, deciding more itself: a ']' is checked for "]]>"
// where it stands, and every block with events has its UTF-8 checked in registers against the
// 32 bytes before it, without a branch on whether it holds bytes of 0x80 and above: the usual
// forms (leads C2-DF, E1-EC, EE) by the continuation bytes they make due, a block with a rarer
// lead whole, so that every Char is accepted here. A form that goes on past a block is taken up
// by the next one, whose first byte must continue it. The references are listed as the scan
// meets them and checked when the run ends (or the list fills), the predefined entities in one
// loop and the rest in another.
__attribute__((target("avx2,bmi,popcnt"))) char* ScanTextCheckingAvx2(char* p, int* lines,
                                                                      bool* special, bool* look) {
    static_assert(kScanSlack >= 32, "a 32-byte load at the NUL must stay in the buffer");
    const __m256i zero = _mm256_setzero_si256();
    const Rows* rows = &kLoopRows;
    asm("" : "+r"(rows));
    // The marks met, checked in one loop when the run ends or the list is full (a block adds
    // at most 64).
    constexpr int kHeld = 128;
    const char* references[kHeld + 64];
    int held = 0;
    __m256i before = zero;  // the 32 bytes before; the run starts after markup, as after ASCII
    __m256i feedLanes = zero;
    int blocks = 0;
    unsigned odd = 0;    // what the check here does not accept
    uint64_t noted = 0;  // an '&' or a CR
    // Whether the next block is to be checked whole: a form that this one's whole check saw begin
    // goes on into it, which the usual forms' check would not see.
    bool whole = false;
    for (;;) {
        // The constants of the loop's usual path are taken from memory in each pass (where
        // compares take them as operands), as the compiler would otherwise keep copies of them
        // on the stack, made at each run's start.
        asm("" : "+r"(rows));
        const __m256i lf = Load(rows, kRowLF);
        const __m256i tab = Load(rows, kRowTab);
        const __m256i space = Load(rows, kRowSpace);
        const __m256i less = Load(rows, kRowLess);
        const __m256i marks = Load(rows, kRowMarks);
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i less0 = _mm256_cmpeq_epi8(v0, less);
        const __m256i ended0 = _mm256_or_si256(less0, _mm256_cmpeq_epi8(v0, zero));
        // A run that ends in the first half takes its first 32 bytes again as the second: a
        // load past them could start past the buffer's slack. Everything past the run's end
        // is left out of the masks below.
        const bool short0 = !_mm256_testz_si256(ended0, ended0);
        const __m256i v1 =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + (short0 ? 0 : 32)));
        const __m256i feeds0 = _mm256_cmpeq_epi8(v0, lf);
        const __m256i feeds1 = _mm256_cmpeq_epi8(v1, lf);
        // Below the space by the signed compare: controls and the bytes of 0x80 and above.
        const __m256i low0 = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v0, tab), feeds0), _mm256_cmpgt_epi8(space, v0));
        const __m256i low1 = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v1, tab), feeds1), _mm256_cmpgt_epi8(space, v1));
        const __m256i marked0 = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(marks, v0), v0);
        const __m256i marked1 = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(marks, v1), v1);
        const __m256i events0 = _mm256_or_si256(low0, marked0);
        const __m256i events1 = _mm256_or_si256(low1, marked1);
        const __m256i events = _mm256_or_si256(events0, events1);
        if (!_mm256_testz_si256(events, events)) {
            const auto mask = [](__m256i a, __m256i b) __attribute__((target("avx2"))) {
                return static_cast<uint32_t>(_mm256_movemask_epi8(a)) |
                       uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(b))} << 32;
            };
            // Where the run ends in this block, what lies past its end is left out of the masks.
            const __m256i ended1 =
                _mm256_or_si256(_mm256_cmpeq_epi8(v1, less), _mm256_cmpeq_epi8(v1, zero));
            // The run's end, or 64; the lanes before it (all of them when it is 64).
            const unsigned at = static_cast<unsigned>(_tzcnt_u64(mask(ended0, ended1)));
            const uint64_t run = (uint64_t{1} << (at & 63)) - 1 - (at >> 6);
            // The run's end and what the blocks before it found: the LFs (counted first, so
            // that no register of the loop need outlive the call that checks the references),
            // the references they listed, the notes.
            const auto finish = [&]() __attribute__((target("avx2,bmi,popcnt"))) {
                const uint64_t feedBits = mask(feeds0, feeds1) & run;
                *lines += SumLanes32(feedLanes) + static_cast<int>(_mm_popcnt_u64(feedBits));
                if (held) odd |= !AcceptMarks(references, held, &noted);
                if (noted) *special = true;
                if (odd) *look = true;
                return p + at;
            };
            // The usual last block of a run: its only event is the run's end (an event lane is
            // also one at and past the end, which run leaves out), so the bytes before it are
            // ASCII with no control but TAB and LF, and no '&' or ']'. A form open at the end
            // of the block before makes its first byte one of 0x80 and above, an event, or
            // was already noted in odd when that byte is ASCII.
            if (!(mask(events0, events1) & run)) return finish();
            // The '&' and ']' of the run, as the lookup marked them.
            const uint64_t marked = mask(marked0, marked1) & run;
            // The usual few marks of a block are listed without a branch on their count.
            uint64_t rest = marked;
            references[held] = p + _tzcnt_u64(rest);
            rest = _blsr_u64(rest);
            references[held + 1] = p + _tzcnt_u64(rest);
            rest = _blsr_u64(rest);
            references[held + 2] = p + _tzcnt_u64(rest);
            rest = _blsr_u64(rest);
            held += static_cast<int>(_mm_popcnt_u64(marked));
            if (rest) {
                for (held -= static_cast<int>(_mm_popcnt_u64(rest)); rest; rest = _blsr_u64(rest))
                    references[held++] = p + _tzcnt_u64(rest);
            }
            if (held > kHeld) {
                odd |= !AcceptMarks(references, held, &noted);
                held = 0;
            }
            // Controls other than TAB and LF: the low lanes below 0x80, by top bits.
            const uint64_t controls =
                mask(_mm256_andnot_si256(v0, low0), _mm256_andnot_si256(v1, low1)) & run;
            if (controls) {
                // CR is the one a run may hold.
                const __m256i cr = Load(rows, kRowCR);
                const uint64_t crs =
                    mask(_mm256_cmpeq_epi8(v0, cr), _mm256_cmpeq_epi8(v1, cr)) & run;
                noted |= crs;
                odd |= (controls & ~crs) != 0;
            }
            // UTF-8 in registers, without a branch on whether the block holds any byte of 0x80
            // and above (in text beyond ASCII about half the blocks do, in no order a predictor
            // learns). The bytes at and past the run's end count as ASCII: a form cut there
            // shows.
            // (A branch: it goes the way of the one that ends the run below, which predictors
            // see together.)
            __m256i in0 = v0;
            __m256i in1 = v1;
            if (at < 64) {
                const __m256i end = _mm256_set1_epi8(static_cast<char>(at));
                in0 = _mm256_and_si256(v0, _mm256_cmpgt_epi8(end, Load(rows, kRowLanes)));
                in1 = _mm256_and_si256(v1, _mm256_cmpgt_epi8(end, Load(rows, kRowLanesAfter)));
            }
            __m256i rare0;
            __m256i rare1;
            const __m256i faults = _mm256_or_si256(UsualFormFaults(rows, in0, before, &rare0),
                                                   UsualFormFaults(rows, in1, in0, &rare1));
            const __m256i rare = _mm256_or_si256(rare0, rare1);
            // A form that goes on past the block (the largest byte each of the last three lanes
            // may hold without one): the next block's first byte must continue it, and is then
            // one of 0x80 and above, so that block has events and checks the form's rest
            // against this one. Past a run's end the lanes are 0.
            const __m256i open = _mm256_subs_epu8(in1, Load(rows, kRowOpenEnds));
            const bool goesOn = !_mm256_testz_si256(open, open);
            if (goesOn) odd |= static_cast<signed char>(p[64]) >= 0;
            if (!(_mm256_testz_si256(rare, rare) & !whole)) {
                // Rare forms: the block is checked whole, against the 32 bytes before it, and
                // so is the next one where such a form goes on into it.
                // Opaque copies: what the check shares with the usual one is made again here,
                // not kept from above at the cost of registers on the usual path.
                __m256i whole0 = in0;
                __m256i whole1 = in1;
                __m256i wholeBefore = before;
                Opaque(&whole0);
                Opaque(&whole1);
                Opaque(&wholeBefore);
                const __m256i all =
                    _mm256_or_si256(Utf8Faults(whole0, wholeBefore), Utf8Faults(whole1, whole0));
                odd |= !_mm256_testz_si256(all, all);
                whole = goesOn;
            } else {
                odd |= !_mm256_testz_si256(faults, Load(rows, kRowTops));
            }
            if (at < 64) return finish();
        }
        feedLanes = _mm256_sub_epi8(_mm256_sub_epi8(feedLanes, feeds0), feeds1);
        // A lane's count (up to two a block) is summed before 128 blocks can overflow it.
        if (++blocks == 127) {
            *lines += SumLanes32(feedLanes);
            feedLanes = zero;
            blocks = 0;
        }
        before = v1;
        p += 64;
    }
}

}  // namespace strict_scans
}  // namespace detail
}  // namespace quillon
#endif  // QUILLON_AVX2
