// book_test.cpp: a text's chapters as the reader moves among them: next and
// previous chapter (keys included), where the reader is, and the chapters
// following the lines when the text is broken again.
#include <string>
#include <vector>

#include "reader_fixture.h"

namespace towari {
namespace {

class BookTest : public testing::Test {
 protected:
  FakeWindowServices wm;
  FakeTextStore store;
  RecordingView view;
  Reader reader{wm, store, view};
  WindowHandle editor = 0;

  // A web novel: a title, a preface, three chapters of two paragraphs.
  void SetUp() override {
    store.files["/t/novel.txt"] = {
        {"転生したら猫だった件", true}, {"", true},     {"まえがきです。", true},
        {"第1話 目覚め", true},         {"朝だった。", true}, {"猫だった。", true},
        {"第2話 出会い", true},         {"犬がいた。", true}, {"吠えた。", true},
        {"第3話 旅立ち", true},         {"歩いた。", true},   {"おわり。", true},
    };
    editor = wm.Add("Editor - notes.txt");
    ASSERT_TRUE(reader.Text3_OLEDragDrop({"/t/novel.txt"}).ok());
    reader.Command6_Click();
    const auto& l = reader.List1();
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (l[i] == "Editor - notes.txt") reader.List1_Click(static_cast<int>(i));
    }
  }
  std::string Title() {
    std::string t = wm.TitleOf(editor).value_or("<none>");
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  const std::string& Position() const { return reader.state().position_text; }
};

TEST_F(BookTest, AFreshTextHasItsChaptersFoundAsItLoads) {
  const auto& c = reader.Book().chapters();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].line, 3);
  EXPECT_EQ(c[0].heading.text, "第1話 目覚め");
  EXPECT_EQ(c[2].line, 9);
}

TEST_F(BookTest, NextAndPreviousChapterGoToEachHeadingAndShowIt) {
  const std::vector<std::pair<std::string, std::string>> forward = {
      {"4", "第1話 目覚め"}, {"7", "第2話 出会い"}, {"10", "第3話 旅立ち"}};
  for (const auto& [line, title] : forward) {
    reader.NextChapter();
    EXPECT_EQ(Position(), line);
    EXPECT_EQ(Title(), title);
  }
  reader.NextChapter();  // no chapter after the last: it stays
  EXPECT_EQ(Position(), "10");
  reader.PreviousChapter();
  EXPECT_EQ(Position(), "7");
  // From inside a chapter, back is that chapter's own heading first.
  reader.Text4_Change("9");
  reader.PreviousChapter();
  EXPECT_EQ(Position(), "7");
  EXPECT_EQ(Title(), "第2話 出会い");
  reader.PreviousChapter();
  reader.PreviousChapter();  // nothing before the first heading
  EXPECT_EQ(Position(), "4");
}

TEST_F(BookTest, TheGlobalKeysStepByChapterAndWhileHiddenNothingMoves) {
  reader.OnGlobalKey(KeyAction::kNextChapter, false);
  reader.OnGlobalKey(KeyAction::kNextChapter, true);  // held: keeps going
  EXPECT_EQ(Position(), "7");
  reader.OnGlobalKey(KeyAction::kPreviousChapter, false);
  EXPECT_EQ(Title(), "第1話 目覚め");
  reader.ToggleHidden();
  reader.OnGlobalKey(KeyAction::kNextChapter, false);
  EXPECT_EQ(Position(), "4");
  EXPECT_EQ(Title(), "Editor - notes.txt");
}

TEST_F(BookTest, WhereTheReaderIsByChapterAndPercent) {
  const BookIndex& book = reader.Book();
  EXPECT_EQ(book.ChapterAt(0), std::nullopt);  // the title page comes before
  EXPECT_EQ(book.ChapterAt(3), 0);
  EXPECT_EQ(book.ChapterAt(8), 1);
  EXPECT_EQ(book.ChapterAt(11), 2);
  EXPECT_EQ(BookIndex::Percent(0, 12), 0);
  EXPECT_EQ(BookIndex::Percent(6, 12), 54);
  EXPECT_EQ(BookIndex::Percent(11, 12), 100);
  EXPECT_EQ(BookIndex::Percent(0, 1), 100);  // one line: all of it is read
}

TEST_F(BookTest, BreakingTheTextAgainMovesTheChaptersWithTheirLines) {
  // 4 bytes a line: one kanji or kana a line, so every heading moves down.
  ASSERT_TRUE(reader.SetLineWidth(4));
  const auto& c = reader.Book().chapters();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_GT(c[0].line, 3);
  for (const ChapterMark& m : c) EXPECT_EQ(store.LineView(m.line).substr(0, 3), "第") << m.line;
  reader.Text4_Change("1");
  reader.NextChapter();
  EXPECT_EQ(Position(), std::to_string(c[0].line + 1));
}

TEST_F(BookTest, ABooksOwnContentsWinOverHeadingsInItsLines) {
  store.files["/t/book.epub"] = store.files["/t/novel.txt"];
  store.book_chapters = {{"扉", 0}, {"本編", 6}};
  ASSERT_TRUE(reader.Text3_OLEDragDrop({"/t/book.epub"}).ok());
  const auto& c = reader.Book().chapters();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].heading.text, "本編");
  reader.NextChapter();
  EXPECT_EQ(Position(), "7");
}

TEST_F(BookTest, AStoreWithoutNavigationHasNoChaptersAndTheKeysDoNothing) {
  store.navigable = false;
  ASSERT_TRUE(reader.Text3_OLEDragDrop({"/t/novel.txt"}).ok());
  EXPECT_TRUE(reader.Book().chapters().empty());
  reader.NextChapter();
  EXPECT_EQ(Position(), "1");
}

}  // namespace
}  // namespace towari
