// cpu_features.h: what the processor the program runs on can do, asked once.
#pragma once

namespace towari::cpu {

// AVX2, with the system saving its registers (GCC and Clang ask cpuid and
// xgetbv through their builtins, MSVC through its intrinsics).
bool HasAvx2();

}  // namespace towari::cpu
