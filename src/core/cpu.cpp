// The one-time check of which wide paths this CPU runs.
#include <cstdlib>

#include "core/simd.h"

namespace quillon {
namespace detail {

#if QUILLON_AVX2
namespace {

bool CpuHasAvx2() {
    // QUILLON_FORCE_SSE2 lets the tests and benchmarks run the baseline paths on any CPU.
    const char* force = std::getenv("QUILLON_FORCE_SSE2");
    if (force && *force && !(force[0] == '0' && force[1] == 0)) return false;
    __builtin_cpu_init();
    // The AVX2 scans also take bit positions with TZCNT/BLSR and count with POPCNT; a virtual
    // machine may report AVX2 while hiding those, and TZCNT then runs as BSF without a fault.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

}  // namespace

const bool kCpuHasAvx2 = CpuHasAvx2();
#endif

}  // namespace detail
}  // namespace quillon
