// utf8.h: the program's one UTF-8 decoder, and the measures the window
// boundary needs. Well-formed means as Unicode defines it: no overlong
// forms, no surrogates, nothing above U+10FFFF; an ill-formed sequence is
// replaced by one U+FFFD per maximal subpart, as Unicode recommends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace towari::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The character at p, before end (p < end), and its length in *len; for an
// ill-formed sequence U+FFFD, with the length of its maximal subpart and
// *well_formed false. Every other reading below is made of this one; it
// walks bytes in place, for loops over a large text.
inline char32_t Decode(const unsigned char* p, const unsigned char* end, int* len,
                       bool* well_formed = nullptr) {
  const unsigned b0 = p[0];
  if (well_formed) *well_formed = true;
  if (b0 < 0x80) {  // most of any text, before the checks below
    *len = 1;
    return b0;
  }
  int n = 0;
  char32_t c = 0;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlongs
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  }
  for (int k = 1; k < n; ++k) {
    const unsigned b = k < end - p ? p[k] : 0;  // 0: the text ends here
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) {
      n = k;
      break;
    }
    c = (c << 6) | (b & 0x3F);
    if (k == n - 1) {
      *len = n;
      return c;
    }
  }
  if (well_formed) *well_formed = false;
  *len = n == 0 ? 1 : n;
  return 0xFFFD;
}

// Length of the well-formed sequence at the start of s (not empty), or 0
// when it is ill-formed; *bad then holds the length of its maximal subpart.
inline std::size_t SequenceLength(std::string_view s, std::size_t* bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  int len = 0;
  bool ok = false;
  Decode(p, p + s.size(), &len, &ok);
  if (ok) return static_cast<std::size_t>(len);
  *bad = static_cast<std::size_t>(len);
  return 0;
}

// The character at s[i], advancing i past it; U+FFFD for an ill-formed
// sequence, advancing past its maximal subpart.
inline char32_t Next(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  int len = 0;
  const char32_t c = Decode(p + i, p + s.size(), &len);
  i += static_cast<std::size_t>(len);
  return c;
}

// The character at p in text already known to be well-formed (the text
// store's, which decoding made so), and its length, without Decode's
// checks: breaking lines decodes nearly every character of a text, and with
// the checks breaking 100 MB again took 5-9 % longer (bench/navigation_bench).
inline char32_t DecodeValid(const unsigned char* p, int* len) {
  const unsigned c = p[0];
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  if (c < 0xE0) {
    *len = 2;
    return ((c & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (c < 0xF0) {
    *len = 3;
    return ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  *len = 4;
  return ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

// Writes the code point's bytes (one to four) at out; returns their end.
inline char* Encode(char32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

inline void Append(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, Encode(cp, bytes));
}

// The bytes with every ill-formed sequence replaced.
inline std::string Repair(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t bad = 0;
    if (const std::size_t n = SequenceLength(bytes, &bad)) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out.append(kReplacement);
      bytes.remove_prefix(bad);
    }
  }
  return out;
}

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
