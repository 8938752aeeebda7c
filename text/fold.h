// fold.h: one character folded for the find box's search, and the little
// the search needs to know of characters beyond that. ICU's where the build
// has ICU (fold_icu.cpp); the system's normalization and case mapping where
// it has not (fold_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace towari::fold {

// Canonical decomposition (so that ガ and the ｶﾞ that width folding makes
// of ｶﾞ meet as カ + U+3099), after the width mapping of full-width and
// half-width forms and after case folding, as asked. Never empty.
std::u32string Fold(char32_t c, bool fold_case, bool fold_width);
// The characters beyond the Basic Multilingual Plane that may fold to other
// characters (more may be given than do).
std::vector<char32_t> AstralFoldable(bool fold_case);
// Whether c joins the character before it (a combining mark).
bool Combines(char32_t c);

}  // namespace towari::fold
