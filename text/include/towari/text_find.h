// text_find.h: finding text in UTF-8 the way a Japanese reader expects, case
// and width folded by ICU's data, in parallel parts for large texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "towari/text_navigation.h"

namespace towari {

// The first match of `query` that starts at or after byte `from` (forward),
// or the last one that starts before it (backward); nullopt for none, and for
// an empty query. A match begins and ends on whole characters: "カ" is not
// found inside "ガ", nor before a combining mark. Invalid UTF-8 in `text`
// reads as U+FFFD.
std::optional<std::size_t> FindText(std::string_view text, const FindQuery& query,
                                    std::size_t from, FindDirection direction);

}  // namespace towari
