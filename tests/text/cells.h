// cells.h: every character code of CP932 and EUC-JP, one a line, with the
// bytes that may follow a lead byte and some that may not. What the store
// reads them as on Linux, with ICU, is in fixtures/text/cells_*.utf8
// (written by make_cells.cpp); the store must read them so everywhere.
#pragma once

#include <string>
#include <vector>

#include "towari/text_decode.h"

namespace towari::test {

inline std::string Cells(Encoding e) {
  const bool sjis = e == Encoding::Cp932;
  auto is_lead = [&](unsigned a) {
    return sjis ? (a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xFC)
                : a == 0x8E || a == 0x8F || (a >= 0xA1 && a <= 0xFE);
  };
  // The bytes a code may go on with, and a few it may not.
  auto next_bytes = [&] {
    std::vector<char> out;
    for (unsigned b = 0; b < 256; ++b) {
      const bool valid = sjis ? (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC) : b >= 0xA0;
      if (valid || b == 0x00 || b == 0x20 || b == 0x3F || b == 0x7F || b == 0x9F || b == 0xFD ||
          b == 0xFF)
        out.push_back(static_cast<char>(b));
    }
    return out;
  }();
  std::string text;
  for (unsigned a = 0; a < 256; ++a) {
    if (a == '\n' || a == '\r') continue;
    const char first = static_cast<char>(a);
    if (!is_lead(a)) {
      text += {first, '\n'};
      continue;
    }
    for (char second : next_bytes) {
      const auto b = static_cast<unsigned char>(second);
      if (!sjis && a == 0x8F && b >= 0xA1 && b <= 0xFE) {
        for (char third : next_bytes) text += {first, second, third, '\n'};
      } else {
        text += {first, second, '\n'};
      }
    }
  }
  return text;
}

}  // namespace towari::test
