// Lane arithmetic shared by the scans compiled for CPUs with AVX2 (and called only on them).
#ifndef QUILLON_CORE_LANES_AVX2_H
#define QUILLON_CORE_LANES_AVX2_H

#include "core/simd.h"

#if QUILLON_AVX2
#include <immintrin.h>

namespace quillon {
namespace detail {

// The sum of the 32 byte lanes of counts.
__attribute__((target("avx2"))) inline int SumLanes32(__m256i counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<int>(_mm_cvtsi128_si64(half) +
                            _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_AVX2
#endif  // QUILLON_CORE_LANES_AVX2_H
