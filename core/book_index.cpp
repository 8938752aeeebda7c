// book_index.cpp: chapters kept by their bytes, looked up by line.
#include "towari/book_index.h"

#include <algorithm>

namespace towari {

// Each offset is the distance in bytes from the first line's data, so the lines must be views into
// one buffer; pieces held apart in memory would give meaningless offsets.
std::vector<ChapterMark> ChapterMarksOfLines(std::span<const std::string_view> lines) {
  std::vector<ChapterMark> out;
  if (lines.empty()) return out;
  const char* base = lines.front().data();
  for (Chapter& c : FindChapters(lines)) {
    const auto i = static_cast<std::size_t>(c.line);
    out.push_back({static_cast<std::uint64_t>(lines[i].data() - base), c.line, std::move(c.heading)});
  }
  return out;
}

std::vector<std::string_view> LineViews(const TextNavigation& nav, int line_count) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::max(line_count, 0)));
  for (int i = 0; i < line_count; ++i) lines.push_back(nav.LineView(i));
  return lines;
}

// Takes the first source that answers: the book's own chapters, then headings nav already holds,
// then a scan of the lines. A held result that is empty still counts and skips the scan.
std::vector<ChapterMark> ChapterMarksOf(const TextNavigation& nav, int line_count) {
  const auto book = nav.BookChapters();
  if (!book.empty()) {
    std::vector<ChapterMark> out;
    for (const auto& [title, line] : book) out.push_back({nav.LineStart(line), line, {2, title}});
    return out;
  }
  if (auto found = nav.HeadingsFound()) return std::move(*found);
  const auto lines = LineViews(nav, line_count);
  return ChapterMarksOfLines(lines);
}

// Only the offsets and headings of marks matter here, as Relocate overwrites each line.
void BookIndex::Set(std::vector<ChapterMark> marks, const TextNavigation& nav) {
  marks_ = std::move(marks);
  Relocate(nav);
}

// The byte offset is the lasting key; lines follow from nav, so run this again when nav's line
// numbering changes. The lookups below search by halves and need the sort.
void BookIndex::Relocate(const TextNavigation& nav) {
  for (ChapterMark& m : marks_) m.line = nav.LineAt(m.offset);
  // A book's contents may name one place twice, or out of order.
  std::stable_sort(marks_.begin(), marks_.end(),
                   [](const ChapterMark& a, const ChapterMark& b) { return a.line < b.line; });
}

std::optional<int> BookIndex::ChapterAt(int line) const {
  auto it = std::upper_bound(marks_.begin(), marks_.end(), line,
                             [](int l, const ChapterMark& m) { return l < m.line; });
  if (it == marks_.begin()) return std::nullopt;
  return static_cast<int>(it - marks_.begin()) - 1;
}

std::optional<int> BookIndex::NextHeadingLine(int line) const {
  auto it = std::upper_bound(marks_.begin(), marks_.end(), line,
                             [](int l, const ChapterMark& m) { return l < m.line; });
  if (it == marks_.end()) return std::nullopt;
  return it->line;
}

std::optional<int> BookIndex::PreviousHeadingLine(int line) const {
  auto it = std::lower_bound(marks_.begin(), marks_.end(), line,
                             [](const ChapterMark& m, int l) { return m.line < l; });
  if (it == marks_.begin()) return std::nullopt;
  return std::prev(it)->line;
}

int BookIndex::Percent(int line, int line_count) {
  // Keeps the divisor below above zero and the clamp's range valid.
  if (line_count <= 1) return 100;
  const auto l = std::clamp(line, 0, line_count - 1);
  return static_cast<int>(std::int64_t{l} * 100 / (line_count - 1));
}

}  // namespace towari
