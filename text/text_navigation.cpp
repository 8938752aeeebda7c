// text_navigation.cpp: the file store's line offsets, find, and breaking its
// text again at another width.
#include <algorithm>

#include "towari/file_text_store.h"
#include "towari/text_find.h"

namespace towari {

// Line indices and text offsets are converted through one table, lines_, which a change of width
// replaces whole. LineStart clamps, giving 0 or the text size past either end. An index kept
// across SetWrapColumns may then name other text, while an offset still holds.
std::uint64_t FileTextStore::LineStart(int index) const {
  if (index < 0) return 0;
  if (static_cast<std::size_t>(index) >= lines_.size()) return text_.size();
  return lines_[static_cast<std::size_t>(index)];
}

int FileTextStore::LineAt(std::uint64_t offset) const {
  return static_cast<int>(lines_.LineAt(offset));
}

std::string_view FileTextStore::LineView(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) return {};
  const std::uint64_t begin = LineStart(index);
  // For the last line, LineStart(index + 1) is the text size, so the view runs to the end.
  return text_.view().substr(static_cast<std::size_t>(begin),
                             static_cast<std::size_t>(LineStart(index + 1) - begin));
}

std::optional<std::uint64_t> FileTextStore::Find(const FindQuery& query, std::uint64_t from,
                                                 FindDirection direction) const {
  const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(from, text_.size()));
  if (auto hit = FindText(text_.view(), query, at, direction)) return *hit;
  return std::nullopt;
}

bool FileTextStore::SetWrapColumns(int columns) {
  if (columns == columns_) return true;
  LineTable lines;
  // Filled aside, so a failure leaves the old lines and width in place.
  if (!BreakLines(text_.view(), lines, columns)) return false;
  lines_ = std::move(lines);
  columns_ = columns;
  if (headings_) {
    // LineAt reads the new lines_, so this must follow the move.
    for (ChapterMark& m : *headings_) m.line = LineAt(m.offset);
  }
  return true;
}

}  // namespace towari
