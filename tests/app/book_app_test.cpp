// book_app_test.cpp: reading a book by its chapters in the real program on a
// private desktop: a web novel of 300 chapters, stepped through by chapter
// with the main window's keys and with a global key pressed in another
// program's window, and the table of contents (目次) with where the reader is,
// beside the main window on small screens and large.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "control_centre.h"
#include "layout.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using testdesk::Window;
using namespace std::chrono_literals;

constexpr int kChapters = 300;

std::string Heading(int n) { return "第" + std::to_string(n) + "話 その" + std::to_string(n) + "の出来事"; }

// A title line and a blank before the first chapter; each chapter a heading,
// a blank and two short paragraphs; LF. 1,202 lines, and the empty one after
// the last break.
std::vector<std::string> Novel() {
  std::vector<std::string> lines = {"三百話の物語", ""};
  for (int n = 1; n <= kChapters; ++n) {
    lines.push_back(Heading(n));
    lines.push_back("");
    lines.push_back("　朝になった。" + std::to_string(n) + "日目だった。");
    lines.push_back("「おはよう」と猫は言った。");
  }
  return lines;
}
const int kLineCount = 2 + 4 * kChapters + 1;
int HeadingLine(int n) { return 3 + 4 * (n - 1); }  // from 1

class BookAppTest : public ProgramAndAForeignWindow {
 protected:
  static void SetUpTestSuite() { StartDesktop(false); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    MakeDir("towari-book-app");
    std::filesystem::create_directories(Config());
    novel_ = (dir_ / "novel.txt").string();
    std::ofstream out(novel_, std::ios::binary);
    for (const auto& l : Novel()) out << l << "\n";
    StartForeign();
  }

  // The chapter keys bound in the settings box, as a user who wants them does.
  void BindChapterKeys() {
    WriteSettings("[General]\nformat=1\n\n[keys]\nenabled=true\nnext_chapter=Ctrl+Alt+Shift+N\n"
                  "previous_chapter=Ctrl+Alt+Shift+B\n");
  }
  void StartProgram() {
    ProgramAndAForeignWindow::StartProgram({novel_});
    ASSERT_TRUE(WaitMainTitle("1/" + std::to_string(kLineCount))) << desk_->Title(main_).value_or("<none>");
  }
  std::string Line(int line) { return std::to_string(line) + "/" + std::to_string(kLineCount); }
  void GoToLine(int line) {
    ClickControl("Text4");
    Key("ctrl+a");
    Type(std::to_string(line));
    ASSERT_TRUE(WaitMainTitle(Line(line)));
  }
  // The table of contents, open and with the keyboard; its title says where
  // the reader is.
  Window OpenToc() {
    ClickControl("Text4");
    Key("ctrl+t");
    const Window toc = desk_->WaitForWindow([&](Window w) {
      return Owned(w) && desk_->Title(w).value_or("").starts_with("目次");
    }, 15s);
    if (toc == 0) return 0;
    Run({"xdotool", "windowactivate", "--sync", std::to_string(toc)});
    return desk_->WaitUntil([&] { return Active(toc); }, 10s) ? toc : 0;
  }
  bool WaitTocTitle(Window toc, const std::string& where) {
    const std::string want = "目次（" + where + "） - トワリ";
    return desk_->WaitUntil([&] { return desk_->Title(toc) == want; }, 10s);
  }

  std::string novel_;
};

TEST_F(BookAppTest, ChapterKeysStepTheCarriersLineThroughEveryHeading) {
  BindChapterKeys();
  StartProgram();
  ChooseForeignWindow("三百話の物語");
  // The main window's keys, forward through all of them.
  ClickControl("Text4");
  for (int n = 1; n <= kChapters; ++n) {
    Key("ctrl+Next");
    ASSERT_TRUE(WaitForeignTitle(Heading(n))) << n << ": " << ForeignTitle().value_or("<none>");
    ASSERT_TRUE(WaitMainTitle(Line(HeadingLine(n)))) << n;
  }
  Key("ctrl+Next");  // past the last heading nothing moves
  Key("ctrl+Prior");
  ASSERT_TRUE(WaitForeignTitle(Heading(kChapters - 1)));
  // The global key, back through all of them, from the other program's window.
  Run({"xdotool", "windowactivate", "--sync", std::to_string(foreign_window_)});
  ASSERT_TRUE(desk_->WaitUntil([&] { return Active(foreign_window_); }, 10s));
  for (int n = kChapters - 2; n >= 1; --n) {
    GlobalKey("ctrl+alt+shift+b");
    ASSERT_TRUE(WaitForeignTitle(Heading(n))) << n << ": " << ForeignTitle().value_or("<none>");
  }
  GlobalKey("ctrl+alt+shift+n");
  ASSERT_TRUE(WaitForeignTitle(Heading(2)));
  EXPECT_TRUE(Active(foreign_window_));
}

TEST_F(BookAppTest, TheTableOfContentsJumpsAndSaysHowFarTheReaderIs) {
  StartProgram();
  ChooseForeignWindow("三百話の物語");
  const Window toc = OpenToc();
  ASSERT_NE(toc, 0u);
  // The first line: before any heading, nothing read yet.
  EXPECT_TRUE(WaitTocTitle(toc, "最初の見出しの前 ・ 0% まで読みました")) << desk_->Title(toc).value_or("");
  // Down to chapter 150 in the list, and Enter: the line moves there.
  Key("Home");
  for (int i = 0; i < 149; ++i) Key("Down");
  Key("Return");
  ASSERT_TRUE(WaitForeignTitle(Heading(150))) << ForeignTitle().value_or("<none>");
  ASSERT_TRUE(WaitMainTitle(Line(HeadingLine(150))));
  const int middle = (HeadingLine(150) - 1) * 100 / (kLineCount - 1);
  EXPECT_TRUE(WaitTocTitle(toc, Heading(150) + " ・ " + std::to_string(middle) + "% まで読みました"))
      << desk_->Title(toc).value_or("");
  // The last line: the last chapter, all of it read.
  GoToLine(kLineCount);
  EXPECT_TRUE(WaitTocTitle(toc, Heading(kChapters) + " ・ 100% まで読みました")) << desk_->Title(toc).value_or("");
}

// The table of contents opened on a screen of some size, with the main
// window where the row puts it (or where it starts, in the centre).
struct TocScreen {
  const char* name;
  const char* screen;
  std::optional<std::pair<int, int>> main_at;  // the main window's frame corner
  bool right;  // the box at the main window's right, else at its left
};
void PrintTo(const TocScreen& row, std::ostream* out) { *out << row.name << " " << row.screen; }

class TocPlacementTest : public BookAppTest, public testing::WithParamInterface<TocScreen> {
 protected:
  static void SetUpTestSuite() {}  // a desktop for each screen size, in SetUp
  void SetUp() override {
    StartDesktop(false, GetParam().screen);
    BookAppTest::SetUp();
  }
  void TearDown() override {
    BookAppTest::TearDown();
    desk_.reset();
  }
};

TEST_P(TocPlacementTest, TheBoxStandsBesideTheMainWindowWhollyOnTheScreen) {
  const TocScreen& row = GetParam();
  StartProgram();
  Rect main = Outer(main_);
  if (row.main_at) {
    Run({"xdotool", "windowmove", "--sync", std::to_string(main_), std::to_string(row.main_at->first),
         std::to_string(row.main_at->second)});
    ASSERT_TRUE(desk_->WaitUntil([&] {
      main = Outer(main_);
      return main.left == row.main_at->first && main.top == row.main_at->second;
    }, 10s)) << main.left << "," << main.top;
  }
  const Window toc = OpenToc();
  ASSERT_NE(toc, 0u);
  const Rect box = Outer(toc);
  const auto screen = desk_->GetGeometry(desk_->root());
  ASSERT_TRUE(screen);
  SCOPED_TRACE(std::to_string(box.left) + "," + std::to_string(box.top) + " to " + std::to_string(box.right) + "," +
               std::to_string(box.bottom) + " beside " + std::to_string(main.left) + "," + std::to_string(main.top) +
               " to " + std::to_string(main.right) + "," + std::to_string(main.bottom));
  EXPECT_FALSE(box.Intersects(main));
  EXPECT_GE(box.left, 0);
  EXPECT_GE(box.top, 0);
  EXPECT_LE(box.right, static_cast<int>(screen->width));
  EXPECT_LE(box.bottom, static_cast<int>(screen->height));
  if (row.right) EXPECT_GE(box.left, main.right);
  else EXPECT_LE(box.right, main.left);
  // Side by side, level with it where the screen lets it be.
  EXPECT_LT(box.top, main.bottom);
  EXPECT_GT(box.bottom, main.top);
  // A list to read: the box still lists the chapters, and a jump works.
  Key("End");
  Key("Return");
  EXPECT_TRUE(WaitMainTitle(Line(HeadingLine(kChapters))));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, TocPlacementTest,
    testing::Values(TocScreen{"Small", "1024x640", std::nullopt, true},
                    TocScreen{"SmallMainAtTheRightEdge", "1024x640", std::pair{548, 100}, false},
                    TocScreen{"Normal", "1280x800", std::nullopt, true},
                    TocScreen{"NormalMainAtTheRightEdge", "1280x800", std::pair{800, 0}, false}),
    [](const testing::TestParamInfo<TocScreen>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace towari
