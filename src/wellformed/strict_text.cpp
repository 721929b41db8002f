// The strict text scan 16 bytes at a time, the check of the references it meets, and the strict
// value scan's rarer steps. Kept out of the parser's own file, whose scans stay as they are.
#include "wellformed/strict_scans.h"

#if QUILLON_SSE2 || QUILLON_NEON
namespace quillon {
namespace detail {
namespace strict_scans {

// Shared by the text scans below and in strict_text_avx2.cpp.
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

// Aligned to a cache line. The parse's hot loops run faster or slower by where the link puts
// them, which moves with unrelated code: after an output change, iso_639-3's strict parse ran
// 12% slower. With this alignment (which also moves the code before it) every bench file
// parsed as fast as before or faster, both ways. Re-measure after changes here.
__attribute__((aligned(64))) char* ScanValueAfterMark(char* p, char quote, int* lines,
                                                      bool* special, bool* look) {
    for (;;) {
        char* const next = StepOverValuePiece(p, special);
        if (!next) return ScanValueRest(p, quote, lines, look);
        p = NextValueMark(next, quote);
        if (*p == quote) return p;
    }
}

constexpr bool kTestPlainLoads = QUILLON_NEON != 0;

char* ScanTextCheckingLanes(char* p, int* lines, bool* special, bool* look) {
    const Lanes less = Splat('<');
    const Lanes zero = NoLanes();
    const Lanes lf = Splat('\n');
    const Lanes amp = Splat('&');
    const Lanes cr = Splat('\r');
    const Lanes tab = Splat('\t');
    const Lanes space = Splat(0x20);
    const Lanes bracket = Splat(']');
    const Lanes c0 = Splat(static_cast<char>(0xC0));
    const Lanes c1 = Splat(static_cast<char>(0xC1));
    const Lanes e0 = Splat(static_cast<char>(0xE0));
    const Lanes ed = Splat(static_cast<char>(0xED));
    const Lanes ee = Splat(static_cast<char>(0xEE));
    Lanes feedLanes = NoLanes();
    Lanes noteLanes = NoLanes();
    int loads = 0;
    unsigned carry = 0;  // continuation bytes that the next load must start with
    unsigned odd = 0;    // bytes for the character rules, or UTF-8 that does not fit
    for (;;) {
        const Lanes v = LoadLanes(p);
        const Lanes stopLanes = EitherLanes(SameLanes(v, less), SameLanes(v, zero));
        const Lanes allowed =
            EitherLanes(EitherLanes(SameLanes(v, tab), SameLanes(v, lf)), SameLanes(v, cr));
        // Below the space by the signed compare: controls, and the high bytes.
        const Lanes lowLanes = LanesBut(SignedBelow(v, space), allowed);
        const Lanes bracketLanes = SameLanes(v, bracket);
        const Lanes ampLanes = SameLanes(v, amp);
        // A load of plain characters, which continues no UTF-8 form, passes one test across
        // the lanes: its LFs and CRs are only collected. NEON makes its masks by folding, so
        // the test saves them there; SSE2 makes a mask in one step, and the test costs more
        // than it saves in text where most loads hold a reference or a byte of 0x80 and above.
        if (kTestPlainLoads && !carry &&
            !AnyLanes(EitherLanes(EitherLanes(stopLanes, lowLanes),
                                  EitherLanes(bracketLanes, ampLanes)))) {
            feedLanes = CountHits(feedLanes, SameLanes(v, lf));
            noteLanes = EitherLanes(noteLanes, SameLanes(v, cr));
            if (++loads == 255) {
                *lines += SumOfLanes(feedLanes);
                feedLanes = NoLanes();
                loads = 0;
            }
            p += 16;
            continue;
        }
        const unsigned stop = ByteMask(stopLanes);
        const unsigned high = TopBits(v);
        // The high bytes are taken out of the lanes below the space.
        unsigned rare = (ByteMask(lowLanes) & ~high) | ByteMask(bracketLanes);
        // The UTF-8 masks only for loads with bytes of 0x80 and above, or continuing them.
        unsigned need = carry;
        unsigned cont = 0;
        if (high | carry) {
            cont = ByteMask(SignedBelow(v, c0));
            const unsigned lead2 = ByteMask(BothLanes(SignedAbove(v, c1), SignedBelow(v, e0)));
            const unsigned lead3 = ByteMask(
                EitherLanes(BothLanes(SignedAbove(v, e0), SignedBelow(v, ed)), SameLanes(v, ee)));
            need |= ((lead2 | lead3) << 1) | (lead3 << 2);
            rare |= high & ~(cont | lead2 | lead3);
        }
        unsigned amps = ByteMask(ampLanes);
        const Lanes noteLane = EitherLanes(ampLanes, SameLanes(v, cr));
        if (stop) {
            const int at = LowestBit(stop);
            const unsigned before = (1u << at) - 1;
            // Continuation bytes wanted at or past the end are a cut sequence.
            odd |= ((rare | (need ^ cont)) & before) | (need & ~before);
            for (amps &= before; amps; amps &= amps - 1)
                odd |= !IsCommonReference(p + LowestBit(amps));
            const unsigned feeds = ByteMask(SameLanes(v, lf)) & before;
            *lines += SumOfLanes(feedLanes) + (feeds ? CountFeeds(feeds) : 0);
            if (AnyLanes(noteLanes) || (ByteMask(noteLane) & before)) *special = true;
            if (odd) *look = true;
            return p + at;
        }
        odd |= rare | ((need ^ cont) & 0xFFFFu);
        carry = need >> 16;
        // A reference holds no '&': each is checked on its own, and may run into the next load.
        for (; amps; amps &= amps - 1)
            odd |= !IsCommonReference(p + LowestBit(amps));
        feedLanes = CountHits(feedLanes, SameLanes(v, lf));
        noteLanes = EitherLanes(noteLanes, noteLane);
        // A lane's count is summed before 255 loads can overflow it.
        if (++loads == 255) {
            *lines += SumOfLanes(feedLanes);
            feedLanes = NoLanes();
            loads = 0;
        }
        p += 16;
    }
}

}  // namespace strict_scans
}  // namespace detail
}  // namespace quillon
#endif  // QUILLON_SSE2 || QUILLON_NEON
