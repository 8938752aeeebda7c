// utf8.h: the few UTF-8 measures the window boundary needs.
#pragma once

#include <cstddef>
#include <string>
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

// Every C0 control, DEL and C1 control (U+0080 to U+009F) as one space.
inline std::string ControlsToSpaces(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      out.push_back(' ');
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace towari::utf8
