// legacy_decode.h: the encodings other than UTF-8, decoded by tables in parts side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "towari/decoded_text.h"

namespace towari {

// Decodes bytes known to be in `e`, other than UTF-8. With `release`, the
// input's pages go back to the system as they are decoded.
DecodedText DecodeLegacy(Encoding e, std::string_view in, bool release);

// The windows-1252 converter read into a table of UTF-8 entries. The five
// bytes that Windows-1252 leaves undefined come out of it as C1 controls,
// invisible in a title: they stay unmapped (0) and become U+FFFD like any
// byte that does not decode.
class WesternTable {
 public:
  // Null when there is no windows-1252 converter.
  static const WesternTable* Get() {
    static const std::unique_ptr<WesternTable> table = Build();
    return table.get();
  }
  std::uint32_t operator[](unsigned char b) const { return entry_[b]; }

 private:
  static std::unique_ptr<WesternTable> Build();

  std::uint32_t entry_[256] = {};
};

}  // namespace towari
