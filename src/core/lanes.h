// The 16-byte lanes of the wide scans in one vocabulary for SSE2 and NEON, so that a loop over
// loads is written once and each CPU supplies the few operations it is made of.
//
// A compare gives all-ones lanes where it holds; ByteMask turns such lanes into one bit per
// lane, lane 0 the lowest, as SSE2's byte mask does, so masks shift, combine and carry into the
// next load alike on both. The signed compares take bytes of 0x80 and above as negative, as
// the SSE2 scans rely on.
#ifndef QUILLON_CORE_LANES_H
#define QUILLON_CORE_LANES_H

#include <cstdint>

#include "core/simd.h"

#if QUILLON_SSE2
#include <emmintrin.h>
#elif QUILLON_NEON
#include <arm_neon.h>
#endif

#if QUILLON_SSE2 || QUILLON_NEON
namespace quillon {
namespace detail {

#if QUILLON_SSE2
using Lanes = __m128i;

inline Lanes LoadLanes(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreLanes(char* p, Lanes v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline Lanes Splat(char c) {
    return _mm_set1_epi8(c);
}
inline Lanes NoLanes() {
    return _mm_setzero_si128();
}
inline Lanes SameLanes(Lanes a, Lanes b) {
    return _mm_cmpeq_epi8(a, b);
}
inline Lanes EitherLanes(Lanes a, Lanes b) {
    return _mm_or_si128(a, b);
}
inline Lanes BothLanes(Lanes a, Lanes b) {
    return _mm_and_si128(a, b);
}
// The lanes of a that are not lanes of b.
inline Lanes LanesBut(Lanes a, Lanes b) {
    return _mm_andnot_si128(b, a);
}
inline Lanes SignedBelow(Lanes v, Lanes limit) {
    return _mm_cmplt_epi8(v, limit);
}
inline Lanes SignedAbove(Lanes v, Lanes limit) {
    return _mm_cmpgt_epi8(v, limit);
}
inline unsigned ByteMask(Lanes lanes) {
    return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}
// The bytes of v of 0x80 and above, one bit each.
inline unsigned TopBits(Lanes v) {
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}
// Whether any lane holds: the test before a mask is made. Here it is the mask itself, which
// the compiler makes once for both.
inline bool AnyLanes(Lanes lanes) {
    return _mm_movemask_epi8(lanes) != 0;
}
// Adds one to each lane of counts where hits holds (a holding lane is all ones, -1).
inline Lanes CountHits(Lanes counts, Lanes hits) {
    return _mm_sub_epi8(counts, hits);
}
// The sum of the 16 byte lanes of counts.
inline int SumOfLanes(Lanes counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
}
// The masks of four loads in a row, the first one lowest.
inline uint64_t ByteMask64(Lanes a, Lanes b, Lanes c, Lanes d) {
    return uint64_t{ByteMask(a)} | uint64_t{ByteMask(b)} << 16 | uint64_t{ByteMask(c)} << 32 |
           uint64_t{ByteMask(d)} << 48;
}
#elif QUILLON_NEON
using Lanes = uint8x16_t;

inline Lanes LoadLanes(const char* p) {
    return vld1q_u8(reinterpret_cast<const uint8_t*>(p));
}
inline void StoreLanes(char* p, Lanes v) {
    vst1q_u8(reinterpret_cast<uint8_t*>(p), v);
}
inline Lanes Splat(char c) {
    return vdupq_n_u8(static_cast<uint8_t>(c));
}
inline Lanes NoLanes() {
    return vdupq_n_u8(0);
}
inline Lanes SameLanes(Lanes a, Lanes b) {
    return vceqq_u8(a, b);
}
inline Lanes EitherLanes(Lanes a, Lanes b) {
    return vorrq_u8(a, b);
}
inline Lanes BothLanes(Lanes a, Lanes b) {
    return vandq_u8(a, b);
}
inline Lanes LanesBut(Lanes a, Lanes b) {
    return vbicq_u8(a, b);
}
inline Lanes SignedBelow(Lanes v, Lanes limit) {
    return vcltq_s8(vreinterpretq_s8_u8(v), vreinterpretq_s8_u8(limit));
}
inline Lanes SignedAbove(Lanes v, Lanes limit) {
    return vcgtq_s8(vreinterpretq_s8_u8(v), vreinterpretq_s8_u8(limit));
}
// NEON has no byte mask move: each lane keeps the bit of its place in its half, and three
// pairwise additions fold the 16 lanes into the mask's two bytes.
inline constexpr uint8_t kLanePlaces[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                            1, 2, 4, 8, 16, 32, 64, 128};
inline unsigned ByteMask(Lanes lanes) {
    uint8x16_t folded = vandq_u8(lanes, vld1q_u8(kLanePlaces));
    folded = vpaddq_u8(folded, folded);
    folded = vpaddq_u8(folded, folded);
    folded = vpaddq_u8(folded, folded);
    return vgetq_lane_u16(vreinterpretq_u16_u8(folded), 0);
}
inline unsigned TopBits(Lanes v) {
    return ByteMask(vcltzq_s8(vreinterpretq_s8_u8(v)));
}
// Whether any lane holds, in one across-lanes maximum: cheaper than the mask, which is made
// only once something is found.
inline bool AnyLanes(Lanes lanes) {
    return vmaxvq_u8(lanes) != 0;
}
// Adds one to each lane of counts where hits holds (a holding lane is all ones, -1).
inline Lanes CountHits(Lanes counts, Lanes hits) {
    return vsubq_u8(counts, hits);
}
// The sum of the 16 byte lanes of counts.
inline int SumOfLanes(Lanes counts) {
    return static_cast<int>(vaddlvq_u8(counts));
}
// The masks of four loads in a row, the first one lowest: the same folding, the four loads
// sharing the steps.
inline uint64_t ByteMask64(Lanes a, Lanes b, Lanes c, Lanes d) {
    const uint8x16_t places = vld1q_u8(kLanePlaces);
    const uint8x16_t ab = vpaddq_u8(vandq_u8(a, places), vandq_u8(b, places));
    const uint8x16_t cd = vpaddq_u8(vandq_u8(c, places), vandq_u8(d, places));
    uint8x16_t folded = vpaddq_u8(ab, cd);
    folded = vpaddq_u8(folded, folded);
    return vgetq_lane_u64(vreinterpretq_u64_u8(folded), 0);
}
#endif

}  // namespace detail
}  // namespace quillon
#endif  // QUILLON_SSE2 || QUILLON_NEON

#endif  // QUILLON_CORE_LANES_H
