// file_text_store.h: the text store that loads files from disk.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "towari/aozora.h"
#include "towari/epub.h"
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
  bool LoadsApart() const override { return true; }
  std::unique_ptr<PreparedText> Prepare(const std::string& path,
                                        LoadProgress& progress) const override;
  LoadResult Adopt(std::unique_ptr<PreparedText> text) override;
  TextNavigation* Navigation() override { return this; }
  void SetCleanAozora(bool on) override { clean_aozora_ = on; }
  void SetEncodingFor(const std::string& path, const std::string& encoding) override;
  std::string EncodingFor(const std::string& path) const override;
  std::vector<std::string> Encodings() const override;

  // TextNavigation (text_navigation.cpp)
  std::uint64_t LineStart(int index) const override;
  int LineAt(std::uint64_t offset) const override;
  std::optional<std::uint64_t> Find(const FindQuery& query, std::uint64_t from,
                                    FindDirection direction) const override;
  bool SetWrapColumns(int columns) override;
  int WrapColumns() const override { return columns_; }
  std::string_view LineView(int index) const override;
  std::vector<std::pair<std::string, int>> BookChapters() const override;
  std::optional<std::vector<ChapterMark>> HeadingsFound() const override { return headings_; }
  std::uint64_t SourceOffset(std::uint64_t offset) const override;
  std::uint64_t OffsetOfSource(std::uint64_t source) const override;
  std::uint64_t SourceSize() const override;

  // Whether later loads find the text's headings as they number its lines
  // (on unless turned off, as a benchmark of the load alone does).
  void SetFindHeadings(bool on) { find_headings_ = on; }

 private:
  ByteBuffer text_;
  LineTable lines_;
  std::vector<BookChapter> chapters_;
  std::optional<std::vector<ChapterMark>> headings_;  // as found on load
  std::atomic<bool> find_headings_{true};
  std::optional<AozoraOffsets> cleaned_;  // when the text shown is cleaned
  std::atomic<bool> clean_aozora_{false};
  mutable std::mutex encodings_mutex_;  // Prepare reads them on its thread
  std::map<std::string, Encoding> encodings_;
  // What loads break lines at; read by a Prepare on another thread.
  std::atomic<int> columns_{kWrapColumns};
};

}  // namespace towari
