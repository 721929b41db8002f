// The switches that choose the library's wide (16- and 32-byte) scans or their byte-at-a-time
// forms.
//
// Every wide path tests QUILLON_SSE2 or QUILLON_NEON rather than the compiler's own macros, so a
// build with -DQUILLON_NO_SIMD (CMake: QUILLON_SIMD=OFF) runs the portable paths on any CPU and
// the tests can check them against the wide ones. SSE2 is the x86-64 baseline; the hottest scans
// also have AVX2 forms (QUILLON_AVX2), compiled for that CPU alone and chosen at run time by
// UseAvx2() when the CPU has it.
#ifndef QUILLON_CORE_SIMD_H
#define QUILLON_CORE_SIMD_H

#if defined(__SSE2__) && !defined(QUILLON_NO_SIMD)
#define QUILLON_SSE2 1
#else
#define QUILLON_SSE2 0
#endif

// The NEON paths read lanes and words in little-endian order, as AArch64 Linux runs.
#if (defined(__aarch64__) || defined(__ARM_NEON)) && !defined(QUILLON_NO_SIMD) && \
    defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QUILLON_NEON 1
#else
#define QUILLON_NEON 0
#endif

// The AVX2 forms need the compiler's per-function target attribute and its CPU check.
#if QUILLON_SSE2 && defined(__x86_64__) && defined(__GNUC__) && !defined(QUILLON_NO_AVX2)
#define QUILLON_AVX2 1
#else
#define QUILLON_AVX2 0
#endif

#if QUILLON_NEON
#include <arm_neon.h>

#include <cstdint>
#endif

namespace quillon {
namespace detail {

#if QUILLON_NEON
// NEON has no byte mask move: narrowing each 16-bit pair of compare lanes by 4 bits gives a
// 64-bit mask with four bits per byte lane, in lane order. Positions and counts divide by four.
inline uint64_t LaneMask(uint8x16_t lanes) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}

inline int LowestLane(uint64_t mask) {
    return __builtin_ctzll(mask) >> 2;
}

// The lanes before lane at (at most 15), as a LaneMask.
inline uint64_t LanesBefore(int at) {
    return (uint64_t{1} << (4 * at)) - 1;
}

inline int CountLanes(uint64_t mask) {
    return __builtin_popcountll(mask) >> 2;
}
#endif

#if QUILLON_AVX2
// True when the CPU runs AVX2 and the environment does not ask for the SSE2 paths
// (QUILLON_FORCE_SSE2 set to anything but "0" or empty). Set once as the library loads: a
// parse that runs before that (from another library's static constructor) takes the SSE2
// paths, which give the same results.
extern const bool kCpuHasAvx2;
inline bool UseAvx2() {
    return kCpuHasAvx2;
}
#endif

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_CORE_SIMD_H
