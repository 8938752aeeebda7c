// file_text_store.h: the text store that loads files from disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "towari/text_decode.h"
#include "towari/text_lines.h"
#include "towari/text_navigation.h"
#include "towari/text_store.h"

namespace towari {

// Holds the decoded text as UTF-8 and the byte offset where each line starts;
// a line's paragraph break stays in the text at the end of its slice.
class FileTextStore final : public TextStore, public TextNavigation {
 public:
  FileTextStore();

  int GetLineCount() const override;
  int GetLine(int index, char* buffer, int capacity) const override;
  LoadResult LoadFile(const std::string& path) override;
  TextNavigation* Navigation() override { return this; }

  // TextNavigation (text_navigation.cpp)
  std::uint64_t LineStart(int index) const override;
  int LineAt(std::uint64_t offset) const override;
  std::optional<std::uint64_t> Find(const FindQuery& query, std::uint64_t from,
                                    FindDirection direction) const override;
  bool SetWrapColumns(int columns) override;
  int WrapColumns() const override { return columns_; }

 private:
  ByteBuffer text_;
  LineTable lines_;
  int columns_ = kWrapColumns;  // what loads break lines at
};

}  // namespace towari
