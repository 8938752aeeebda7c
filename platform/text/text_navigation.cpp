// text_navigation.cpp: the file store's line offsets, find, and breaking its
// text again at another width.
#include <algorithm>

#include "towari/file_text_store.h"
#include "towari/text_find.h"

namespace towari {

std::uint64_t FileTextStore::LineStart(int index) const {
  if (index < 0) return 0;
  if (static_cast<std::size_t>(index) >= starts_.size()) return text_.size();
  return starts_[static_cast<std::size_t>(index)];
}

int FileTextStore::LineAt(std::uint64_t offset) const {
  // The last line starting at or before the offset.
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<int>(std::max<std::ptrdiff_t>(0, it - starts_.begin() - 1));
}

std::optional<std::uint64_t> FileTextStore::Find(const FindQuery& query, std::uint64_t from,
                                                 FindDirection direction) const {
  const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(from, text_.size()));
  if (auto hit = FindText(text_.view(), query, at, direction)) return *hit;
  return std::nullopt;
}

bool FileTextStore::SetWrapColumns(int columns) {
  if (columns == columns_) return true;
  std::vector<std::uint32_t> starts;
  if (!BreakLines(text_.view(), starts, columns)) return false;
  starts.shrink_to_fit();
  starts_ = std::move(starts);
  columns_ = columns;
  return true;
}

}  // namespace towari
