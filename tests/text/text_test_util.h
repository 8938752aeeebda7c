// text_test_util.h: helpers shared by the text-store tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#else
#include <unicode/ucnv.h>
#endif

namespace towari::test {

#ifdef _WIN32
// Without ICU on Windows, the system's code pages encode; UTF-16 is written
// here.
inline UINT CodePage(const std::string& converter) {
  // Any name not listed, UTF-8 among them, gives CP_UTF8, for which Encode hands its text back
  // unchanged.
  if (converter == "windows-31j") return 932;
  if (converter == "EUC-JP") return 20932;
  if (converter == "windows-1252") return 1252;
  return CP_UTF8;
}

inline std::wstring Wide(const std::string& utf8) {
  // UTF-8 does not make more UTF-16 units than it has bytes. The extra one keeps the buffer from
  // being empty, since a size of 0 asks the system for the needed length instead of converting.
  std::wstring out(utf8.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return out;
}

inline std::string Narrow(UINT page, const std::wstring& wide) {
  // Four bytes a unit is ample: UTF-8 takes at most three for one. A failed call returns 0 and so
  // gives an empty string.
  std::string out(wide.size() * 4 + 8, '\0');
  const int n = WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                    static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return out;
}

// `utf8` in another encoding.
inline std::string Encode(const char* converter, const std::string& utf8) {
  const std::string name = converter;
  if (name == "UTF-16LE" || name == "UTF-16BE") {
    std::string out;
    // Each wchar_t is one UTF-16 unit here, so a surrogate pair is written as two units in order,
    // and no byte order mark is added. あ, U+3042, is 42 30 in UTF-16LE and 30 42 in UTF-16BE.
    for (wchar_t u : Wide(utf8)) {
      const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      out += name == "UTF-16LE" ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  }
  const UINT page = CodePage(name);
  return page == CP_UTF8 ? utf8 : Narrow(page, Wide(utf8));
}

// `bytes` in `converter` read back into UTF-8 by the system.
inline std::string DecodeWithIcu(const char* converter, const std::string& bytes) {
  const std::string name = converter;
  std::wstring wide;
  if (name == "UTF-16LE" || name == "UTF-16BE") {
    // An odd byte at the end is left out.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      wide.push_back(static_cast<wchar_t>(name == "UTF-16LE" ? a | b << 8 : a << 8 | b));
    }
  } else {
    wide.resize(bytes.size() + 1);
    // With this flag bytes that are invalid in the code page make the call fail, and the result is
    // an empty string instead of text with replacements.
    const int n = MultiByteToWideChar(CodePage(name), MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), wide.data(),
                                      static_cast<int>(wide.size()));
    if (n <= 0 && !bytes.empty()) return {};
    wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  }
  return Narrow(CP_UTF8, wide);
}
#else
// `utf8` in another encoding, by ICU.
inline std::string Encode(const char* converter, const std::string& utf8) {
  std::string out(utf8.size() * 4 + 8, '\0');
  UErrorCode st = U_ZERO_ERROR;
  // A character the encoding lacks becomes ICU's substitution character, which counts as success;
  // the check below does not notice it.
  int32_t n = ucnv_convert(converter, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                           utf8.data(), static_cast<int32_t>(utf8.size()), &st);
  EXPECT_TRUE(U_SUCCESS(st)) << converter << ": " << u_errorName(st);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// `bytes` in `converter` read back into UTF-8 by ICU.
inline std::string DecodeWithIcu(const char* converter, const std::string& bytes) {
  // Three bytes of UTF-8 are enough for each byte read, even where it turns into U+FFFD.
  // Ill-formed input is replaced in that way; only a failed call gives the empty string.
  std::string out(bytes.size() * 3 + 8, '\0');
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = ucnv_convert("UTF-8", converter, out.data(), static_cast<int32_t>(out.size()),
                           bytes.data(), static_cast<int32_t>(bytes.size()), &st);
  out.resize(U_SUCCESS(st) ? static_cast<std::size_t>(n) : 0);
  return out;
}
#endif

// The code point at s[i] and i moved past it; -1 (and one byte on) where the
// UTF-8 is ill-formed.
inline std::int32_t NextChar(std::string_view s, std::size_t& i) {
  // The caller must see to it that i < s.size(): the first byte is read without a check.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and up would pass U+10FFFF, so they
  // get length 0 as continuation bytes do.
  int len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return -1;
  }
  // The mask keeps the lead's payload: for length 3 it is 0x0F. E3 81 82 gives 3, then 0xC1, then
  // 0x3042.
  std::int32_t v = static_cast<std::int32_t>(len == 1 ? c : c & (0x7F >> len));
  for (int k = 1; k < len; ++k) {
    const unsigned t = b(i + static_cast<std::size_t>(k));
    if ((t & 0xC0) != 0x80) {
      // Only the lead is skipped, so the byte that broke the sequence is tried next as a lead of
      // its own.
      ++i;
      return -1;
    }
    v = (v << 6) | static_cast<std::int32_t>(t & 0x3F);
  }
  // The least value each length may carry, indexed by length. E0 80 80 decodes to 0, below 0x800,
  // and is refused as overlong.
  const std::int32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) {
    ++i;
    return -1;
  }
  i += static_cast<std::size_t>(len);
  return v;
}

}  // namespace towari::test
