// Helpers shared by the text-store tests.
#pragma once

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

namespace towari::test {

// `utf8` in another encoding, by ICU.
inline std::string Encode(const char* converter, const std::string& utf8) {
  std::string out(utf8.size() * 4 + 8, '\0');
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = ucnv_convert(converter, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                           utf8.data(), static_cast<int32_t>(utf8.size()), &st);
  EXPECT_TRUE(U_SUCCESS(st)) << converter << ": " << u_errorName(st);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// `bytes` in `converter` read back into UTF-8 by ICU.
inline std::string DecodeWithIcu(const char* converter, const std::string& bytes) {
  std::string out(bytes.size() * 3 + 8, '\0');
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = ucnv_convert("UTF-8", converter, out.data(), static_cast<int32_t>(out.size()),
                           bytes.data(), static_cast<int32_t>(bytes.size()), &st);
  out.resize(U_SUCCESS(st) ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace towari::test
