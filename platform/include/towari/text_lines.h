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

// The byte offset where each line of a text starts, kept in the parts that
// numbered them side by side: no copy of them all into one table, whose
// fresh pages would be touched by one thread.
class LineTable {
 public:
  LineTable();  // the one line of an empty text

  std::size_t size() const { return count_; }
  std::uint32_t operator[](std::size_t i) const {
    std::size_t k = parts_.size() - 1;
    while (first_[k] > i) --k;
    return parts_[k][i - first_[k]];
  }

 private:
  friend bool BreakLines(std::string_view text, LineTable& lines);
  std::vector<std::vector<std::uint32_t>> parts_;
  std::vector<std::size_t> first_;  // the index of each part's first line
  std::size_t count_ = 1;
};

// Fills `lines` with the byte offset of each line of `text` (well-formed
// UTF-8). Paragraphs end at CR LF, LF or a lone CR; the break stays at the
// end of its line's slice, and a text ending in one has an empty last line.
// Paragraphs wider than kWrapColumns or longer than kMaxLineBytes are broken
// at line-break opportunities (Japanese rules), at characters where a word
// is longer than a line; spaces at a break stay on the line before it.
// Returns false, leaving `lines` of no use, when the text is 4 GiB or more or
// has more than INT_MAX lines.
bool BreakLines(std::string_view text, LineTable& lines);
// The same in one vector.
bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts);

}  // namespace towari
