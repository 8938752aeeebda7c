// utf8.h: the few UTF-8 measures the window boundary needs.
#pragma once

#include <cstddef>
#include <string_view>

namespace towari::utf8 {

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Longest prefix of at most max_bytes bytes that does not split a character.
inline std::string_view CutBytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t n = max_bytes;
  while (n > 0 && IsContinuation(static_cast<unsigned char>(s[n]))) --n;
  return s.substr(0, n);
}

// The first `count` characters (code points) of s, or all of s.
inline std::string_view FirstChars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if (!IsContinuation(static_cast<unsigned char>(s[i])) && seen++ == count) break;
  }
  return s.substr(0, i);
}

}  // namespace towari::utf8
