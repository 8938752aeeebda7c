// numbers.cpp: numbers typed as text, read and rounded the way the reader reads them.
#include "towari/numbers.h"

#include <charconv>
#include <cmath>

namespace towari {
namespace {

// Decodes one UTF-8 character at s[i], advancing i; U+FFFD when malformed.
char32_t NextChar(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t c = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

// The ASCII form of a character that may appear in a number, or 0.
char NumberChar(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (c >= U'０' && c <= U'９') return static_cast<char>('0' + (c - U'０'));
  switch (c) {
    case U'．': return '.';
    case U'＋': return '+';
    case U'－': case U'−': return '-';
    case U'ｅ': return 'e';
    case U'Ｅ': return 'E';
    case U'　': return ' ';
    default: return 0;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// sign? digits? ('.' digits?)? with at least one digit, then (e sign? digits)?
bool IsDecimal(std::string_view s) {
  std::size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> ReadNumber(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char c = NumberChar(NextChar(text, i));
    if (c == 0) return std::nullopt;
    ascii.push_back(c);
  }
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t b = 0, e = ascii.size();
  while (b < e && blank(ascii[b])) ++b;
  while (e > b && blank(ascii[e - 1])) --e;
  std::string_view s(ascii.data() + b, e - b);
  if (!IsDecimal(s)) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int32_t> RoundToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double r = std::nearbyint(value);  // the default rounding mode: halves to even
  if (r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(r);
}

std::optional<std::int32_t> ReadInt32(std::string_view text) {
  auto v = ReadNumber(text);
  return v ? RoundToInt32(*v) : std::nullopt;
}

std::string FormatNumber(double value) {
  // to_chars ignores the C locale, so a number written here reads back the
  // same whatever decimal separator the desktop's locale uses.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  if (ec != std::errc()) return std::string();
  // Next to the largest double the nearest 15 digits lie beyond it and would
  // not read back: cut toward zero there.
  constexpr double kLargestFifteen = 1.79769313486231e308;
  if (std::isfinite(value) && std::fabs(value) > kLargestFifteen)
    return value < 0 ? "-1.79769313486231e+308" : "1.79769313486231e+308";
  return std::string(buf, end);
}

}  // namespace towari
