// cpu_features.cpp: CPU features through each compiler's own means.
#include "cpu_features.h"

#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <immintrin.h>
#include <intrin.h>
#endif

namespace towari::cpu {

// Tells whether AVX2 code can run here, asking the processor on the first call and keeping the
// answer in a static. Builds that match neither branch get false.
bool HasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  static const bool avx2 = [] {
    int regs[4] = {};
    __cpuid(regs, 0);
    if (regs[0] < 7) return false;
    __cpuid(regs, 1);
    const bool osxsave = (regs[2] & (1 << 27)) != 0, avx = (regs[2] & (1 << 28)) != 0;
    // _xgetbv faults unless the system has enabled it, so the OSXSAVE bit is tested first.
    if (!osxsave || !avx || (_xgetbv(0) & 0x6) != 0x6) return false;  // XMM and YMM saved
    __cpuidex(regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

}  // namespace towari::cpu
