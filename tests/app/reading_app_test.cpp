// reading_app_test.cpp: reading from any window, in the real program on a
// private desktop: global keys pressed while another program's window has the
// focus, hiding, resume across runs, a damaged settings file, find, the line
// width and the command line's --line.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app_fixture.h"
#include "control_centre.h"
#include "layout.h"
#include "other_key_client.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using shell::Px;
using testdesk::Window;
using namespace std::chrono_literals;

const std::vector<std::string> kLines = {"Chapter one: the cat", "吾輩は猫である。",
                                         "Chapter two: ＣＡＴ and dog", "名前はまだ無い。", "the end"};
const std::string kCount = "/6";  // five lines and the empty one after the last break

class ReadingAppTest : public ProgramAndAForeignWindow {
 protected:
  static void SetUpTestSuite() { StartDesktop(true); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    MakeDir("towari-reading");
    std::filesystem::create_directories(dir_ / "config");
    novel_ = Write("novel.txt", kLines);
    StartForeign();
  }

  std::string novel_;
};

// Another X client's view of title changes: the windows whose _NET_WM_NAME
// changed, in the order the server made the changes.
class TitleOrder {
 public:
  TitleOrder(const std::string& display, const std::vector<xcb_window_t>& windows)
      : c_(xcb_connect(display.c_str(), nullptr)) {
    intern_ = Intern("_NET_WM_NAME");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (xcb_window_t w : windows) xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~TitleOrder() { xcb_disconnect(c_); }
  // What has come so far; a round trip makes sure it is all here.
  std::vector<xcb_window_t> Seen() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
      if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && p->atom == intern_)
        seen_.push_back(p->window);
      std::free(e);
    }
    return seen_;
  }

 private:
  xcb_atom_t Intern(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  xcb_connection_t* c_;
  xcb_atom_t intern_ = XCB_ATOM_NONE;
  std::vector<xcb_window_t> seen_;
};

// A step's line reaches the borrowed window before our own caption changes:
// the line is what the reader looks at, and the caption would hold it back.
TEST_F(ReadingAppTest, AStepShowsTheLineBeforeOurOwnCaption) {
  KeysOn();
  StartProgram({novel_});
  ASSERT_TRUE(WaitMainTitle("1" + kCount));
  ChooseForeignWindow(kLines[0]);
  FocusForeign();
  const struct {
    const char* key;
    std::size_t line;
  } steps[] = {{"ctrl+alt+Next", 2}, {"ctrl+alt+Next", 3}, {"ctrl+alt+Prior", 2}};
  for (const auto& step : steps) {
    ASSERT_TRUE(desk_->SyncWith(main_, 10s));
    TitleOrder order(desk_->display(), {foreign_window_, main_});
    GlobalKey(step.key);
    ASSERT_TRUE(WaitForeignTitle(kLines[step.line - 1]));
    ASSERT_TRUE(WaitMainTitle(std::to_string(step.line) + kCount));
    const auto seen = order.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), foreign_window_) << "line " << step.line;
    EXPECT_NE(std::find(seen.begin(), seen.end(), main_), seen.end()) << "line " << step.line;
  }
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_TRUE(OwnTitleBack());
}

TEST_F(ReadingAppTest, GlobalKeysStepHideAndPauseWhileAnotherWindowHasTheFocus) {
  KeysOn();
  StartProgram({novel_}, {"TOWARI_TRACE_TIMER=1"});
  ASSERT_TRUE(WaitMainTitle("1" + kCount));
  ChooseForeignWindow(kLines[0]);
  // Auto-advance at a fifth of a second, switched off again for now.
  ClickControl("Check2");
  ClickControl("Text5");
  Key("ctrl+a");
  Type("0.2");
  ClickControl("Check2");
  FocusForeign();

  GlobalKey("ctrl+alt+Next");
  EXPECT_TRUE(WaitForeignTitle(kLines[1]));
  EXPECT_TRUE(WaitMainTitle("2" + kCount));
  GlobalKey("ctrl+alt+Prior");
  EXPECT_TRUE(WaitForeignTitle(kLines[0]));

  // Hide: the title back byte for byte, both properties, and our window away.
  GlobalKey("ctrl+alt+shift+h");
  EXPECT_TRUE(desk_->WaitUntil([&] { return OwnTitleBack(); }, 10s))
      << ForeignTitle().value_or("<none>");
  EXPECT_TRUE(desk_->WaitUntil([&] { return !Mapped(main_); }, 10s));
  GlobalKey("ctrl+alt+Next");  // hidden: nothing moves, nothing is written
  GlobalKey("ctrl+alt+shift+h");
  EXPECT_TRUE(desk_->WaitUntil([&] { return Mapped(main_); }, 10s));
  EXPECT_TRUE(WaitForeignTitle(kLines[0]));  // the line at the same place
  EXPECT_TRUE(WaitMainTitle("1" + kCount));

  // Pause and resume auto-advance.
  FocusForeign();
  GlobalKey("ctrl+alt+shift+p");
  EXPECT_TRUE(WaitForeignTitle(kLines[2]));
  // The armings so far put aside, the key's is a stop; once it and all
  // before it are handled, the line stays where the caption says.
  ASSERT_TRUE(desk_->SyncWith(main_, 10s));
  while (app_->ReadLine(0ms)) {
  }
  GlobalKey("ctrl+alt+shift+p");
  std::optional<std::string> traced;
  while ((traced = app_->ReadLine(10s)) && !traced->starts_with("timer ")) {
  }
  EXPECT_EQ(traced, "timer 0");
  ASSERT_TRUE(desk_->SyncWith(main_, 10s));
  const auto paused = desk_->Title(main_);
  const auto carried = ForeignTitle();
  ASSERT_TRUE(paused && carried);
  const std::size_t at = static_cast<std::size_t>(std::atoi(paused->c_str()));
  ASSERT_TRUE(at >= 1 && at <= kLines.size()) << *paused;
  EXPECT_EQ(*carried, kLines[at - 1]) << *paused;
  ASSERT_TRUE(desk_->SyncWith(main_, 10s));
  EXPECT_EQ(desk_->Title(main_), paused);
  EXPECT_EQ(ForeignTitle(), carried);

  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_TRUE(OwnTitleBack());
}

TEST_F(ReadingAppTest, AKeyAnotherProgramHoldsIsNamedAndTheOthersWork) {
  OtherKeyClient holder(desk_->display());
  ASSERT_EQ(holder.Grab(0xff56 /* Next */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1), 0);
  KeysOn();
  StartProgram({novel_});
  const Window box = WaitForOwnWindow("トワリ: キー Ctrl+Alt+PgDown は使えません");
  ASSERT_NE(box, 0u) << desk_->Log();
  // Beside the main window, not over any of its controls.
  EXPECT_FALSE(Outer(box).Intersects(Outer(main_)));
  ChooseForeignWindow(kLines[0]);
  ClickControl("Text4");
  Key("ctrl+a");
  Type("3");
  ASSERT_TRUE(WaitForeignTitle(kLines[2]));
  FocusForeign();
  GlobalKey("ctrl+alt+Prior");
  EXPECT_TRUE(WaitForeignTitle(kLines[1]));
}

TEST_F(ReadingAppTest, TheKeysSurviveANumLockChangeAndAKeyboardMappingChange) {
  KeysOn();
  StartProgram({novel_});
  ChooseForeignWindow(kLines[0]);
  FocusForeign();
  Run({"xdotool", "key", "Num_Lock"});
  GlobalKey("ctrl+alt+Next");
  EXPECT_TRUE(WaitForeignTitle(kLines[1]));
  Run({"xdotool", "key", "Num_Lock"});
  // Another key gets a symbol: every client hears of the new mapping, and
  // the program takes its keys again.
  const std::string map = Run({"xmodmap", "-pke"});
  int spare = 0;
  std::istringstream lines(map);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, eq, first;
    int code = 0;
    words >> word >> code >> eq >> first;
    if (first.empty() && code > 200 && !spare) spare = code;
  }
  ASSERT_NE(spare, 0) << map;
  Run({"xmodmap", "-e", "keycode " + std::to_string(spare) + " = F20"});
  GlobalKey("ctrl+alt+Next");
  EXPECT_TRUE(WaitForeignTitle(kLines[2]));
  Run({"xmodmap", "-e", "keycode " + std::to_string(spare) + " ="});
  GlobalKey("ctrl+alt+Next");
  EXPECT_TRUE(WaitForeignTitle(kLines[3]));
}

TEST_F(ReadingAppTest, ResumeAcrossTwoRuns) {
  StartProgram({novel_});
  ASSERT_TRUE(WaitMainTitle("1" + kCount));
  // 続きから読む, ticked in the settings box.
  ContextMenuItem("Up");
  Key("Return");
  const Window settings = WaitForActiveBox("読み方とキーの設定 - トワリ");
  ASSERT_NE(settings, 0u);
  Key("space");
  ASSERT_TRUE(desk_->WaitUntil([&] { return std::filesystem::exists(Config() / "towari.conf"); }, 10s));
  Key("Escape");
  ClickControl("Text4");
  Key("ctrl+a");
  Type("4");
  ASSERT_TRUE(WaitMainTitle("4" + kCount));
  Run({"xdotool", "windowmove", "--sync", std::to_string(main_), "150", "110"});
  const auto place = desk_->GetGeometry(main_);
  Close();
  ASSERT_TRUE(WaitForExit());
  std::ifstream conf(Config() / "towari.conf");
  const std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("resume=true"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(Config() / "progress.conf"));

  // The second run opens the last file where it was left, in its place.
  StartProgram();
  EXPECT_TRUE(WaitMainTitle("4" + kCount)) << desk_->Title(main_).value_or("<none>");
  EXPECT_EQ(desk_->GetGeometry(main_), place);
  // Another file, then this one again: back where it was.
  const std::string other = Write("other.txt", {"a", "b"});
  testdesk::Process* second = StartAnother({other});
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(WaitMainTitle("1/3"));
  second = StartAnother({novel_});
  EXPECT_TRUE(WaitMainTitle("4" + kCount));
  // The command line's line wins.
  StartAnother({"--line", "2", novel_});
  EXPECT_TRUE(WaitMainTitle("2" + kCount));
}

TEST_F(ReadingAppTest, ADamagedSettingsFileIsPutAsideAndTheProgramStarts) {
  std::filesystem::create_directories(Config());
  const std::string garbage("\x01\x02\xff not a settings file\n[broken", 31);
  std::ofstream(Config() / "towari.conf", std::ios::binary) << garbage;
  StartProgram({novel_});
  EXPECT_TRUE(WaitMainTitle("1" + kCount));
  EXPECT_NE(WaitForOwnWindow("トワリ: 設定ファイル"), 0u);
  std::ifstream kept(Config() / "towari.conf.damaged", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, garbage);
  EXPECT_FALSE(std::filesystem::exists(Config() / "towari.conf"));  // nothing written unasked
  // The defaults: no key taken from the desktop.
  OtherKeyClient holder(desk_->display());
  EXPECT_EQ(holder.Grab(0xff56 /* Next */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1), 0);
}

TEST_F(ReadingAppTest, FindMovesThePositionFoldingCaseAndWidth) {
  StartProgram({novel_});
  ChooseForeignWindow(kLines[0]);
  ClickControl("Text4");
  Key("ctrl+f");
  ASSERT_NE(WaitForActiveBox("検索 - トワリ"), 0u);
  Type("cat");
  Key("Return");  // the line shown has one
  EXPECT_TRUE(WaitMainTitle("1" + kCount)) << desk_->Title(main_).value_or("<none>");
  Key("Return");  // ＣＡＴ, full-width capitals
  EXPECT_TRUE(WaitForeignTitle(kLines[2]));
  EXPECT_TRUE(WaitMainTitle("3" + kCount));
  Key("F3");  // round the end
  EXPECT_TRUE(WaitMainTitle("1" + kCount)) << desk_->Title(main_).value_or("<none>");
  Key("shift+F3");
  EXPECT_TRUE(WaitMainTitle("3" + kCount)) << desk_->Title(main_).value_or("<none>");
  Key("ctrl+a");
  Type("dog");
  Key("Return");
  EXPECT_TRUE(WaitMainTitle("3" + kCount));
}

TEST_F(ReadingAppTest, ALineWidthKeepsThePlaceBothWays) {
  // One paragraph of numbered words, lines of at most 111 columns.
  std::string para;
  for (int i = 1; i <= 120; ++i) para += "w" + std::to_string(1000 + i) + " ";
  const std::string path = Write("words.txt", {para, "end"});
  StartProgram({path});
  ASSERT_TRUE(desk_->WaitUntil([&] { return desk_->Title(main_).value_or("").starts_with("1/"); }, 10s));
  ClickControl("Command6");
  auto [x, y] = Centre("List1");
  Click(main_, x, y + Px(1680) / 2 - 6);
  Type("Foreign");
  ASSERT_TRUE(desk_->WaitUntil([&] { return ForeignTitle().value_or("").starts_with("w1001"); }, 10s));
  ClickControl("Text4");
  Key("ctrl+a");
  Type("3");
  ASSERT_TRUE(desk_->WaitUntil([&] { return ForeignTitle().value_or("").starts_with("w"); }, 10s));
  const std::string wide_line = *ForeignTitle();
  const std::string first_word = wide_line.substr(0, wide_line.find(' '));

  ContextMenuItem("Up");
  Key("Return");
  ASSERT_NE(WaitForActiveBox("読み方とキーの設定 - トワリ"), 0u);
  Key("alt+w");  // 一行の幅(&W)
  Key("ctrl+a");
  Type("30");
  Key("Return");
  // The line shown now holds the word that began the old one.
  EXPECT_TRUE(desk_->WaitUntil([&] {
    std::string t = ForeignTitle().value_or("");
    t.erase(t.find_last_not_of(' ') + 1);  // a line a wrap ends keeps its spaces
    return t.find(first_word) != std::string::npos && t.size() < 40;
  }, 10s)) << ForeignTitle().value_or("<none>") << " / " << first_word;

  ContextMenuItem("Up");
  Key("Return");
  ASSERT_NE(WaitForActiveBox("読み方とキーの設定 - トワリ"), 0u);
  Key("alt+w");
  Key("ctrl+a");
  Type("111");
  Key("Return");
  EXPECT_TRUE(WaitForeignTitle(wide_line)) << ForeignTitle().value_or("<none>");
}

TEST_F(ReadingAppTest, TheCommandLinesLineAndAHandOverWithIt) {
  StartProgram({"--line", "3", novel_});
  EXPECT_TRUE(WaitMainTitle("3" + kCount));
  ChooseForeignWindow(kLines[2]);
  testdesk::Process* second = StartAnother({"--line", "4", novel_});
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(desk_->WaitUntil([&] { return !second->running(); }, 15s));
  EXPECT_TRUE(WaitForeignTitle(kLines[3]));
  EXPECT_TRUE(WaitMainTitle("4" + kCount));
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_TRUE(OwnTitleBack());
  // Nothing was asked to be kept: no settings were written.
  EXPECT_FALSE(std::filesystem::exists(Config()));
}

// Under Wayland the keys come from the desktop portal (here a stand-in on
// the session bus that grants every key asked for), and no X key is grabbed:
// XWayland's grabs would see only X programs' windows.
TEST_F(ReadingAppTest, UnderWaylandTheKeysComeFromTheDesktopPortal) {
  KeysOn();
  testdesk::Process* portal = desk_->Spawn({TOWARI_FAKE_PORTAL});
  ASSERT_NE(portal, nullptr);
  ASSERT_EQ(portal->ReadLine(10s), "ready") << desk_->Log();
  StartProgram({novel_}, {"WAYLAND_DISPLAY=wayland-towari-test", "XDG_SESSION_TYPE=wayland"});
  EXPECT_EQ(portal->ReadLine(15s), "bound next-line=CTRL+ALT+Page_Down previous-line=CTRL+ALT+Page_Up "
                                   "hide-show=CTRL+ALT+SHIFT+h pause-resume=CTRL+ALT+SHIFT+p");
  OtherKeyClient holder(desk_->display());
  EXPECT_EQ(holder.Grab(0xff56 /* Next */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1), 0);
  ChooseForeignWindow(kLines[0]);
  portal->WriteLine("activate next-line");
  EXPECT_TRUE(WaitForeignTitle(kLines[1]));
  portal->WriteLine("activate hide-show");
  EXPECT_TRUE(desk_->WaitUntil([&] { return OwnTitleBack(); }, 10s));
  EXPECT_TRUE(desk_->WaitUntil([&] { return !Mapped(main_); }, 10s));
  portal->WriteLine("activate hide-show");
  EXPECT_TRUE(WaitForeignTitle(kLines[1]));
  portal->WriteLine("activate previous-line");
  EXPECT_TRUE(WaitForeignTitle(kLines[0]));
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(portal->ReadLine(10s), "closed");  // the session ends with the program
  EXPECT_TRUE(OwnTitleBack());
}

// Without a portal there are no global keys, said in the settings box, not
// in a box at every start; nor is any X key taken.
TEST_F(ReadingAppTest, UnderWaylandWithoutAPortalNoKeyIsTaken) {
  KeysOn();
  StartProgram({novel_}, {"WAYLAND_DISPLAY=wayland-towari-test", "XDG_SESSION_TYPE=wayland",
                          "TOWARI_TRACE_KEYS=1"});
  // The desktop's verdict, once it has come: none of the keys is to be had.
  std::optional<std::string> verdict;
  do {
    verdict = app_->ReadLine(15s);
  } while (verdict && verdict->find("pending=0") == std::string::npos);
  ASSERT_TRUE(verdict) << desk_->Log();
  EXPECT_EQ(*verdict, "keys held=0 failed=0 none=4 pending=0");
  ChooseForeignWindow(kLines[0]);
  OtherKeyClient holder(desk_->display());
  EXPECT_EQ(holder.Grab(0xff56 /* Next */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1), 0);
  // Everything since the verdict handled: a box would have been mapped by now.
  ASSERT_TRUE(desk_->SyncWith(main_, 10s));
  EXPECT_EQ(desk_->WaitForWindowTitled("トワリ: キー Ctrl+Alt+PgDown は使えません", 0s), 0u);
}

}  // namespace
}  // namespace towari
