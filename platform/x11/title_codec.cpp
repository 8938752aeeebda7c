// title_codec.cpp: UTF-8 repair and Latin-1 conversion for window titles, on
// the program's one UTF-8 decoder.
#include "title_codec.h"

#include <cstdint>

#include "towari/utf8.h"

namespace towari::x11 {

// Converts title bytes between UTF-8 and Latin-1, leaving UTF-8 itself to the utf8 helpers.
// DecodeText picks the conversion by property type, and kString falls out of its switch to the
// Latin-1 path.
std::string RepairUtf8(std::string_view bytes) { return utf8::Repair(bytes); }

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() * 2);
  for (char c : latin1) utf8::Append(out, static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = utf8::Next(text, i);
    // U+FFFD is beyond Latin-1 too: an ill-formed sequence has no Latin-1 form.
    if (c > 0xFF) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

std::size_t Utf8PrefixLength(std::string_view utf8, std::size_t max_bytes) {
  return utf8::CutBytes(utf8, max_bytes).size();
}

std::string DecodeText(TextType type, std::string_view bytes) {
  switch (type) {
    case TextType::kUtf8:
      return RepairUtf8(bytes);
    case TextType::kCompoundText:
      return DecodeCompoundText(bytes);
    case TextType::kString:
      break;
  }
  return Latin1ToUtf8(bytes);
}

}  // namespace towari::x11
