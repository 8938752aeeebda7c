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

// Case foldings that lower-case mapping does not make: the full foldings of
// Latin (ß, ẞ and the ligatures become letters of their own) and the
// variant forms that fold to the ordinary letter.
const char16_t* SpecialFold(char32_t c) {
  switch (c) {
    case 0x00DF: case 0x1E9E: return u"ss";
    case 0x0149: return u"\u02BCn";
    case 0x017F: return u"s";
    case 0x03C2: return u"\u03C3";
    case 0x03D0: return u"\u03B2";
    case 0x03D1: return u"\u03B8";
    case 0x03D5: return u"\u03C6";
    case 0x03D6: return u"\u03C0";
    case 0x03F0: return u"\u03BA";
    case 0x03F1: return u"\u03C1";
    case 0x03F5: return u"\u03B5";
    case 0x1E9B: return u"\u1E61";
    case 0xFB00: return u"ff";
    case 0xFB01: return u"fi";
    case 0xFB02: return u"fl";
    case 0xFB03: return u"ffi";
    case 0xFB04: return u"ffl";
    case 0xFB05: case 0xFB06: return u"st";
    default: return nullptr;
  }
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
  if (fold_case) {
    const char16_t* special = SpecialFold(c);
    s = special ? std::u16string(special) : Lower(s);
  }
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
