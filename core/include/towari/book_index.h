// book_index.h: the chapters of the text loaded, and where the reader is
// among them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "towari/chapters.h"
#include "towari/text_navigation.h"

namespace towari {

// The headings of a text given as its lines, each kept by its offset from
// the first line's first byte (the lines are one run of text, in order).
// `line` is the index of the line the heading begins on.
std::vector<ChapterMark> ChapterMarksOfLines(std::span<const std::string_view> lines);

// The store's chapters: a book's own table of contents when it has one,
// else the headings the store found as it loaded the text, else those
// found here in its lines.
std::vector<ChapterMark> ChapterMarksOf(const TextNavigation& nav, int line_count);

// The store's lines as views of its text, in the form FindChapters takes.
std::vector<std::string_view> LineViews(const TextNavigation& nav, int line_count);

class BookIndex {
 public:
  // The chapters of a newly loaded text; their lines are read from `nav`.
  void Set(std::vector<ChapterMark> marks, const TextNavigation& nav);
  // No chapters known: a text is loading, or none has been.
  void Clear() { marks_.clear(); }
  // The text was broken again at another width.
  void Relocate(const TextNavigation& nav);

  const std::vector<ChapterMark>& chapters() const { return marks_; }
  // The chapter holding `line` (from 0): the last heading at or before it.
  std::optional<int> ChapterAt(int line) const;
  // The first heading after `line`, and the last one before it: from the
  // middle of a chapter, back goes to that chapter's own heading first.
  std::optional<int> NextHeadingLine(int line) const;
  std::optional<int> PreviousHeadingLine(int line) const;

  // How far into a text of `line_count` lines `line` (from 0) is, in whole
  // percent: 0 at the first line, 100 at the last.
  static int Percent(int line, int line_count);

 private:
  std::vector<ChapterMark> marks_;  // in order of their lines
};

}  // namespace towari
