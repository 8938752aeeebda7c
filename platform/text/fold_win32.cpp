// fold_win32.cpp: the folds of fold.h without ICU, on Windows: the system's
// normalization (NFD, and NFKC for the full-width and half-width forms) and
// its invariant lower-case mapping for case folding.
#include <windows.h>

#include "fold.h"
#include "unicode_props.h"

namespace towari::fold {
namespace {

std::u16string Units(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  const char32_t v = c - 0x10000;
  return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

// s normalized, or s as it was when the system cannot.
std::u16string Normalize(NORM_FORM form, const std::u16string& s) {
  wchar_t out[64];
  const int n = NormalizeString(form, reinterpret_cast<LPCWSTR>(s.data()),
                                static_cast<int>(s.size()), out, 64);
  if (n <= 0) return s;
  return std::u16string(reinterpret_cast<const char16_t*>(out), static_cast<std::size_t>(n));
}

std::u16string Lower(const std::u16string& s) {
  wchar_t out[64];
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE,
                              reinterpret_cast<LPCWSTR>(s.data()), static_cast<int>(s.size()), out,
                              64, nullptr, nullptr, 0);
  if (n <= 0) return s;
  return std::u16string(reinterpret_cast<const char16_t*>(out), static_cast<std::size_t>(n));
}

// The full-width and half-width forms, and the ideographic space: what
// width folding maps.
bool WidthForm(char32_t c) { return c == 0x3000 || (c >= 0xFF01 && c <= 0xFFEE); }

}  // namespace

std::u32string Fold(char32_t c, bool fold_case, bool fold_width) {
  if (c >= 0xD800 && c < 0xE000) return std::u32string(1, c);
  std::u16string s = Units(c);
  if (fold_width && WidthForm(c)) s = Normalize(NormalizationKC, s);
  if (fold_case) s = Lower(s);
  s = Normalize(NormalizationD, s);
  std::u32string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(u);
  }
  if (out.empty()) out.push_back(c);
  return out;
}

std::vector<char32_t> AstralFoldable(bool fold_case) {
  // The blocks beyond the BMP with canonical decompositions, and with
  // letters in two cases.
  struct Range {
    char32_t lo, hi;
    bool cased;
  };
  static constexpr Range kRanges[] = {
      {0x10400, 0x104FF, true},  {0x10570, 0x105BF, true}, {0x10C80, 0x10CFF, true},
      {0x11000, 0x1124F, false}, {0x11300, 0x1137F, false}, {0x11480, 0x114DF, false},
      {0x11580, 0x115FF, false}, {0x11900, 0x1195F, false}, {0x118A0, 0x118FF, true},
      {0x16E40, 0x16E9F, true},  {0x1D100, 0x1D1FF, false}, {0x1E900, 0x1E95F, true},
      {0x2F800, 0x2FA1F, false}};
  std::vector<char32_t> out;
  for (const Range& r : kRanges) {
    if (r.cased && !fold_case) continue;
    for (char32_t c = r.lo; c <= r.hi; ++c) out.push_back(c);
  }
  return out;
}

bool Combines(char32_t c) { return unicode::PropsOf(c).mark; }

}  // namespace towari::fold
