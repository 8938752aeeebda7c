// fold_icu.cpp: the folds of fold.h from ICU's data.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <utility>

#include "fold.h"

namespace towari::fold {

// Folds one character through ICU in a fixed order: width, case, then canonical decomposition. The
// text stays UTF-16 in two buffers that swap roles after each step that succeeds; a step that
// fails or needs more than 64 units leaves its input for the next one. The result is then turned
// into UTF-32, and c itself comes back if a normalizer is unavailable. AstralFoldable and Combines
// answer from ICU's character properties and share no state with Fold.
std::u32string Fold(char32_t c, bool fold_case, bool fold_width) {
  UErrorCode st = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&st);
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&st);
  if (U_FAILURE(st)) return std::u32string(1, c);
  UChar a[64], b[64];
  int32_t len = 0;
  U16_APPEND_UNSAFE(a, len, static_cast<UChar32>(c));
  UChar* cur = a;
  UChar* other = b;
  auto step = [&](auto&& fn) {
    UErrorCode e = U_ZERO_ERROR;
    const int32_t n = fn(cur, len, other, 64, &e);
    if (U_FAILURE(e) || n > 64) return;
    len = n;
    std::swap(cur, other);
  };
  if (fold_width) {
    const int dt = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE);
    // NFKC is kept to wide and narrow forms, as it would also rewrite other compatibility
    // characters, such as ² to 2.
    if (dt == U_DT_WIDE || dt == U_DT_NARROW) {
      step([&](const UChar* s, int32_t n, UChar* d, int32_t cap, UErrorCode* e) {
        return unorm2_normalize(nfkc, s, n, d, cap, e);
      });
    }
  }
  if (fold_case) {
    step([](const UChar* s, int32_t n, UChar* d, int32_t cap, UErrorCode* e) {
      return u_strFoldCase(d, cap, s, n, U_FOLD_CASE_DEFAULT, e);
    });
  }
  // Comes last because the earlier steps can leave composed letters: É folds to é (U+00E9), which
  // becomes e + U+0301 here.
  step([&](const UChar* s, int32_t n, UChar* d, int32_t cap, UErrorCode* e) {
    return unorm2_normalize(nfd, s, n, d, cap, e);
  });
  std::u32string out;
  for (int32_t i = 0; i < len;) {
    UChar32 u;
    U16_NEXT(cur, i, len, u);
    out.push_back(static_cast<char32_t>(u));
  }
  if (out.empty()) out.push_back(c);
  return out;
}

std::vector<char32_t> AstralFoldable(bool fold_case) {
  // ICU's own sets of the characters that decompose or case-fold.
  const char16_t* pattern =
      fold_case ? u"[[[:Decomposition_Type=Canonical:][:Changes_When_Casefolded:]]-[\\u0000-\\uFFFF]]"
                : u"[[:Decomposition_Type=Canonical:]-[\\u0000-\\uFFFF]]";
  std::vector<char32_t> out;
  UErrorCode st = U_ZERO_ERROR;
  USet* set = uset_openPattern(reinterpret_cast<const UChar*>(pattern), -1, &st);
  if (U_FAILURE(st)) return out;
  for (int32_t i = 0, n = uset_getItemCount(set); i < n; ++i) {
    UChar32 lo, hi;
    UErrorCode e = U_ZERO_ERROR;
    // A result of 0 marks a range with both ends included; a string item gives its length instead
    // and is skipped.
    if (uset_getItem(set, i, &lo, &hi, nullptr, 0, &e) != 0 || U_FAILURE(e)) continue;
    for (UChar32 u = lo; u <= hi; ++u) out.push_back(static_cast<char32_t>(u));
  }
  uset_close(set);
  return out;
}

// U+3099 has combining class 8 and so joins; a plain letter has class 0.
bool Combines(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)) != 0; }

}  // namespace towari::fold
