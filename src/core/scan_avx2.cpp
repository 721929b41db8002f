// The long text scan 32 bytes at a time, compiled for CPUs with AVX2 and called only on them.
#include "core/lanes_avx2.h"
#include "core/scan.h"

#if QUILLON_AVX2
#include <immintrin.h>

namespace quillon {
namespace detail {

// As the SSE2 long-run loop of ScanRunToByteNoting: each byte lane counts its LFs and collects
// '&' and CR, so the loop branches only on the end of the run. The buffer's zeroed slack after
// the NUL (kScanSlack) holds a 32-byte load that starts at or before the NUL.
__attribute__((target("avx2,popcnt"))) char* ScanRunToByteNotingAvx2(char* p, char c, int* lines,
                                                                     bool* special) {
    static_assert(kScanSlack >= 32, "a 32-byte load at the NUL must stay in the buffer");
    const __m256i wanted = _mm256_set1_epi8(c);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i amp = _mm256_set1_epi8('&');
    const __m256i cr = _mm256_set1_epi8('\r');
    const auto stops = [&](__m256i v) __attribute__((target("avx2"))) {
        return static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, wanted), _mm256_cmpeq_epi8(v, zero))));
    };
    const auto notes = [&](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_or_si256(_mm256_cmpeq_epi8(v, amp), _mm256_cmpeq_epi8(v, cr));
    };
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    unsigned stop = stops(v);
    if (!stop) {
        // Past the first load: lanes count and collect, summed before 255 loads can overflow.
        __m256i feedLanes = zero;
        __m256i noteLanes = zero;
        int loads = 0;
        do {
            feedLanes = _mm256_sub_epi8(feedLanes, _mm256_cmpeq_epi8(v, lf));
            noteLanes = _mm256_or_si256(noteLanes, notes(v));
            if (++loads == 255) {
                *lines += SumLanes32(feedLanes);
                feedLanes = zero;
                loads = 0;
            }
            p += 32;
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            stop = stops(v);
        } while (!stop);
        *lines += SumLanes32(feedLanes);
        if (_mm256_movemask_epi8(noteLanes)) *special = true;
    }
    const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
    const unsigned before = at ? ~0u >> (32 - at) : 0u;
    const unsigned feeds = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    *lines += __builtin_popcount(feeds & before);
    if (static_cast<unsigned>(_mm256_movemask_epi8(notes(v))) & before) *special = true;
    return p + at;
}

}  // namespace detail
}  // namespace quillon
#endif  // QUILLON_AVX2
