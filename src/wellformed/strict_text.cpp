// The strict text scan 16 bytes at a time, the check of the references it meets, and the strict
// value scan's rarer steps. Kept out of the parser's own file, whose scans stay as they are.
#include "wellformed/strict_scans.h"

#if QUILLON_SSE2 || QUILLON_NEON
namespace quillon {
namespace detail {
namespace strict_scans {

// Shared by the SSE2 scan below and the NEON one (strict_text_neon.cpp).
bool IsCommonReference(const char* q) {
    return IsPredefinedReference(q) || IsShortCharReference(q);
}

namespace {

// A load's marked lanes as a mask: one bit a lane from SSE2's byte mask, four from NEON's
// narrowing shift (cheaper there than folding to one bit), read only through the operations
// below, so that one loop serves both.
#if QUILLON_SSE2
using Marks = unsigned;
inline Marks MarksOf(Lanes lanes) {
    return ByteMask(lanes);
}
inline int FirstMarked(Marks marks) {
    return LowestBit(marks);
}
inline Marks MarksBefore(int at) {
    return (1u << at) - 1;
}
inline int CountMarked(Marks marks) {
    return CountFeeds(marks);
}
#else
using Marks = uint64_t;
inline Marks MarksOf(Lanes lanes) {
    return LaneMask(lanes);
}
inline int FirstMarked(Marks marks) {
    return LowestLane(marks);
}
inline Marks MarksBefore(int at) {
    return LanesBefore(at);
}
inline int CountMarked(Marks marks) {
    return CountLanes(marks);
}
#endif

// The rest of a strict value scan from p, a byte of the value that is not plain: returns
// the first quote or NUL at or after p, adds the LFs before it to *lines and notes in *look any
// byte before it that the value's check must see: one below the space (TAB, LF and CR,
// controls, and by the signed compare 0x80 and above), a '<' or an '&'. Only such a value can
// hold an '&' or a CR (see HasAmpOrCr).
char* ScanValueRest(char* p, char quote, int* lines, bool* look) {
    const Lanes wanted = Splat(quote);
    const Lanes lf = Splat('\n');
    const Lanes amp = Splat('&');
    const Lanes space = Splat(0x20);
    const Lanes less = Splat('<');
    Marks seen = 0;
    for (;;) {
        const Lanes v = LoadLanes(p);
        const Marks stop = MarksOf(EitherLanes(SameLanes(v, wanted), SameLanes(v, NoLanes())));
        Marks feeds = MarksOf(SameLanes(v, lf));
        const Marks odd = MarksOf(
            EitherLanes(SignedBelow(v, space), EitherLanes(SameLanes(v, less), SameLanes(v, amp))));
        if (stop) {
            const int at = FirstMarked(stop);
            feeds &= MarksBefore(at);
            if (feeds) *lines += CountMarked(feeds);
            if ((seen | (odd & MarksBefore(at))) != 0) *look = true;
            return p + at;
        }
        if (feeds) *lines += CountMarked(feeds);
        seen |= odd;
        p += 16;
    }
}

// The first byte at or after p that the strict value scan marks: the quote, a byte below the
// space (the NUL among them; by the signed compare, 0x80 and above too), '<' or '&'.
char* NextValueMark(char* p, char quote) {
    const Lanes wanted = Splat(quote);
    const Lanes amp = Splat('&');
    const Lanes space = Splat(0x20);
    const Lanes less = Splat('<');
    for (;; p += 16) {
        const Lanes v = LoadLanes(p);
        const Lanes marks = EitherLanes(EitherLanes(SignedBelow(v, space), SameLanes(v, wanted)),
                                        EitherLanes(SameLanes(v, less), SameLanes(v, amp)));
        if (const Marks marked = MarksOf(marks)) return p + FirstMarked(marked);
    }
}

}  // namespace

char* ScanValueAfterMark(char* p, char quote, int* lines, bool* special, bool* look) {
    for (;;) {
        char* const next = StepOverValuePiece(p, special);
        if (!next) return ScanValueRest(p, quote, lines, look);
        p = NextValueMark(next, quote);
        if (*p == quote) return p;
    }
}

#if QUILLON_SSE2
char* ScanTextCheckingSse2(char* p, int* lines, bool* special, bool* look) {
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
        const __m128i ampLanes = _mm_cmpeq_epi8(v, amp);
        unsigned amps = static_cast<unsigned>(_mm_movemask_epi8(ampLanes));
        const __m128i noteLane = _mm_or_si128(ampLanes, _mm_cmpeq_epi8(v, cr));
        if (stop) {
            const int at = LowestBit(stop);
            const unsigned before = (1u << at) - 1;
            // Continuation bytes wanted at or past the end are a cut sequence.
            odd |= ((rare | (need ^ cont)) & before) | (need & ~before);
            for (amps &= before; amps; amps &= amps - 1)
                odd |= !IsCommonReference(p + LowestBit(amps));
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
        // A reference holds no '&': each is checked on its own, and may run into the next load.
        for (; amps; amps &= amps - 1)
            odd |= !IsCommonReference(p + LowestBit(amps));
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
#endif  // QUILLON_SSE2

}  // namespace strict_scans
}  // namespace detail
}  // namespace quillon
#endif  // QUILLON_SSE2 || QUILLON_NEON
