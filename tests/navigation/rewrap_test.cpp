// rewrap_test.cpp: breaking the text again at another width: every line fits,
// nothing is lost, and a character keeps being found on the line that holds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "towari/file_text_store.h"
#include "towari/text_lines.h"

namespace towari {
namespace {

// Japanese prose with long and short paragraphs, ASCII words and CR LF.
std::string Prose() {
  std::string s;
  const char* sentences[] = {"吾輩は猫である。", "名前はまだ無い。", "どこで生れたかとんと見当がつかぬ。",
                             "The quick brown fox jumps over the lazy dog. ", "「ニャーニャー」と泣いていた。"};
  for (int p = 0; p < 40; ++p) {
    for (int k = 0; k < p % 9 + 1; ++k) s += sentences[(p + k) % 5];
    s += "\r\n";
  }
  return s;
}

int Columns(std::string_view line) {
  // Spaces at a break hang past the margin; the paragraph break takes none.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  int cols = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t u = len == 1 ? c : c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(line[i + static_cast<std::size_t>(k)]) & 0x3F);
    cols += ColumnWidth(u);
    i += static_cast<std::size_t>(len);
  }
  return cols;
}

class BreakAtWidthTest : public testing::TestWithParam<int> {};

TEST_P(BreakAtWidthTest, EveryLineFitsAndTheTextIsWhole) {
  const int width = GetParam();
  const std::string text = Prose();
  std::vector<std::uint32_t> starts;
  ASSERT_TRUE(BreakLines(text, starts, width));
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.front(), 0u);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    ASSERT_LT(starts[i], i + 1 < starts.size() ? end : text.size() + 1) << "line " << i;
    const std::string_view line(text.data() + starts[i], end - starts[i]);
    EXPECT_LE(Columns(line), width) << "line " << i << ": " << line;
    EXPECT_LE(line.size(), kMaxLineBytes + 2) << "line " << i;
  }
  // The default width is the width the one-argument form breaks at.
  if (width == kWrapColumns) {
    std::vector<std::uint32_t> default_starts;
    ASSERT_TRUE(BreakLines(text, default_starts));
    EXPECT_EQ(default_starts, starts);
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, BreakAtWidthTest, testing::Values(2, 10, 30, 60, kWrapColumns, 200),
                         [](const testing::TestParamInfo<int>& i) { return "Columns" + std::to_string(i.param); });

class RewrapStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("rewrap_test_" + std::to_string(getpid()) + ".txt")).string();
    std::ofstream(path_, std::ios::binary) << Prose();
    ASSERT_TRUE(store_.LoadFile(path_).ok());
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
  FileTextStore store_;
  TextNavigation& nav_ = *store_.Navigation();
};

// Each line's first character, followed through a narrower width and back:
// it is on the line that holds it, and back at the old width on its old line.
TEST_F(RewrapStoreTest, TheLinesFirstCharacterKeepsItsLineBothWays) {
  ASSERT_EQ(nav_.WrapColumns(), kWrapColumns);
  const int wide_lines = store_.GetLineCount();
  for (int narrow : {20, 47}) {
    for (int i = 0; i < wide_lines; ++i) {
      const std::uint64_t at = nav_.LineStart(i);
      ASSERT_TRUE(nav_.SetWrapColumns(narrow));
      EXPECT_GT(store_.GetLineCount(), wide_lines);
      const int j = nav_.LineAt(at);
      EXPECT_LE(nav_.LineStart(j), at);
      if (j + 1 < store_.GetLineCount()) {
        EXPECT_GT(nav_.LineStart(j + 1), at);
      }
      ASSERT_TRUE(nav_.SetWrapColumns(kWrapColumns));
      EXPECT_EQ(nav_.LineAt(at), i) << "width " << narrow << ", line " << i;
      EXPECT_EQ(store_.GetLineCount(), wide_lines);
    }
  }
}

TEST_F(RewrapStoreTest, ALoadBreaksAtTheWidthSet) {
  ASSERT_TRUE(nav_.SetWrapColumns(30));
  const int narrow_lines = store_.GetLineCount();
  FileTextStore fresh;
  ASSERT_TRUE(fresh.Navigation()->SetWrapColumns(30));  // on an empty store
  EXPECT_EQ(fresh.GetLineCount(), 1);
  ASSERT_TRUE(fresh.LoadFile(path_).ok());
  EXPECT_EQ(fresh.GetLineCount(), narrow_lines);
  EXPECT_EQ(fresh.Navigation()->LineAt(~std::uint64_t{0}), narrow_lines - 1);
  EXPECT_EQ(fresh.Navigation()->LineStart(narrow_lines), std::filesystem::file_size(path_));
}

}  // namespace
}  // namespace towari
