// utf8_scan.h: fast scans over UTF-8 bytes for detection and validation.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "towari/utf8.h"

namespace towari::utf8 {

// How many of eight bytes, loaded from memory into w, are ASCII before the
// first that is not (8: all of them).
inline unsigned LeadingAscii(std::uint64_t w) {
  const std::uint64_t high = w & 0x8080808080808080ull;
  if (!high) return 8;
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                             : std::countl_zero(high);
  return static_cast<unsigned>(bit) / 8;
}

// Index of the first byte >= 0x80, or n.
inline std::size_t AsciiPrefix(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// Length (1 to 4) of the well-formed character at p, or minus the length of
// the maximal ill-formed subpart there (the bytes that one U+FFFD replaces).
inline int NextChar(const unsigned char* p, const unsigned char* end) {
  std::size_t bad = 0;
  const std::size_t n = SequenceLength(
      std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), &bad);
  return n ? static_cast<int>(n) : -static_cast<int>(bad);
}

// Length of the longest well-formed prefix.
inline std::size_t ValidPrefix(const char* s, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const auto* end = p + n;
  std::size_t i = 0;
  while (i < n) {
    i += AsciiPrefix(s + i, n - i);
    if (i == n) break;
    // Runs of non-ASCII characters (Japanese) without going back to the
    // word scan after each one.
    while (i < n && p[i] >= 0x80) {
      int len = NextChar(p + i, end);
      if (len < 0) return i;
      i += static_cast<std::size_t>(len);
    }
  }
  return i;
}

// Whether all of s is well-formed; much faster than ValidPrefix where the
// processor allows.
bool IsValid(const char* s, std::size_t n);

struct Counts {
  std::size_t valid = 0;        // well-formed characters of two bytes or more
  std::size_t long_chars = 0;   // of them, those of three or four bytes (Japanese ones)
  std::size_t invalid = 0;      // ill-formed subparts, but for one the end cuts
  std::size_t longest_bad = 0;  // bytes of the longest run of ill-formed subparts
  bool cut_end = false;         // a valid lead byte whose character the end cuts
};

inline Counts Count(const char* s, std::size_t n) {
  Counts c;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const auto* end = p + n;
  std::size_t bad_run = 0;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      bad_run = 0;
      continue;
    }
    int len = NextChar(p, end);
    if (len > 0) {
      ++c.valid;
      if (len >= 3) ++c.long_chars;
      p += len;
      bad_run = 0;
    } else if (p + -len == end && *p >= 0xC2 && *p <= 0xF4) {
      c.cut_end = true;
      p = end;
    } else {
      ++c.invalid;
      bad_run += static_cast<std::size_t>(-len);
      if (bad_run > c.longest_bad) c.longest_bad = bad_run;
      p += -len;
    }
  }
  return c;
}

}  // namespace towari::utf8
