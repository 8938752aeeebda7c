// title_codec.h: turns the bytes of X11 text properties into UTF-8 and back.
//
// Pure functions, no X connection: window titles arrive as STRING (Latin-1),
// UTF8_STRING (not always valid) or COMPOUND_TEXT (ISO 2022 escapes).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace towari::x11 {

enum class TextType { kString, kUtf8, kCompoundText };

// Valid UTF-8: each ill-formed sequence becomes one U+FFFD.
std::string RepairUtf8(std::string_view bytes);

std::string Latin1ToUtf8(std::string_view latin1);

// The Latin-1 bytes of valid UTF-8, or nullopt when a character lies above
// U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

// The longest prefix of valid UTF-8 text that fits max_bytes without
// splitting a character.
std::size_t Utf8PrefixLength(std::string_view utf8, std::size_t max_bytes);

// COMPOUND_TEXT as written by Xlib and xterm: GL and GR designations of
// ISO 8859 right halves, JIS X 0201/0208/0212, GB 2312 and KS C 5601, UTF-8
// segments and extended segments. Anything undecodable becomes U+FFFD.
std::string DecodeCompoundText(std::string_view bytes);

// Title text of a property of the given type; valid UTF-8 always.
std::string DecodeText(TextType type, std::string_view bytes);

}  // namespace towari::x11
