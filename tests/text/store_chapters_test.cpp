// store_chapters_test.cpp: the headings the store finds while it numbers a
// text's lines are the ones FindChapters finds in those lines afterwards,
// for every shape of text: wrapped, CR, CR LF, Aozora notes and blocks,
// cleaned, and large enough to be numbered in parts side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "towari/book_index.h"
#include "towari/file_text_store.h"

namespace towari {

void PrintTo(const ChapterMark& m, std::ostream* os) {
  *os << "{" << m.offset << ", line " << m.line << ", " << m.heading.level << " " << m.heading.text << "}";
}

namespace {

namespace fs = std::filesystem;

// A file of the test's own in the temporary folder, removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes)
      : path_((fs::temp_directory_path() / ("store_chapters." + std::to_string(std::random_device()()))).string()) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Many chapters among lines of every kind, in the order a small random
// generator picks them: long enough for the store to number it in parts,
// so that part boundaries fall on each kind of line.
std::string Mixed(bool notes) {
  std::string text;
  std::uint32_t seed = 2024;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const std::vector<std::string> pieces = {
      "第%話　題\n", "　本文です。\n", "\n", "\n\n\n", "前\r第%章\n", "第%節\r\n", "あ\n",
      "　　Chapter %: Home\r\n", "# 見出し%\n", "エピローグ\r", "第%話" + Repeat("長", 70) + "\n",
      Repeat("\n", 70), "前\r" + Repeat("\n", 130), Repeat("　", 60) + "第%章\n", "プロローグ"};
  const std::vector<std::string> note_pieces = {
      "［＃５字下げ］第%章［＃「第%章」は中見出し］\r\n", "［＃ここから中見出し］\n第%幕\n［＃ここで中見出し終わり］\n",
      "一［＃「一」は同行小見出し］　本文※［＃「髟／丐」、第3水準1-85-25］。\n",
      Repeat("あ", 400) + "［＃「あ」は中見出し］\n", "［＃傍点］本文［＃傍点終わり］\n"};
  for (int i = 0; text.size() < (std::size_t{6} << 20); ++i) {
    std::string piece = notes && next(10) == 0 ? note_pieces[next(note_pieces.size())]
                                                : pieces[next(pieces.size())];
    for (std::size_t at; (at = piece.find('%')) != std::string::npos;) piece.replace(at, 1, std::to_string(i));
    text += piece;
  }
  return text;
}

struct StoreCase {
  const char* name;
  std::string text;
  int columns = kWrapColumns;
  bool clean = false;  // the Aozora notation left out
  std::size_t at_least = 0;  // chapters, so that the case shows something
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class StoreHeadings : public testing::TestWithParam<StoreCase> {};

TEST_P(StoreHeadings, AreTheOnesFoundInTheStoresLines) {
  const StoreCase& c = GetParam();
  const TempFile file(c.text);
  FileTextStore store;
  ASSERT_TRUE(store.SetWrapColumns(c.columns));
  store.SetCleanAozora(c.clean);
  ASSERT_TRUE(store.LoadFile(file.path()).ok());
  const std::optional<std::vector<ChapterMark>> found = store.HeadingsFound();
  ASSERT_TRUE(found.has_value());
  const std::vector<ChapterMark> expected = ChapterMarksOfLines(LineViews(store, store.GetLineCount()));
  EXPECT_GE(expected.size(), c.at_least);
  EXPECT_EQ(*found, expected);
  EXPECT_EQ(ChapterMarksOf(store, store.GetLineCount()), expected);

  // Broken again at another width: the same headings, on their new lines.
  ASSERT_TRUE(store.SetWrapColumns(c.columns == 7 ? kWrapColumns : 7));
  const std::vector<ChapterMark> moved = store.HeadingsFound().value_or(std::vector<ChapterMark>{});
  ASSERT_EQ(moved.size(), expected.size());
  for (std::size_t k = 0; k < moved.size(); ++k) {
    EXPECT_EQ(moved[k].offset, expected[k].offset);
    EXPECT_EQ(moved[k].line, store.LineAt(moved[k].offset));
  }
}

const std::string kAozora =
    "書名\r\n［＃５字下げ］第一章　雨［＃「第一章　雨」は中見出し］\r\n　本文。\r\n第二章\r\n"
    "［＃大見出し］晴れ［＃大見出し終わり］\r\n"
    "一［＃「一」は同行小見出し］　その日は※［＃「髟／丐」、第3水準1-85-25］だった。\r\n"
    "［＃ここから窓中見出し］\r\n夜の｜部《へ》屋\r\n［＃ここで窓中見出し終わり］\r\n　終わり。\r\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, StoreHeadings,
    testing::Values(
        StoreCase{"Plain",
                  "題名\n\nプロローグ\n　朝が来た。\n\n第一話　出会い\n「第三章だって？」\n"
                  "第一に、彼はいない。\n第二話\n　夜。\nあとがき\n",
                  kWrapColumns, false, 4},
        StoreCase{"PlainNarrow", "題名\n\n第一話　出会いの朝\n　朝が来た。\n第二話\n", 7},
        StoreCase{"WrappedParagraphs",
                  "長い段落の始まりで、" + Repeat("あ", 60) + "第二章\r\n第三章" + Repeat("あ", 90) +
                      "\r\n第四章\r\n"},
        StoreCase{"SpacesFillTheFirstLine", Repeat("　", 60) + "第一章\n" + Repeat(" ", 115) + "第二章\n"},
        StoreCase{"LoneCarriageReturns", "前\r第一章\n第二章\r本文\n第三章\r\n第四章\r"},
        StoreCase{"ByteOrderMarkAndNoBreakAtTheEnd", "\xEF\xBB\xBF第一章\n本文\n第二章"},
        StoreCase{"Empty", ""},
        StoreCase{"Aozora", kAozora, kWrapColumns, false, 4},
        StoreCase{"AozoraNarrow", kAozora, 7},
        StoreCase{"AozoraCleaned", kAozora, kWrapColumns, true},
        StoreCase{"NoteTooFarIntoItsParagraph",
                  Repeat("あ", 400) + "［＃「あ」は中見出し］\n第一章\n" + Repeat("い", 340) +
                      "［＃「い」は中見出し］\n"},
        StoreCase{"BlockOpenAtTheEnd", "第一章\n［＃ここから中見出し］\n題\n"},
        StoreCase{"BlockOfTooManyParagraphs",
                  "［＃ここから大見出し］\n" + Repeat("一\n", 9) + "［＃ここで大見出し終わり］\n［＃ここから小見出し］\n"
                  "\n二\n\n［＃ここで小見出し終わり］\n"},
        StoreCase{"LargeMixed", Mixed(false), kWrapColumns, false, 10000},
        StoreCase{"LargeMixedNarrow", Mixed(false), 7, false, 10000},
        StoreCase{"LargeMixedWithNotes", Mixed(true), kWrapColumns, false, 1000}));

std::vector<ChapterMark> FoundInLines(FileTextStore& store) {
  return ChapterMarksOfLines(LineViews(store, store.GetLineCount()));
}

// Every way a text is read again gives the chapters of the text as it is
// then: the file changed on disk, read in the encoding the user chose, and
// broken at another width while it loaded.
TEST(StoreHeadings, AreThoseOfTheTextAsItIsAfterEachReload) {
  const TempFile file("序章\n本文\n第一章\n本文\n");
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(file.path()).ok());
  ASSERT_EQ(store.HeadingsFound().value_or(std::vector<ChapterMark>{}).size(), 2u);

  std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << "前書き\n第一話　朝\n本文\n第二話\n";
  ASSERT_TRUE(store.LoadFile(file.path()).ok());
  const std::vector<ChapterMark> changed = {{10, 1, {3, "第一話　朝"}}, {33, 3, {3, "第二話"}}};
  EXPECT_EQ(store.HeadingsFound(), changed);

  // 第一章 and 本文 in Shift_JIS, read as such.
  std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << "\x96\x7B\x95\xB6\n\x91\xE6\x88\xEA\x8F\xCD\n";
  store.SetEncodingFor(file.path(), "windows-31j");
  ASSERT_TRUE(store.LoadFile(file.path()).ok());
  const std::vector<ChapterMark> chosen = {{7, 1, {2, "第一章"}}};
  EXPECT_EQ(store.HeadingsFound(), chosen);

  std::string text = "第一章\n";
  for (int i = 0; i < 50; ++i) text += "　本文です。本文です。本文です。\n第" + std::to_string(i + 2) + "章\n";
  std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << text;
  store.SetEncodingFor(file.path(), "");
  LoadProgress progress;
  std::unique_ptr<PreparedText> prepared = store.Prepare(file.path(), progress);
  ASSERT_TRUE(store.SetWrapColumns(7));  // while it loads
  ASSERT_TRUE(store.Adopt(std::move(prepared)).ok());
  ASSERT_EQ(store.WrapColumns(), 7);
  EXPECT_EQ(store.HeadingsFound(), FoundInLines(store));
  EXPECT_EQ(store.HeadingsFound().value_or(std::vector<ChapterMark>{}).size(), 51u);
}

// Turned off, the store leaves them to be found in its lines.
TEST(StoreHeadings, NotLookedForAreFoundInTheLines) {
  FileTextStore store;
  EXPECT_EQ(store.HeadingsFound(), std::nullopt);  // nothing loaded
  store.SetFindHeadings(false);
  const TempFile file("本文\n第一章\n本文\n");
  ASSERT_TRUE(store.LoadFile(file.path()).ok());
  EXPECT_EQ(store.HeadingsFound(), std::nullopt);
  const std::vector<ChapterMark> expected = {{7, 1, {2, "第一章"}}};
  EXPECT_EQ(ChapterMarksOf(store, store.GetLineCount()), expected);
}

}  // namespace
}  // namespace towari
