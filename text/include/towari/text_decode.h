// text_decode.h: turning a file's bytes into UTF-8 text, and guessing how
// they were encoded (the files Japanese users have: UTF-8, UTF-16 with a BOM,
// CP932, EUC-JP, ASCII; and, when the bytes are none of these, single-byte
// Western text in Windows-1252).
#pragma once

#include <cstddef>
#include <string_view>

#include "towari/decoded_text.h"

namespace towari {

struct Detection {
  Encoding encoding = Encoding::Utf8;
  std::size_t bom_size = 0;  // bytes of a byte-order mark to drop
};

// Decides how `bytes` are encoded, looking at a BOM, at NUL bytes and at a
// sample of at most 64 KB (from the first non-ASCII byte on).
Detection DetectEncoding(std::string_view bytes);

// Decodes a whole file. Bytes that do not decode become U+FFFD and the rest
// is kept. The buffer is reused for UTF-8 input.
DecodedText DecodeText(ByteBuffer bytes);
DecodedText DecodeText(std::string_view bytes);

// Decodes bytes known to be in `encoding` (not NotText), BOM already removed.
DecodedText DecodeAs(Encoding encoding, std::string_view bytes);

}  // namespace towari
