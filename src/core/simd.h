// The one switch that chooses the library's wide (16-byte) scans or their byte-at-a-time forms.
//
// Every wide path tests QUILLON_SSE2 rather than the compiler's own macro, so a build with
// -DQUILLON_NO_SIMD (CMake: QUILLON_SIMD=OFF) runs the portable paths on any CPU and the tests
// can check them against the wide ones.
#ifndef QUILLON_CORE_SIMD_H
#define QUILLON_CORE_SIMD_H

#if defined(__SSE2__) && !defined(QUILLON_NO_SIMD)
#define QUILLON_SSE2 1
#else
#define QUILLON_SSE2 0
#endif

#endif  // QUILLON_CORE_SIMD_H
