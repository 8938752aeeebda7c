// fake_text_store.cpp: a text store whose lines and files a test sets.
#include "towari/fake_text_store.h"

#include <cstring>

#include "towari/utf8.h"

namespace towari {

// Serves lines from memory: LoadFile logs each path and copies the lines set for it into lines_,
// which GetLineCount and GetLine then read. An empty store still counts one line, for which
// GetLine returns 0.
int FakeTextStore::GetLineCount() const {
  return lines_.empty() ? 1 : static_cast<int>(lines_.size());
}

int FakeTextStore::GetLine(int index, char* buffer, int capacity) const {
  if (index < 0 || static_cast<std::size_t>(index) >= lines_.size() || capacity <= 0) return 0;
  const FakeLine& line = lines_[static_cast<std::size_t>(index)];
  std::string text = line.text + (line.ends_paragraph ? "\r\n" : "");
  std::string_view cut = utf8::CutBytes(text, static_cast<std::size_t>(capacity));
  std::memcpy(buffer, cut.data(), cut.size());
  return static_cast<int>(cut.size());
}

LoadResult FakeTextStore::LoadFile(const std::string& path) {
  loads.push_back(path);
  // A set failure wins over a file of the same path; either error keeps the earlier lines.
  if (auto f = failures.find(path); f != failures.end()) return {f->second, {}};
  auto it = files.find(path);
  if (it == files.end()) return {LoadError::NotFound, {}};
  lines_ = it->second;
  return {LoadError::None, "UTF-8"};
}

}  // namespace towari
