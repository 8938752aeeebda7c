// fake_text_store.h: a text store whose lines a test sets directly.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "towari/text_navigation.h"
#include "towari/text_store.h"

namespace towari {

struct FakeLine {
  std::string text;
  bool ends_paragraph = true;
};

// Its navigation works on the bytes of the lines put together: find is a
// plain byte search, and breaking again cuts paragraphs every `columns`
// bytes.
class FakeTextStore final : public TextStore, public TextNavigation {
 public:
  void SetLines(std::vector<FakeLine> lines) {
    lines_ = std::move(lines);
    joined_.reset();
  }
  // What LoadFile(path) will find; a path not named here is NotFound.
  std::map<std::string, std::vector<FakeLine>> files;
  std::map<std::string, LoadError> failures;
  std::vector<std::string> loads;  // every path asked for

  int GetLineCount() const override;
  int GetLine(int index, char* buffer, int capacity) const override;
  LoadResult LoadFile(const std::string& path) override;

  bool navigable = true;     // false: Navigation() is nullptr
  bool wrap_fails = false;   // SetWrapColumns answers false
  TextNavigation* Navigation() override { return navigable ? this : nullptr; }
  std::uint64_t LineStart(int index) const override;
  int LineAt(std::uint64_t offset) const override;
  std::optional<std::uint64_t> Find(const FindQuery& query, std::uint64_t from,
                                    FindDirection direction) const override;
  bool SetWrapColumns(int columns) override;
  int WrapColumns() const override { return columns_; }
  // Views of the lines put together, with "\r\n" after each paragraph.
  std::string_view LineView(int index) const override;
  // A book's contents to answer, as (title, line); empty: a plain text.
  std::vector<std::pair<std::string, int>> book_chapters;
  std::vector<std::pair<std::string, int>> BookChapters() const override { return book_chapters; }

 private:
  std::string Joined() const;
  std::vector<FakeLine> lines_;
  mutable std::optional<std::string> joined_;  // what LineView lends
  int columns_ = kWrapColumns;
};

}  // namespace towari
