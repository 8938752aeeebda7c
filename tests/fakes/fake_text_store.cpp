// fake_text_store.cpp: a text store whose lines and files a test sets.
#include "towari/fake_text_store.h"

#include <algorithm>
#include <cstring>

#include "towari/utf8.h"

namespace towari {

// Holds a text in memory as a list of lines, each flagged if it ends a paragraph, and answers line
// copies, byte offsets, searches and rewrapping from that list. Offsets count the bytes of the
// lines put together plus two for each CR LF, so Joined, LineStart and Find have to agree on that
// count. LineView lends pieces of a cached join, which LoadFile and SetWrapColumns drop when they
// replace the lines. With no lines the count is still 1, though GetLine then copies nothing.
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
  // A path in both maps fails, since failures are looked up first; after either kind of failure
  // the old lines stay.
  if (auto f = failures.find(path); f != failures.end()) return {f->second, {}};
  auto it = files.find(path);
  if (it == files.end()) return {LoadError::NotFound, {}};
  lines_ = it->second;
  joined_.reset();
  return {LoadError::None, "UTF-8"};
}

std::string FakeTextStore::Joined() const {
  std::string all;
  for (const FakeLine& l : lines_) all += l.text + (l.ends_paragraph ? "\r\n" : "");
  return all;
}

std::string_view FakeTextStore::LineView(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) return {};
  if (!joined_) joined_ = Joined();
  const auto begin = static_cast<std::size_t>(LineStart(index));
  return std::string_view(*joined_).substr(begin,
                                           static_cast<std::size_t>(LineStart(index + 1)) - begin);
}

// An index past the end gives the whole length, which LineView needs for the end of the last line.
// Lines "ab" (ending a paragraph) and "cd" (not) start at 0 and 4, and index 2 gives 6.
std::uint64_t FakeTextStore::LineStart(int index) const {
  std::uint64_t at = 0;
  for (int i = 0; i < index && static_cast<std::size_t>(i) < lines_.size(); ++i) {
    const FakeLine& l = lines_[static_cast<std::size_t>(i)];
    at += l.text.size() + (l.ends_paragraph ? 2 : 0);
  }
  return at;
}

int FakeTextStore::LineAt(std::uint64_t offset) const {
  int line = 0;
  for (int i = 1; static_cast<std::size_t>(i) < lines_.size(); ++i) {
    if (LineStart(i) <= offset) line = i;
  }
  return line;
}

std::optional<std::uint64_t> FakeTextStore::Find(const FindQuery& query, std::uint64_t from,
                                                 FindDirection direction) const {
  const std::string all = Joined();
  if (query.text.empty()) return std::nullopt;
  std::size_t at;
  if (direction == FindDirection::kForward) {
    at = all.find(query.text, static_cast<std::size_t>(from));
  } else {
    // A backward match must start before `from`; at 0 there is none, and from - 1 would wrap round
    // to a huge offset.
    if (from == 0) return std::nullopt;
    at = all.rfind(query.text, static_cast<std::size_t>(from - 1));
  }
  if (at == std::string::npos) return std::nullopt;
  return at;
}

bool FakeTextStore::SetWrapColumns(int columns) {
  if (wrap_fails || columns < 1) return false;
  std::vector<FakeLine> lines;
  std::string para;
  auto cut = [&](bool ends) {
    while (para.size() > static_cast<std::size_t>(columns)) {
      std::string_view head = utf8::CutBytes(para, static_cast<std::size_t>(columns));
      lines.push_back({std::string(head), false});
      para.erase(0, head.size());
    }
    lines.push_back({para, ends});
    para.clear();
  };
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    para += lines_[i].text;
    // Lines are put back into whole paragraphs first, so an earlier wrap leaves no trace; the last
    // line is cut even without a paragraph end, or its text would be lost.
    if (lines_[i].ends_paragraph || i + 1 == lines_.size()) cut(lines_[i].ends_paragraph);
  }
  lines_ = std::move(lines);
  joined_.reset();
  columns_ = columns;
  return true;
}

}  // namespace towari
