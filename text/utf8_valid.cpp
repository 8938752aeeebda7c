// utf8_valid.cpp: whole-buffer UTF-8 validation, 32 bytes at a time where
// the processor has AVX2.
//
// Keiser and Lemire's method ("Validating UTF-8 in less than one instruction
// per byte", 2021): three 16-entry lookups on the nibbles of each byte and
// the byte before it flag every error of a two-byte window; a shifted
// comparison checks that third and fourth bytes are continuations.
#include "cpu_features.h"
#include "utf8_scan.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TOWARI_UTF8_AVX2 1
#include <immintrin.h>
#endif

namespace towari::utf8 {
namespace {

#if TOWARI_UTF8_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Error classes of a byte pair (previous byte, this byte).
constexpr std::uint8_t kTooShort = 1 << 0;   // lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 90.. and above
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;   // continuation after continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

inline __m256i Table(std::uint8_t t0, std::uint8_t t1, std::uint8_t t2, std::uint8_t t3,
                     std::uint8_t t4, std::uint8_t t5, std::uint8_t t6, std::uint8_t t7,
                     std::uint8_t t8, std::uint8_t t9, std::uint8_t t10, std::uint8_t t11,
                     std::uint8_t t12, std::uint8_t t13, std::uint8_t t14, std::uint8_t t15) {
  return _mm256_setr_epi8(
      static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2), static_cast<char>(t3),
      static_cast<char>(t4), static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
      static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
      static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14), static_cast<char>(t15),
      static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2), static_cast<char>(t3),
      static_cast<char>(t4), static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
      static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
      static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14), static_cast<char>(t15));
}

// The input shifted by n bytes, the bytes before it coming from `prev`.
template <int n>
inline __m256i Prev(__m256i input, __m256i prev) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - n);
}

inline __m256i HighNibble(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

struct Avx2Checker {
  __m256i error;
  __m256i prev_input;
  __m256i prev_incomplete;

  void Block(__m256i input) {
    if (_mm256_movemask_epi8(input) == 0) {
      // ASCII only: fine, unless the block before ended inside a character.
      error = _mm256_or_si256(error, prev_incomplete);
      prev_input = input;
      prev_incomplete = _mm256_setzero_si256();
      return;
    }
    const __m256i prev1 = Prev<1>(input, prev_input);
    const __m256i byte_1_high = _mm256_shuffle_epi8(
        Table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
              kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
              kTooShort | kOverlong3 | kSurrogate,
              kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
        HighNibble(prev1));
    const __m256i byte_1_low = _mm256_shuffle_epi8(
        Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
              kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000,
              kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
              kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
              kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
              kCarry | kTooLarge | kTooLarge1000,
              kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
              kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const __m256i byte_2_high = _mm256_shuffle_epi8(
        Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
              kTooShort,
              kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
              kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
              kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
              kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort,
              kTooShort, kTooShort),
        HighNibble(input));
    const __m256i special =
        _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
    // Third and fourth bytes of a character must be continuations, which the
    // pair lookups leave to this: E0.. two bytes back, F0.. three bytes back.
    const __m256i prev2 = Prev<2>(input, prev_input);
    const __m256i prev3 = Prev<3>(input, prev_input);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    error = _mm256_or_si256(error, _mm256_xor_si256(must_continue, special));
    // A lead byte among the last three that its character does not fit in.
    prev_incomplete = _mm256_subs_epu8(
        input, _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                static_cast<char>(0xC0 - 1)));
    prev_input = input;
  }
};

bool ValidAvx2(const char* s, std::size_t n) {
  Avx2Checker check;
  check.error = check.prev_input = check.prev_incomplete = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    check.Block(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
    // Stop early now and then: an invalid file goes to the exact scan.
    if ((i & 0xFFFF) == 0 && !_mm256_testz_si256(check.error, check.error)) return false;
  }
  // The tail, padded with NUL bytes: a character cut by the end is an error.
  alignas(32) char tail[32] = {};
  std::memcpy(tail, s + i, n - i);
  check.Block(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  const __m256i error = _mm256_or_si256(check.error, check.prev_incomplete);
  return _mm256_testz_si256(error, error);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif  // TOWARI_UTF8_AVX2

}  // namespace

bool IsValid(const char* s, std::size_t n) {
#if TOWARI_UTF8_AVX2
  if (cpu::HasAvx2()) return ValidAvx2(s, n);
#endif
  return ValidPrefix(s, n) == n;
}

}  // namespace towari::utf8
