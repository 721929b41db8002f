// The strict text scan 16 bytes at a time on NEON (the references it meets are checked by
// IsCommonReference in strict_text.cpp): the loads and masks of the SSE2 scan in strict_text.cpp,
// in the lanes of core/lanes.h.
#include "wellformed/strict_scans.h"

#if QUILLON_NEON
namespace quillon {
namespace detail {
namespace strict_scans {

char* ScanTextCheckingNeon(char* p, int* lines, bool* special, bool* look) {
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
    uint8x16_t feedLanes = vdupq_n_u8(0);
    uint8x16_t noteLanes = vdupq_n_u8(0);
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
        // the lanes: its LFs and CRs are only collected.
        if (!carry && !AnyLanes(EitherLanes(EitherLanes(stopLanes, lowLanes),
                                            EitherLanes(bracketLanes, ampLanes)))) {
            feedLanes = vsubq_u8(feedLanes, SameLanes(v, lf));
            noteLanes = vorrq_u8(noteLanes, SameLanes(v, cr));
            if (++loads == 255) {
                *lines += static_cast<int>(vaddlvq_u8(feedLanes));
                feedLanes = vdupq_n_u8(0);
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
            *lines += static_cast<int>(vaddlvq_u8(feedLanes)) + (feeds ? CountFeeds(feeds) : 0);
            if (vmaxvq_u8(noteLanes) || (ByteMask(noteLane) & before)) *special = true;
            if (odd) *look = true;
            return p + at;
        }
        odd |= rare | ((need ^ cont) & 0xFFFFu);
        carry = need >> 16;
        // A reference holds no '&': each is checked on its own, and may run into the next load.
        for (; amps; amps &= amps - 1)
            odd |= !IsCommonReference(p + LowestBit(amps));
        feedLanes = vsubq_u8(feedLanes, SameLanes(v, lf));
        noteLanes = vorrq_u8(noteLanes, noteLane);
        // A lane's count is summed before 255 loads can overflow it.
        if (++loads == 255) {
            *lines += static_cast<int>(vaddlvq_u8(feedLanes));
            feedLanes = vdupq_n_u8(0);
            loads = 0;
        }
        p += 16;
    }
}

}  // namespace strict_scans
}  // namespace detail
}  // namespace quillon
#endif  // QUILLON_NEON
