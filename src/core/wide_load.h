// The 16-byte load of text in the parse buffer that may reach past a span's NUL.
//
// The wide scans over a decoded or pending span read whole 16-byte loads, so the last load of a
// span also takes in the bytes after its NUL: the markup that followed it and, often, the start
// of the next span. Another thread may be decoding that next span at the same moment (reading is
// allowed from many threads at once), rewriting those very bytes. The lanes past the NUL are
// masked off and never change a result, and a load cannot fault inside the buffer, so the
// overlap is harmless; ThreadSanitizer, which sees the load as a whole, is told not to watch
// this one load so that it keeps reporting real races everywhere else.
#ifndef QUILLON_CORE_WIDE_LOAD_H
#define QUILLON_CORE_WIDE_LOAD_H

#include "core/simd.h"

#if QUILLON_SSE2 || QUILLON_NEON
#if QUILLON_SSE2
#include <emmintrin.h>
#else
#include <arm_neon.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define QUILLON_UNWATCHED_BY_TSAN __attribute__((no_sanitize("thread")))
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLON_UNWATCHED_BY_TSAN __attribute__((no_sanitize("thread")))
#endif
#endif
#ifndef QUILLON_UNWATCHED_BY_TSAN
#define QUILLON_UNWATCHED_BY_TSAN
#endif

namespace quillon {
namespace detail {

// The 16 bytes at p, which lies in the parse buffer at or before a span's NUL.
#if QUILLON_SSE2
QUILLON_UNWATCHED_BY_TSAN inline __m128i LoadAcrossSpanEnd(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#else
QUILLON_UNWATCHED_BY_TSAN inline uint8x16_t LoadAcrossSpanEnd(const char* p) {
    return vld1q_u8(reinterpret_cast<const uint8_t*>(p));
}
#endif

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_SSE2 || QUILLON_NEON
#endif  // QUILLON_CORE_WIDE_LOAD_H
