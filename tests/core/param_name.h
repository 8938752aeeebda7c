// param_name.h: test names for table rows keyed by the text a user typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace towari {

// "2.5" in row 6 is "r06_2x2e5": letters and digits as they are, any other
// byte as x and its hex, after the row's number so names stay unique.
inline std::string TextParamName(std::string_view text, std::size_t row) {
  static const char kDigits[] = "0123456789abcdef";
  std::string name = "r" + std::string(row < 10 ? "0" : "") + std::to_string(row) + "_";
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name += static_cast<char>(c);
    } else {
      name += 'x';
      name += kDigits[c >> 4];
      name += kDigits[c & 15];
    }
  }
  return name;
}

}  // namespace towari
