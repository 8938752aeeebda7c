// text_lines.h: splitting UTF-8 text into the lines the store numbers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "towari/chapters.h"
#include "towari/text_navigation.h"

namespace towari {

// A line and its CR LF must fit the 255-byte line buffer.
inline constexpr std::size_t kMaxLineBytes = 253;

// Columns a character takes: 2 for East Asian wide, full-width and ambiguous
// characters, 0 for combining marks and format characters, 1 otherwise.
int ColumnWidth(char32_t c);

struct HeadingFindings;

// The byte offset where each line of a text starts. No line is longer than
// 255 bytes (kMaxLineBytes and a CR LF), so each takes one byte, its length,
// and every 64th line its offset too: millions of short lines take little
// more memory than their text. The parts that numbered the lines side by
// side keep them, so they are not copied into one table whose fresh pages
// one thread would touch.
class LineTable {
 public:
  LineTable();  // the one line of an empty text

  std::size_t size() const { return count_; }
  std::uint32_t operator[](std::size_t i) const;
  // The line holding the byte at `offset`; the last line past the end.
  std::size_t LineAt(std::uint64_t offset) const;

  // One part's lines as they are numbered, from its first line's start on.
  class Part {
   public:
    explicit Part(std::uint32_t first_start = 0) : last_(first_start), every64_{first_start} {}
    void Reserve(std::size_t lines) {
      lengths_.reserve(lines);
      every64_.reserve(lines / 64 + 1);
    }
    // The next line starts at `start`.
    void push_back(std::uint32_t start) {
      const std::uint32_t length = start - last_;
      long_ |= length > 255;
      lengths_.push_back(static_cast<std::uint8_t>(length));
      last_ = start;
      if (lengths_.size() % 64 == 0) every64_.push_back(start);
    }
    // `count` lines of one byte each follow (the breaks of blank lines).
    void push_one_byte_lines(std::size_t count) {
      while (count > 0) {
        const std::size_t k = std::min(count, 64 - lengths_.size() % 64);
        lengths_.insert(lengths_.end(), k, std::uint8_t{1});
        last_ += static_cast<std::uint32_t>(k);
        count -= k;
        if (lengths_.size() % 64 == 0) every64_.push_back(last_);
      }
    }
    std::size_t size() const { return lengths_.size() + 1; }
    bool fits() const { return !long_; }  // no line longer than 255 bytes
    void ShrinkToFit();
    std::uint32_t operator[](std::size_t j) const {
      std::uint32_t at = every64_[j / 64];
      for (std::size_t k = j & ~std::size_t{63}; k < j; ++k) at += lengths_[k];
      return at;
    }

   private:
    std::uint32_t last_;
    bool long_ = false;
    std::vector<std::uint8_t> lengths_;  // of every line but the last
    std::vector<std::uint32_t> every64_;  // the start of lines 0, 64, 128 …
  };

 private:
  friend bool BreakLines(std::string_view text, LineTable& lines, int columns,
                         HeadingFindings* findings);
  std::vector<Part> parts_;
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
// The same at `columns` columns a line instead of kWrapColumns.
bool BreakLines(std::string_view text, LineTable& lines, int columns);
// What numbering the lines found of the text's chapters on the way
// (chapters.h), for ChaptersOfScan.
struct HeadingFindings {
  std::vector<ChapterMark> by_shape;  // lines counted from the text's first
  std::vector<std::uint64_t> notes;   // where each "［＃" begins
};
// The same, with the chapters looked for in the same pass when `findings`
// is not null.
bool BreakLines(std::string_view text, LineTable& lines, int columns, HeadingFindings* findings);
// The same in one vector.
bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts);
bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts, int columns);

}  // namespace towari
