// text_lines.h: splitting UTF-8 text into the lines the store numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace towari {

// The store behaves like a word-wrapping edit control 10005 twips wide: about
// 111 columns of the 9-point interface font.
inline constexpr int kWrapColumns = 111;
// A line and its CR LF must fit the 255-byte line buffer.
inline constexpr std::size_t kMaxLineBytes = 253;

// Columns a character takes: 2 for East Asian wide, full-width and ambiguous
// characters, 0 for combining marks and format characters, 1 otherwise.
int ColumnWidth(char32_t c);

// Fills `starts` with the byte offset of each line of `text` (well-formed
// UTF-8). Paragraphs end at CR LF, LF or a lone CR; the break stays at the
// end of its line's slice, and a text ending in one has an empty last line.
// Paragraphs wider than kWrapColumns or longer than kMaxLineBytes are broken
// at line-break opportunities (Japanese rules), at characters where a word
// is longer than a line; spaces at a break stay on the line before it.
// Returns false, leaving `starts` of no use, when the text is 4 GiB or more or
// has more than INT_MAX lines.
bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts);
// The same at `columns` columns a line instead of kWrapColumns.
bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts, int columns);

}  // namespace towari
