// findable_test.cpp: the window can always be found again, and the program
// says so when it cannot do what was asked: iconified by the window manager
// or another program, in the tray and back, on a desktop without a tray, at
// a remembered place that no longer fits the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "control_centre.h"
#include "layout.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using testdesk::RawProperty;
using testdesk::Window;
using namespace std::chrono_literals;

constexpr std::uint32_t kNormalState = 1, kIconicState = 3;
const std::string kNoTray = "通知領域（タスクトレイ）が見つからないため、ウィンドウを隠せません。";

class FindableTest : public ProgramOnADesktop {
 protected:
  static void SetUpTestSuite() { StartDesktop(true); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    MakeDir("towari-findable");
    std::filesystem::create_directories(dir_ / "config");
  }

  // The program, no file given, with the test's settings folder.
  testdesk::Process* Start(const std::vector<std::string>& extra_env = {}) { return StartAnother({}, extra_env); }
  void StartProgram(const std::vector<std::string>& extra_env = {}) {
    app_ = Start(extra_env);
    ASSERT_NE(app_, nullptr);
    main_ = desk_->WaitForWindowOfPid(app_->pid(), 20s);
    ASSERT_NE(main_, 0u) << desk_->Log();
    ASSERT_TRUE(desk_->WaitUntil([&] { return WmState(main_) == kNormalState && Viewable(main_); }, 10s));
  }

  void Minimise() { Run({"xdotool", "windowminimize", std::to_string(main_)}); }

  std::uint32_t WmState(Window w) {
    const RawProperty p = desk_->ReadProperty(w, "WM_STATE");
    if (p.bytes.size() < 4) return 0;
    std::uint32_t state;
    std::memcpy(&state, p.bytes.data(), 4);
    return state;
  }
  bool Viewable(Window w) {
    const auto v = VisibleWindowsOfProgram();
    return std::find(v.begin(), v.end(), w) != v.end();
  }
  Window ActiveWindow() {
    const RawProperty a = desk_->ReadProperty(desk_->root(), "_NET_ACTIVE_WINDOW");
    if (a.bytes.size() != 4) return 0;
    Window w;
    std::memcpy(&w, a.bytes.data(), 4);
    return w;
  }
  // In view again: mapped, a normal window, and the active one.
  bool WaitBackInView() {
    return desk_->WaitUntil(
        [&] { return WmState(main_) == kNormalState && Viewable(main_) && ActiveWindow() == main_; },
        10s);
  }
  // The tray icon: the program's one visible window while the main window is away.
  Window WaitForTrayIcon() {
    Window icon = 0;
    desk_->WaitUntil([&] {
      const auto v = VisibleWindowsOfProgram();
      icon = v.size() == 1 && v[0] != main_ ? v[0] : 0;
      return icon != 0;
    }, 10s);
    return icon;
  }
  // A menu of ours is up: a window beside the main window and the tray
  // icon that is not a tooltip.
  bool MenuShown(Window icon = 0) {
    for (Window w : VisibleWindowsOfProgram()) {
      if (w == main_ || w == icon) continue;
      const auto types = desk_->AtomList(w, "_NET_WM_WINDOW_TYPE");
      if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_TOOLTIP") == types.end()) return true;
    }
    return false;
  }
  // A right click on the icon; true once its menu is up.
  bool OpenTrayMenu(Window icon) {
    Click(icon, 5, 5, 3);
    return desk_->WaitUntil([&] { return MenuShown(icon); }, 10s);
  }
  Window WaitForOwnWindowTitled(const std::string& title) {
    return desk_->WaitForWindow([&](Window w) { return w != main_ && desk_->Title(w) == title; }, 10s);
  }
  // An override-redirect window of ours (a tooltip) with this name, mapped.
  bool WaitForNotice(const std::string& text) {
    return desk_->WaitUntil([&] {
      for (Window w : VisibleWindowsOfProgram()) {
        if (w != main_ && desk_->Title(w) == text) return true;
      }
      return false;
    }, 10s);
  }
};

// However the window went iconic, with no taskbar button to bring it back:
// the tray holds it, a later start brings it back, and so does the hide key
// pressed twice.
TEST_F(FindableTest, AnIconifiedWindowIsInTheTrayAndComesBackByALaterStart) {
  StartProgram();
  Minimise();
  ASSERT_TRUE(desk_->WaitUntil([&] { return WmState(main_) == kIconicState; }, 10s));
  EXPECT_NE(WaitForTrayIcon(), 0u) << "iconic, and no tray icon to find it by";

  testdesk::Process* again = Start();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(desk_->WaitUntil([&] { return !again->running(); }, 15s)) << "the later start stays";
  EXPECT_TRUE(WaitBackInView()) << "WM_STATE " << WmState(main_);
}

TEST_F(FindableTest, AnIconifiedWindowComesBackFromTheTrayMenu) {
  StartProgram();
  Minimise();
  ASSERT_TRUE(desk_->WaitUntil([&] { return WmState(main_) == kIconicState; }, 10s));
  const Window icon = WaitForTrayIcon();
  ASSERT_NE(icon, 0u);
  ASSERT_TRUE(OpenTrayMenu(icon));
  Key("Down");  // 「設定」
  Key("Return");
  EXPECT_TRUE(WaitBackInView()) << "WM_STATE " << WmState(main_);
}

TEST_F(FindableTest, TheHideKeyTwiceBringsBackAnIconifiedWindow) {
  WriteSettings("[General]\nformat=1\n\n[keys]\nenabled=true\n");  // off until ticked
  StartProgram();
  Minimise();
  ASSERT_TRUE(desk_->WaitUntil([&] { return WmState(main_) == kIconicState; }, 10s));
  Run({"xdotool", "key", "ctrl+alt+shift+h"});
  ASSERT_TRUE(desk_->WaitUntil([&] { return WmState(main_) != kIconicState; }, 10s));
  Run({"xdotool", "key", "ctrl+alt+shift+h"});
  EXPECT_TRUE(WaitBackInView()) << "WM_STATE " << WmState(main_);
}

// After 「設定」 the icon stays, and it still works: its menu opens and
// 「終了」 ends the program from there.
TEST_F(FindableTest, TheTrayIconKeepsItsMenuOnceTheWindowIsBack) {
  StartProgram();
  ClickControl("Command8");
  ASSERT_TRUE(desk_->WaitUntil([&] { return !Viewable(main_); }, 10s));
  const Window icon = WaitForTrayIcon();
  ASSERT_NE(icon, 0u);
  ASSERT_TRUE(OpenTrayMenu(icon));
  Key("Down");  // 「設定」
  Key("Return");
  ASSERT_TRUE(WaitBackInView());
  // The first right click after the menu was closed from the keyboard does
  // not reach the icon (the toolkit's popup handling: so it is with the
  // window hidden too); the user's next one opens the menu. Before, none did.
  bool opened = false;
  for (int i = 0; i < 5 && !opened; ++i) {
    Click(icon, 5, 5, 3);
    opened = desk_->WaitUntil([&] { return MenuShown(icon); }, 2s);
  }
  ASSERT_TRUE(opened) << "a right click on the icon opens no menu";
  Key("Up");  // 「終了」
  Key("Return");
  EXPECT_TRUE(desk_->WaitUntil([&] { return !app_->running(); }, 15s));
}

// The box the context menu's 「読み方とキーの設定...」 opens is named after it,
// not after the tray menu's 「設定」, which shows the main window.
TEST_F(FindableTest, TheSettingsBoxIsNamedAfterItsMenuItem) {
  StartProgram();
  Click(main_, 300, 44, 3);  // Label1, where no control lies over it
  ASSERT_TRUE(desk_->WaitUntil([&] { return MenuShown(); }, 10s));
  Key("Up");  // the last item, 「読み方とキーの設定...」
  Key("Return");
  EXPECT_NE(WaitForOwnWindowTitled("読み方とキーの設定 - トワリ"), 0u);
}

// A place kept by an earlier run on a larger screen, or at another scale:
// the whole window comes up on the screen, frame included.
class FindablePlaceTest : public FindableTest,
                          public testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(FindablePlaceTest, ARememberedPlaceKeepsTheWholeWindowOnTheScreen) {
  const auto& [place, scale] = GetParam();
  WriteSettings("format=1\n\n[reading]\nresume=true\n\n[window]\n" + place + "\n");
  StartProgram({"QT_SCALE_FACTOR=" + scale});
  const auto root = desk_->GetGeometry(desk_->root());
  ASSERT_TRUE(root);
  const RawProperty extents = desk_->ReadProperty(main_, "_NET_FRAME_EXTENTS");
  ASSERT_EQ(extents.bytes.size(), 16u);
  std::uint32_t e[4];  // left, right, top, bottom
  std::memcpy(e, extents.bytes.data(), 16);
  const auto g = desk_->GetGeometry(main_);
  ASSERT_TRUE(g);
  EXPECT_GE(g->x - static_cast<int>(e[0]), 0);
  EXPECT_GE(g->y - static_cast<int>(e[2]), 0);
  EXPECT_LE(g->x + static_cast<int>(g->width + e[1]), static_cast<int>(root->width));
  EXPECT_LE(g->y + static_cast<int>(g->height + e[3]), static_cast<int>(root->height))
      << "at " << g->x << "," << g->y << " " << g->width << "x" << g->height;
}

INSTANTIATE_TEST_SUITE_P(
    Places, FindablePlaceTest,
    testing::Values(std::pair<std::string, std::string>{"x=1100\ny=700", "1"},
                    std::pair<std::string, std::string>{"x=1100\ny=700", "2"},
                    std::pair<std::string, std::string>{"x=500\ny=300", "2"},
                    std::pair<std::string, std::string>{"x=1260\ny=10", "1"}),
    [](const testing::TestParamInfo<std::pair<std::string, std::string>>& i) {
      std::string name = i.param.first + "_at_" + i.param.second + "x";
      for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// A desktop with no notification area: 「-」 says why the window stays, and
// a window iconified there comes back at once.
class FindableWithoutTrayTest : public FindableTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(false); }
};

TEST_F(FindableWithoutTrayTest, TheTrayButtonSaysWhyTheWindowStays) {
  StartProgram();
  ClickControl("Command8");
  EXPECT_TRUE(WaitForNotice(kNoTray));
  EXPECT_TRUE(Viewable(main_));
}

TEST_F(FindableWithoutTrayTest, AnIconifiedWindowComesBackAndSaysWhy) {
  StartProgram();
  Minimise();
  EXPECT_TRUE(WaitForNotice(kNoTray));
  EXPECT_TRUE(WaitBackInView()) << "WM_STATE " << WmState(main_);
}

}  // namespace
}  // namespace towari
