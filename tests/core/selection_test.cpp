// selection_test.cpp: choosing a target from the list, and the titles given back.
#include <algorithm>
#include <string>

#include "reader_fixture.h"

namespace towari {
namespace {

// The tests fill a window double, drive the reader through its click handlers, and compare the
// list, the target state and the titles left on the windows. The usual path is listing, choosing
// an entry, which writes the store's line into that window, and then RestoreOnExit, which must put
// the window's own title back. wm.log records the calls in sequence for the tests where the order
// matters.
TEST_F(ReaderTest, ListHasEveryTitledWindowTopmostFirstWithoutSystemWindows) {
  wm.Add("SysFader");
  wm.Add("bottom");
  wm.Add("Default IME");
  wm.Add(std::nullopt);             // untitled: not listed
  wm.Add("hidden but titled", false);
  wm.Add("Program Manager");
  wm.Add("program manager");        // other case: kept
  wm.Add("Program Manager ");       // extra character: kept
  wm.Add("スタート メニュー");
  wm.Add("Program Manager");        // duplicates all go
  wm.Add("top");
  reader.Command6_Click();
  // Of the eleven windows five remain, in the reverse order of the Add calls: the untitled one and
  // five exact matches of system titles drop out.
  EXPECT_EQ(reader.List1(), (std::vector<std::string>{"top", "Program Manager ", "program manager",
                                                      "hidden but titled", "bottom"}));
  // The view must hold the same entries, or a clicked index would mean another window.
  EXPECT_EQ(view.list, reader.List1());
}

TEST_F(ReaderTest, EveryExcludedTitleIsRemoved) {
  for (auto t : ExcludedTitles) wm.Add(std::string(t));
  reader.Command6_Click();
  EXPECT_TRUE(reader.List1().empty());
}

TEST_F(ReaderTest, ListedTitlesAreCutTo254BytesAtACharacter) {
  std::string kana;
  for (int i = 0; i < 100; ++i) kana += "か";  // 300 bytes
  wm.Add(kana);
  reader.Command6_Click();
  ASSERT_EQ(reader.List1().size(), 1u);
  // Each character takes 3 bytes: 84 make 252 and fit, while 85 would make 255.
  EXPECT_EQ(reader.List1()[0], kana.substr(0, 84 * 3));
}

TEST_F(ReaderTest, RefreshAppendsNothingTwiceAndKeepsTheTarget) {
  store.SetLines({{"line", true}});
  WindowHandle t = wm.Add("Terminal");
  Choose("Terminal");
  reader.Command6_Click();
  // The target is listed under the line it now shows.
  EXPECT_EQ(reader.List1(), (std::vector<std::string>{"line"}));
  EXPECT_EQ(reader.state().TargetHwnd, t);
  // The refresh sees "line" on the window but must not take that for its own title.
  EXPECT_EQ(reader.state().target_title, "Terminal");
}

TEST_F(ReaderTest, FirstSelectionWritesOnlyTheLine) {
  store.SetLines({{"line", true}});
  WindowHandle t = wm.Add("Terminal");
  Choose("Terminal");
  EXPECT_EQ(reader.state().restore_title, "Terminal");
  EXPECT_EQ(reader.state().target_title, "Terminal");
  EXPECT_EQ(Writes(), 1);
  EXPECT_EQ(Title(t), "line");
}

TEST_F(ReaderTest, ChoosingAnotherTargetRestoresThePreviousFirst) {
  store.SetLines({{"line", true}});
  WindowHandle a = wm.Add("Alpha window");
  WindowHandle b = wm.Add("Bravo window");
  Choose("Alpha window");
  // Drops the calls of the first choice, so the positions compared below belong to the second.
  wm.log.clear();
  Choose("Bravo window");
  EXPECT_EQ(Title(a), "Alpha window");
  EXPECT_EQ(Title(b), "line");
  // The restore comes before the new write.
  auto restore = std::find(wm.log.begin(), wm.log.end(), "RestoreTitle " + std::to_string(a) + " Alpha window");
  auto write = std::find(wm.log.begin(), wm.log.end(), "SetWindowTextA " + std::to_string(b) + " line");
  // A missing restore fails here too, because find then gives end(), which is less than nothing in
  // the log.
  EXPECT_LT(restore, write);
  reader.RestoreOnExit();
  EXPECT_EQ(Title(b), "Bravo window");
  EXPECT_EQ(Title(a), "Alpha window");
}

TEST_F(ReaderTest, ChoosingTheSameEntryAgainWritesTheLineIntoTheSameWindow) {
  store.SetLines({{"line", true}});
  WindowHandle t = wm.Add("Terminal");
  Choose("Terminal");
  wm.log.clear();
  reader.List1_Click(0);   // "Terminal" again: nothing to restore first
  reader.List1_Click(-1);  // out of range: nothing at all
  EXPECT_EQ(reader.state().TargetHwnd, t);
  // Comparing the whole log shows that the click at -1 did not even enumerate the windows.
  EXPECT_EQ(wm.log, (std::vector<std::string>{"EnumWindows", "SetWindowTextA " + std::to_string(t) + " line"}));
  reader.RestoreOnExit();
  EXPECT_EQ(Title(t), "Terminal");
}

TEST_F(ReaderTest, ChoosingAWindowThatHasGoneKeepsThePreviousTarget) {
  store.SetLines({{"line", true}});
  WindowHandle a = wm.Add("Alpha window");
  WindowHandle b = wm.Add("Bravo window");
  Choose("Alpha window");
  reader.Command6_Click();
  wm.Remove(b);  // gone between listing and the click
  auto& l = reader.List1();
  // The list was read before Remove, so the index is valid and the click meets a stale entry.
  reader.List1_Click(static_cast<int>(std::find(l.begin(), l.end(), "Bravo window") - l.begin()));
  EXPECT_EQ(reader.state().TargetHwnd, a);
  EXPECT_EQ(Title(a), "line");
  reader.RestoreOnExit();
  EXPECT_EQ(Title(a), "Alpha window");
}

TEST_F(ReaderTest, ExactTitleComesBackEvenWhenItHadNone) {
  store.SetLines({{"line", true}});
  WindowHandle a = wm.Add("Alpha window");
  Choose("Alpha window");
  wm.Retitle(a, std::nullopt);  // its program drops its title
  reader.Text4_Change("1");
  EXPECT_EQ(Title(a), "line");
  reader.RestoreOnExit();
  // The title to give back follows the program's latest change, so neither "Alpha window" nor an
  // empty string will do.
  EXPECT_EQ(wm.TitleOf(a), std::nullopt);
}

TEST_F(ReaderTest, ExitWithNoTargetWritesNothing) {
  wm.Add("Alpha window");
  reader.RestoreOnExit();
  EXPECT_EQ(Writes(), 0);
}

}  // namespace
}  // namespace towari
