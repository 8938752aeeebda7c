// chapters_test.cpp: which lines read as headings, and the chapters of
// whole texts: plain, wrapped, Aozora Bunko with 見出し notes, large.
#include "towari/chapters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace towari {
namespace {

struct HeadingCase {
  const char* name;
  std::string line;
  int level;  // 0: not a heading
  std::string text;
};

void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

class HeadingOfTest : public testing::TestWithParam<HeadingCase> {};

TEST_P(HeadingOfTest, ReadsTheLineByItsShape) {
  const HeadingCase& c = GetParam();
  const std::optional<Heading> h = HeadingOf(c.line);
  if (c.level == 0) {
    EXPECT_EQ(h, std::nullopt) << "read as: " << (h ? h->text : "");
  } else {
    ASSERT_NE(h, std::nullopt);
    EXPECT_EQ(h->level, c.level);
    EXPECT_EQ(h->text, c.text);
  }
}

const std::string k200(200, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, HeadingOfTest,
    testing::Values(
        HeadingCase{"KanjiChapter", "第一章", 2, "第一章"},
        HeadingCase{"KanjiChapterWithTitle", "第十二章　雨の日\r\n", 2, "第十二章　雨の日"},
        HeadingCase{"IndentedWithSpaces", "　　第三章 旅立ち  \n", 2, "第三章 旅立ち"},
        HeadingCase{"ArabicEpisode", "第12話 勇者、旅立つ", 3, "第12話 勇者、旅立つ"},
        HeadingCase{"FullWidthEpisode", "第１２話「再会」", 3, "第１２話「再会」"},
        HeadingCase{"Round", "第百二十三回：決戦", 3, "第百二十三回：決戦"},
        HeadingCase{"Section", "第2節", 3, "第2節"},
        HeadingCase{"Volume", "第三巻", 1, "第三巻"},
        HeadingCase{"PartOfBook", "第一部　黎明編", 1, "第一部　黎明編"},
        HeadingCase{"Act", "第二幕", 2, "第二幕"},
        HeadingCase{"RubyInTitle", "第1話 |勇者《ゆうしゃ》の朝", 3, "第1話 勇者の朝"},
        HeadingCase{"Prelude", "序章", 2, "序章"},
        HeadingCase{"PreludeWithTitle", "序章　始まりの朝", 2, "序章　始まりの朝"},
        HeadingCase{"Finale", "終章", 2, "終章"},
        HeadingCase{"Interlude", "間章", 2, "間章"},
        HeadingCase{"Entracte", "幕間二", 2, "幕間二"},
        HeadingCase{"PrologueKatakana", "プロローグ", 2, "プロローグ"},
        HeadingCase{"EpilogueKatakanaTitled", "エピローグ：そして", 2, "エピローグ：そして"},
        HeadingCase{"Afterword", "あとがき", 2, "あとがき"},
        HeadingCase{"SideStory", "番外編３", 2, "番外編３"},
        HeadingCase{"EnglishChapter", "Chapter 12", 2, "Chapter 12"},
        HeadingCase{"EnglishChapterTitled", "Chapter 3: The Fall", 2, "Chapter 3: The Fall"},
        HeadingCase{"EnglishRoman", "CHAPTER XII", 2, "CHAPTER XII"},
        HeadingCase{"EnglishWords", "Chapter Twenty-One", 2, "Chapter Twenty-One"},
        HeadingCase{"EnglishCapitalTitle", "Chapter 4 The Storm", 2, "Chapter 4 The Storm"},
        HeadingCase{"Prologue", "Prologue", 2, "Prologue"},
        HeadingCase{"EpilogueCaps", "EPILOGUE", 2, "EPILOGUE"},
        HeadingCase{"MarkdownOne", "# 旅の記録", 1, "旅の記録"},
        HeadingCase{"MarkdownTwo", "## 二日目 ##", 2, "二日目"},
        // Lines that must not count.
        HeadingCase{"SentenceFirstly", "第一に、彼はそこにいなかった。", 0, ""},
        HeadingCase{"Dialogue", "「第三章だって？」", 0, ""},
        HeadingCase{"ChapterInSentence", "第三章では彼が死ぬ。", 0, ""},
        HeadingCase{"OrdinalNoUnit", "第一", 0, ""},
        HeadingCase{"UnitWithoutNumber", "第章", 0, ""},
        HeadingCase{"LongLine", "第一章　" + std::string(80, 'a'), 0, ""},
        HeadingCase{"TwoHundredCharacters", k200, 0, ""},
        HeadingCase{"AfterwordInSentence", "あとがきにかえて書く。", 0, ""},
        HeadingCase{"PreludeInSentence", "序章で彼は死ぬ。", 0, ""},
        HeadingCase{"EnglishSentence", "Chapter 12 was the best.", 0, ""},
        HeadingCase{"EnglishPlural", "Chapters 1-3", 0, ""},
        HeadingCase{"EnglishNoNumber", "Chapter and verse", 0, ""},
        HeadingCase{"PrologueSentence", "Prologue of a sort, he said.", 0, ""},
        HeadingCase{"Hashtag", "#旅行", 0, ""},
        HeadingCase{"MarkdownSeven", "####### deep", 0, ""},
        HeadingCase{"MarkdownEmpty", "## ", 0, ""},
        HeadingCase{"Blank", "　\r\n", 0, ""}),
    [](const testing::TestParamInfo<HeadingCase>& i) { return std::string(i.param.name); });

std::vector<std::string_view> Views(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

TEST(FindChapters, FindsHeadingsThatStandAloneInAPlainText) {
  const std::string text =
      "題名\n\nプロローグ\n　朝が来た。\n\n第一話　出会い\n「第三章だって？」\n"
      "第一に、彼はいない。\n第二話\n　夜。\nあとがき\n";
  const std::vector<std::string_view> lines = SplitLines(text);
  const std::vector<Chapter> chapters = FindChapters(lines);
  const std::vector<Chapter> expected = {{2, {2, "プロローグ"}},
                                         {5, {3, "第一話　出会い"}},
                                         {8, {3, "第二話"}},
                                         {10, {2, "あとがき"}}};
  EXPECT_EQ(chapters, expected);
}

// A store's wrapped lines: a line without its break goes on in the next, so
// a short last piece of a paragraph is no heading, nor a first piece.
TEST(FindChapters, APieceOfAWrappedParagraphIsNoHeading) {
  std::string body;
  for (int i = 0; i < 90; ++i) body += "あ";
  const std::vector<std::string> lines = {"長い段落の始まりで、", "第二章\r\n", "第三章",
                                          "　" + body + "\r\n", "第四章\r\n"};
  const std::vector<Chapter> expected = {{4, {2, "第四章"}}};
  EXPECT_EQ(FindChapters(Views(lines)), expected);
}

TEST(FindChapters, AnAozoraTextGetsOnlyItsMarkedHeadings) {
  const std::vector<std::string> lines = {
      "書名\r\n",
      "［＃５字下げ］第一章　雨［＃「第一章　雨」は中見出し］\r\n",
      "　本文。\r\n",
      "第二章\r\n",  // unmarked: in a marked text, not a heading
      "［＃大見出し］晴れ［＃大見出し終わり］\r\n",
      "一［＃「一」は同行小見出し］　その日は※［＃「髟／丐」、第3水準1-85-25］だった。\r\n",
      "［＃ここから窓中見出し］\r\n",
      "夜の｜部《へ》屋\r\n",
      "［＃ここで窓中見出し終わり］\r\n",
      "　終わり。\r\n"};
  const std::vector<Chapter> expected = {{1, {2, "第一章　雨"}},
                                         {4, {1, "晴れ"}},
                                         {5, {3, "一"}},
                                         {7, {2, "夜の部屋"}}};
  EXPECT_EQ(FindChapters(Views(lines)), expected);
}

// Split into parts for threads, the chapters come out once each and in
// order, whichever part holds them.
TEST(FindChapters, ALargeTextGivesEachChapterOnceInOrder) {
  std::string text;
  std::vector<int> heading_lines;
  int line = 0;
  for (int chapter = 1; chapter <= 300; ++chapter) {
    heading_lines.push_back(line);
    text += "第" + std::to_string(chapter) + "話　題\n";
    ++line;
    for (int k = 0; k < 4000; ++k, ++line) text += k % 2 ? "\n" : "　本文です。第一に、\n";
  }
  const std::vector<std::string_view> lines = SplitLines(text);
  ASSERT_GT(lines.size(), 1000000u);
  const std::vector<Chapter> chapters = FindChapters(lines);
  ASSERT_EQ(chapters.size(), 300u);
  for (std::size_t k = 0; k < chapters.size(); ++k) {
    EXPECT_EQ(chapters[k].line, heading_lines[k]);
    EXPECT_EQ(chapters[k].heading.text, "第" + std::to_string(k + 1) + "話　題");
  }
}

TEST(FindChapters, SplitLinesKeepsEachBreakOnItsLine) {
  const std::vector<std::string_view> expected = {"a\r\n", "\n", "b"};
  EXPECT_EQ(SplitLines("a\r\n\nb"), expected);
  EXPECT_EQ(SplitLines(""), std::vector<std::string_view>{""});
}

}  // namespace
}  // namespace towari
