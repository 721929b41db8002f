// Wide scans for the next delimiter in the parse buffer, counting line feeds on the way.
//
// The parse buffer always ends with a NUL followed by kScanSlack zero bytes, so a 16-byte load
// that starts at or before the NUL never reads outside the allocation.
#ifndef QUILLON_CORE_SCAN_H
#define QUILLON_CORE_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/simd.h"

#if QUILLON_SSE2
#include <emmintrin.h>
#elif QUILLON_NEON
#include <arm_neon.h>
#endif

#include "char_rules.h"
#include "wide_load.h"

namespace quillon {
namespace detail {

// Zero bytes kept after the parse buffer's NUL so that wide loads stay inside it.
inline constexpr size_t kScanSlack = 32;

inline int PopCount16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

inline int LowestBit(unsigned x) {
    return __builtin_ctz(x);
}

// The number of LFs marked in a 16-bit mask; a single one (the usual case) costs one test.
inline int CountFeeds(unsigned feeds) {
    return (feeds & (feeds - 1)) ? PopCount16(feeds) : 1;
}

#if QUILLON_NEON
// Reads 16 bytes at a time from p until stopLanes marks a byte of the load, and returns that
// byte's position; the LFs before it are added to *lines.
template <class StopLanes>
inline char* ScanCountingFeeds(char* p, int* lines, StopLanes stopLanes) {
    const uint8x16_t lf = vdupq_n_u8('\n');
    for (;;) {
        const uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
        const uint64_t stop = LaneMask(stopLanes(v));
        uint64_t feeds = LaneMask(vceqq_u8(v, lf));
        if (stop) {
            const int at = LowestLane(stop);
            feeds &= LanesBefore(at);
            if (feeds) *lines += CountLanes(feeds);
            return p + at;
        }
        if (feeds) *lines += CountLanes(feeds);
        p += 16;
    }
}
#endif

#if QUILLON_SSE2
// Reads 16 bytes at a time from p until stopMask marks a byte of the load, and returns that
// byte's position; the LFs before it are added to *lines.
template <class StopMask>
inline char* ScanCountingFeeds(char* p, int* lines, StopMask stopMask) {
    const __m128i lf = _mm_set1_epi8('\n');
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned stop = stopMask(v);
        unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (stop) {
            const int at = LowestBit(stop);
            feeds &= (1u << at) - 1;
            if (feeds) *lines += CountFeeds(feeds);
            return p + at;
        }
        if (feeds) *lines += CountFeeds(feeds);
        p += 16;
    }
}
#endif

// Skips blank bytes (space, tab, LF, vertical tab, form feed, CR) and returns the first other
// byte, counting the LFs passed into *lines. The common run of a line feed and indentation is
// taken 16 bytes at a time.
[[gnu::always_inline]] inline char* SkipBlanksWide(char* p, int* lines) {
    // Most calls skip nothing: a name followed by '=', a tag by its name.
    if (*p != ' ' && static_cast<unsigned char>(*p - '\t') > 4) return p;
#if QUILLON_SSE2
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i four = _mm_set1_epi8(4);
    return ScanCountingFeeds(p, lines, [&](__m128i v) {
        // Tab to CR (0x09 to 0x0D) is one range: v - 9 is at most 4, unsigned.
        const __m128i shifted = _mm_sub_epi8(v, tab);
        const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(shifted, four), shifted);
        const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, space), inRange);
        return ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
    });
#elif QUILLON_NEON
    const uint8x16_t space = vdupq_n_u8(' ');
    const uint8x16_t tab = vdupq_n_u8('\t');
    const uint8x16_t four = vdupq_n_u8(4);
    return ScanCountingFeeds(p, lines, [&](uint8x16_t v) {
        // Tab to CR (0x09 to 0x0D) is one range: v - 9 is at most 4, unsigned.
        const uint8x16_t blank = vorrq_u8(vceqq_u8(v, space), vcleq_u8(vsubq_u8(v, tab), four));
        return vmvnq_u8(blank);
    });
#else
    for (;; ++p) {
        const char ch = *p;
        if (ch != ' ' && (static_cast<unsigned char>(ch - '\t') > 4)) return p;
        if (ch == '\n') ++*lines;
    }
#endif
}

#if QUILLON_SSE2
// The lanes of v that hold ASCII name bytes: letters, digits, '_', ':', '-' and '.'. Signed
// compares: bytes of 0x80 and above are negative and match none of the ranges.
inline __m128i AsciiNameLanes(__m128i v) {
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    const __m128i dashToColon =
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')),
                         _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('-' - 1)),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(':' + 1))));
    return _mm_or_si128(_mm_or_si128(letter, dashToColon), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
}
#endif

// Returns the first position at or after p whose byte cannot continue a name (see char_rules.h:
// 0x80 and above, ASCII letters, digits, '_', ':', '-' and '.' can), 16 bytes at a time.
inline char* ScanNameWide(char* p) {
#if QUILLON_SSE2
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The high-bit mask takes the bytes of 0x80 and above, which AsciiNameLanes leaves out.
        const __m128i ascii = AsciiNameLanes(v);
        const unsigned part = static_cast<unsigned>(_mm_movemask_epi8(ascii)) |
                              static_cast<unsigned>(_mm_movemask_epi8(v));
        const unsigned stop = ~part & 0xFFFFu;
        if (stop) return p + LowestBit(stop);
        p += 16;
    }
#elif QUILLON_NEON
    const uint8x16_t caseBit = vdupq_n_u8(0x20);
    const uint8x16_t a = vdupq_n_u8('a');
    const uint8x16_t letters = vdupq_n_u8('z' - 'a');
    const uint8x16_t dash = vdupq_n_u8('-');
    const uint8x16_t dashToColon = vdupq_n_u8(':' - '-');
    const uint8x16_t slash = vdupq_n_u8('/');
    const uint8x16_t underscore = vdupq_n_u8('_');
    const uint8x16_t high = vdupq_n_u8(0x80);
    for (;;) {
        const uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
        // Unsigned range tests: v - low is at most high - low exactly for the bytes in range.
        const uint8x16_t letter = vcleq_u8(vsubq_u8(vorrq_u8(v, caseBit), a), letters);
        const uint8x16_t punctuation =
            vbicq_u8(vcleq_u8(vsubq_u8(v, dash), dashToColon), vceqq_u8(v, slash));
        const uint8x16_t part = vorrq_u8(vorrq_u8(letter, punctuation),
                                         vorrq_u8(vceqq_u8(v, underscore), vcgeq_u8(v, high)));
        const uint64_t stop = LaneMask(vmvnq_u8(part));
        if (stop) return p + LowestLane(stop);
        p += 16;
    }
#else
    while (IsNamePartByte(static_cast<unsigned char>(*p)))
        ++p;
    return p;
#endif
}

// Returns the first position at or after p that holds c or the NUL; the LFs before it are
// added to *lines. Reads 16 bytes at a time: the slack after the buffer's NUL keeps every load
// inside the buffer.
inline char* ScanToByte(char* p, char c, int* lines) {
#if QUILLON_SSE2
    const __m128i wanted = _mm_set1_epi8(c);
    const __m128i zero = _mm_setzero_si128();
    return ScanCountingFeeds(p, lines, [&](__m128i v) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, wanted), _mm_cmpeq_epi8(v, zero))));
    });
#elif QUILLON_NEON
    const uint8x16_t wanted = vdupq_n_u8(static_cast<uint8_t>(c));
    return ScanCountingFeeds(p, lines, [&](uint8x16_t v) {
        // A lane is zero where it holds c, or where it holds the NUL.
        return vceqzq_u8(vminq_u8(veorq_u8(v, wanted), v));
    });
#else
    for (;; ++p) {
        const char ch = *p;
        if (ch == c || ch == 0) return p;
        if (ch == '\n') ++*lines;
    }
#endif
}

#if QUILLON_SSE2
// The sum of the 16 byte lanes of v.
inline int SumLanes(__m128i v) {
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}

// What the noting scans look for in each load: the byte that ends the run (or the NUL), LFs,
// and the bytes that make a span need decoding: '&' and CR unless the caller names others.
struct NotingScan {
    explicit NotingScan(char c, char noted = '&', char otherNoted = '\r')
        : wanted(_mm_set1_epi8(c)),
          zero(_mm_setzero_si128()),
          lf(_mm_set1_epi8('\n')),
          amp(_mm_set1_epi8(noted)),
          cr(_mm_set1_epi8(otherNoted)) {}

    unsigned Stops(__m128i v) const {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, wanted), _mm_cmpeq_epi8(v, zero))));
    }
    __m128i FeedLanes(__m128i v) const { return _mm_cmpeq_epi8(v, lf); }
    unsigned Feeds(__m128i v) const {
        return static_cast<unsigned>(_mm_movemask_epi8(FeedLanes(v)));
    }
    __m128i NoteLanes(__m128i v) const {
        return _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, cr));
    }
    unsigned Notes(__m128i v) const {
        return static_cast<unsigned>(_mm_movemask_epi8(NoteLanes(v)));
    }

    __m128i wanted, zero, lf, amp, cr;
};

#if QUILLON_AVX2
// The long-run loop of ScanRunToByteNoting, 32 bytes at a time, for CPUs with AVX2 (see
// UseAvx2): from p, which starts a load, to the first c or NUL.
char* ScanRunToByteNotingAvx2(char* p, char c, int* lines, bool* special);
#endif
#elif QUILLON_NEON
// The noting scans' per-load lanes (see the SSE2 form above), as LaneMasks where a mask is
// wanted.
struct NotingScan {
    explicit NotingScan(char c, char noted = '&', char otherNoted = '\r')
        : wanted(vdupq_n_u8(static_cast<uint8_t>(c))),
          lf(vdupq_n_u8('\n')),
          amp(vdupq_n_u8(static_cast<uint8_t>(noted))),
          cr(vdupq_n_u8(static_cast<uint8_t>(otherNoted))) {}

    uint64_t Stops(uint8x16_t v) const {
        return LaneMask(vceqzq_u8(vminq_u8(veorq_u8(v, wanted), v)));
    }
    uint8x16_t FeedLanes(uint8x16_t v) const { return vceqq_u8(v, lf); }
    uint64_t Feeds(uint8x16_t v) const { return LaneMask(FeedLanes(v)); }
    uint8x16_t NoteLanes(uint8x16_t v) const { return vorrq_u8(vceqq_u8(v, amp), vceqq_u8(v, cr)); }
    uint64_t Notes(uint8x16_t v) const { return LaneMask(NoteLanes(v)); }

    uint8x16_t wanted, lf, amp, cr;
};
#endif

// ScanToByte that also notes whether the bytes passed hold an '&' or a CR, the only bytes that
// make decoding a span do anything (white space folding aside). Text in which references mean
// nothing names CR alone as both noted bytes.
inline char* ScanToByteNoting(char* p, char c, int* lines, bool* special, char noteByte = '&',
                              char otherNoteByte = '\r') {
#if QUILLON_SSE2
    const NotingScan scan(c, noteByte, otherNoteByte);
    unsigned noted = 0;
    for (;;) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned stop = scan.Stops(v);
        unsigned feeds = scan.Feeds(v);
        const unsigned note = scan.Notes(v);
        if (stop) {
            const unsigned before = (1u << LowestBit(stop)) - 1;
            feeds &= before;
            if (feeds) *lines += CountFeeds(feeds);
            if ((noted | (note & before)) != 0) *special = true;
            return p + LowestBit(stop);
        }
        if (feeds) *lines += CountFeeds(feeds);
        noted |= note;
        p += 16;
    }
#elif QUILLON_NEON
    const NotingScan scan(c, noteByte, otherNoteByte);
    uint64_t noted = 0;
    for (;;) {
        const uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
        const uint64_t stop = scan.Stops(v);
        uint64_t feeds = scan.Feeds(v);
        const uint64_t note = scan.Notes(v);
        if (stop) {
            const int at = LowestLane(stop);
            const uint64_t before = LanesBefore(at);
            feeds &= before;
            if (feeds) *lines += CountLanes(feeds);
            if ((noted | (note & before)) != 0) *special = true;
            return p + at;
        }
        if (feeds) *lines += CountLanes(feeds);
        noted |= note;
        p += 16;
    }
#else
    for (;; ++p) {
        const char ch = *p;
        if (ch == c || ch == 0) return p;
        if (ch == '\n') ++*lines;
        if (ch == noteByte || ch == otherNoteByte) *special = true;
    }
#endif
}

// ScanToByteNoting for runs that are often longer than one load, such as text.
inline char* ScanRunToByteNoting(char* p, char c, int* lines, bool* special) {
#if QUILLON_SSE2
    const NotingScan scan(c);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned stop = scan.Stops(v);
    unsigned feeds = scan.Feeds(v);
    unsigned note = scan.Notes(v);
    if (!stop) {
#if QUILLON_AVX2
        // A run longer than one load goes on 32 bytes at a time where the CPU can, from its
        // start again.
        if (UseAvx2()) return ScanRunToByteNotingAvx2(p, c, lines, special);
#endif
        // A run longer than one load: each byte lane counts its LFs and collects '&' and CR, so
        // the loop branches only on the end of the run. A lane's count is summed before 255
        // loads can overflow it.
        __m128i feedLanes = _mm_setzero_si128();
        __m128i noteLanes = _mm_setzero_si128();
        int loads = 0;
        do {
            feedLanes = _mm_sub_epi8(feedLanes, scan.FeedLanes(v));
            noteLanes = _mm_or_si128(noteLanes, scan.NoteLanes(v));
            if (++loads == 255) {
                *lines += SumLanes(feedLanes);
                feedLanes = _mm_setzero_si128();
                loads = 0;
            }
            p += 16;
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            stop = scan.Stops(v);
        } while (!stop);
        *lines += SumLanes(feedLanes);
        if (_mm_movemask_epi8(noteLanes)) *special = true;
        feeds = scan.Feeds(v);
        note = scan.Notes(v);
    }
    const int at = LowestBit(stop);
    const unsigned before = (1u << at) - 1;
    feeds &= before;
    if (feeds) *lines += CountFeeds(feeds);
    if (note & before) *special = true;
    return p + at;
#elif QUILLON_NEON
    const NotingScan scan(c);
    uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
    uint64_t stop = scan.Stops(v);
    if (!stop) {
        // As in the SSE2 form: per-lane counts, summed before 255 loads can overflow a lane.
        uint8x16_t feedLanes = vdupq_n_u8(0);
        uint8x16_t noteLanes = vdupq_n_u8(0);
        int loads = 0;
        do {
            feedLanes = vsubq_u8(feedLanes, scan.FeedLanes(v));
            noteLanes = vorrq_u8(noteLanes, scan.NoteLanes(v));
            if (++loads == 255) {
                *lines += vaddlvq_u8(feedLanes);
                feedLanes = vdupq_n_u8(0);
                loads = 0;
            }
            p += 16;
            v = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
            stop = scan.Stops(v);
        } while (!stop);
        *lines += vaddlvq_u8(feedLanes);
        if (vmaxvq_u8(noteLanes)) *special = true;
    }
    const int at = LowestLane(stop);
    const uint64_t before = LanesBefore(at);
    const uint64_t feeds = scan.Feeds(v) & before;
    if (feeds) *lines += CountLanes(feeds);
    if (scan.Notes(v) & before) *special = true;
    return p + at;
#else
    return ScanToByteNoting(p, c, lines, special);
#endif
}

// Returns the first position at or after p that holds a, b or the NUL. Used on spans that other
// threads may be decoding next to this one (see wide_load.h).
inline char* ScanToEither(char* p, char a, char b) {
#if QUILLON_SSE2
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i zero = _mm_setzero_si128();
    for (;;) {
        const __m128i v = LoadAcrossSpanEnd(p);
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_cmpeq_epi8(v, zero));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (stop) return p + LowestBit(stop);
        p += 16;
    }
#elif QUILLON_NEON
    const uint8x16_t va = vdupq_n_u8(static_cast<uint8_t>(a));
    const uint8x16_t vb = vdupq_n_u8(static_cast<uint8_t>(b));
    for (;;) {
        const uint8x16_t v = LoadAcrossSpanEnd(p);
        const uint8x16_t hit = vorrq_u8(vorrq_u8(vceqq_u8(v, va), vceqq_u8(v, vb)), vceqzq_u8(v));
        const uint64_t stop = LaneMask(hit);
        if (stop) return p + LowestLane(stop);
        p += 16;
    }
#else
    for (;; ++p) {
        const char ch = *p;
        if (ch == a || ch == b || ch == 0) return p;
    }
#endif
}

// Where an error in the text run at start is reported: its first character that is not white
// space, or its start when the text keeps its leading white space (xml:space,
// WHITESPACE_PRESERVE), so that line, the text's line, is startLine, the start's, with line
// feeds before that character. The position is always on the line the error gives.
inline const char* TextErrorPosition(const char* start, int line, int startLine) {
    const char* at = start;
    while (IsBlankByte(static_cast<unsigned char>(*at)))
        ++at;
    if (line == startLine && std::memchr(start, '\n', static_cast<size_t>(at - start)))
        return start;
    return at;
}

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_CORE_SCAN_H
