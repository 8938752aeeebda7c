// aozora.h: the text of an Aozora Bunko file without its notation: ruby,
// notes, the notes on symbols at the top and the 底本 block at the end left
// out, and gaiji notes shown as the characters they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "towari/chapters.h"

namespace towari {

// How far a ruby 《…》, a base after ｜ or a note ［＃…］ may run before its
// opening mark is taken for a plain character.
inline constexpr std::size_t kMaxRubyBytes = 300;
inline constexpr std::size_t kMaxNoteBytes = 2000;

// Whether gaiji named by their JIS X 0213 plane, row and cell can be shown:
// that takes the C library's iconv with EUC-JISX0213 (glibc has it; the
// Windows build has no such converter, and shows such a note's description).
#if __has_include(<iconv.h>)
inline constexpr bool kJisX0213Gaiji = true;
#else
inline constexpr bool kJisX0213Gaiji = false;
#endif

// The text as the reader sees it with the notation left out.
struct CleanedText {
  std::string text;                 // the cleaned lines one after another
  std::vector<std::size_t> starts;  // where each cleaned line begins in text
  std::vector<int> source;          // cleaned line → the original line it came from
  std::vector<Chapter> chapters;    // the 見出し headings, on cleaned lines

  int LineCount() const { return static_cast<int>(starts.size()); }
  // A cleaned line, with its line break as the original had it.
  std::string_view Line(int index) const;
  // The cleaned line showing original line `original`, or the nearest one
  // before it when that line was left out (0 when none is before it).
  int CleanedLineOf(int original) const;
};

// Cleans a whole text given as its lines, as FindChapters takes them (each
// with its line break; a line without one is continued by the next). A
// paragraph becomes one cleaned line. A line left with nothing but spaces by
// the notes it held is left out; a line that was blank stays.
CleanedText CleanAozora(std::span<const std::string_view> lines);

// Places in a cleaned text and in the text it was cleaned from, so that a
// place kept in the original's terms is found again with the notation left
// out, and the other way. Within a paragraph a place goes by its share of
// the paragraph's length, so a place in the cleaned text comes back to
// itself exactly.
class AozoraOffsets {
 public:
  AozoraOffsets() = default;
  // `original`: the lines given to CleanAozora, one after another.
  AozoraOffsets(const CleanedText& cleaned, std::span<const std::string_view> original);

  std::uint64_t ToSource(std::uint64_t cleaned) const;
  std::uint64_t FromSource(std::uint64_t source) const;
  std::uint64_t source_size() const { return source_size_; }

 private:
  std::vector<std::uint64_t> clean_starts_;   // per cleaned line
  std::vector<std::uint64_t> source_starts_;  // per original line
  std::vector<int> source_;                   // cleaned line → original line
  std::uint64_t clean_size_ = 0, source_size_ = 0;
};

// One paragraph without its notation, and the 見出し heading its notes mark
// (the 「…」 of ［＃「…」は中見出し］, or the text between ［＃大見出し］ and
// ［＃大見出し終わり］, with 同行 and 窓 forms alike), if any. No line break
// is expected; one that is there is kept.
struct CleanedParagraph {
  std::string text;
  std::optional<Heading> heading;
  int block_opens = 0;       // ［＃ここから中見出し］: its level
  bool block_closes = false;  // ［＃ここで中見出し終わり］
};
CleanedParagraph CleanAozoraParagraph(std::string_view paragraph);

// Follows ［＃ここから中見出し］ … ［＃ここで中見出し終わり］ over paragraphs:
// the heading is their text, on the line where it begins. A block of more
// than a few paragraphs, or longer than a heading, is given up.
class AozoraHeadingBlock {
 public:
  bool open() const { return level_ != 0; }
  // The next paragraph, on `line`; the heading a block ends with.
  std::optional<Chapter> Feed(int line, const CleanedParagraph& p);

 private:
  int level_ = 0, line_ = -1, paragraphs_ = 0;
  std::string text_;
};

}  // namespace towari
