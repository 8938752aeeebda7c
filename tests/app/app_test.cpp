// app_test.cpp: the program as a user meets it: a real X server, openbox, a
// tray host and other programs' windows, driven with xdotool and checked from
// outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "control_centre.h"
#include "layout.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using shell::Px;
using testdesk::RawProperty;
using testdesk::Window;
using namespace std::chrono_literals;

const std::vector<std::string> kLines = {"吾輩は猫である。", "名前はまだ無い。",
                                         "どこで生れたかとんと見当がつかぬ。", "何でも薄暗い所で",
                                         "ニャーニャー泣いていた事だけは記憶している。"};

class AppTest : public ProgramAndAForeignWindow {
 protected:
  static void SetUpTestSuite() { StartDesktop(true); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    MakeDir("towari-app");
    novel_ = Write("novel.txt", kLines);
    StartForeign("300x200+600+400");
    own_title_ = own_net_;
    StartProgram();
  }

  // The program with the user's own settings, and its guardian.
  void StartProgram(const std::vector<std::string>& arguments = {},
                    const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> argv = {TOWARI_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"LANG=C.UTF-8"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    app_ = desk_->Spawn(argv, env);
    ASSERT_NE(app_, nullptr);
    main_ = desk_->WaitForWindowOfPid(app_->pid(), 20s);
    ASSERT_NE(main_, 0u) << desk_->Log();
    guardian_ = GuardianOf(app_->pid());
    ASSERT_NE(guardian_, 0) << "no guardian";
  }

  // The program's guardian: its child running the same binary.
  static pid_t GuardianOf(pid_t program) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
      if (ec || exe != std::filesystem::path(TOWARI_BINARY)) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string pid, comm, state, ppid;
      stat >> pid >> comm >> state >> ppid;
      if (std::stoi(ppid) == program) return std::stoi(pid);
    }
    return 0;
  }
  static bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string p, comm, state;
    return stat >> p >> comm >> state && state != "Z";
  }
  // Nothing of the program is left: its guardian ends with it.
  bool WaitForNoGuardian() { return desk_->WaitUntil([&] { return !Alive(guardian_); }, 10s); }

  // Presses "-"; the tray icon's window once the main window has gone.
  Window EnterTrayMode() {
    ClickControl("Command8");
    if (!desk_->WaitUntil([&] { return !Mapped(main_); }, 10s)) return 0;
    Window icon = 0;
    desk_->WaitUntil([&] {
      auto windows = VisibleWindowsOfProgram();
      icon = windows.empty() ? 0 : windows.front();
      return icon != 0;
    }, 10s);
    return icon;
  }
  // A right click on the icon, until its menu is up beside it.
  bool OpenTrayMenu(Window icon) {
    Click(icon, 5, 5, 3);
    return desk_->WaitUntil([&] { return VisibleWindowsOfProgram().size() == 2; }, 10s);
  }

  // "設定" from the tray's menu: the window is back.
  bool ShowFromTheTray(Window icon) {
    if (!OpenTrayMenu(icon)) return false;
    Key("Down");  // the first item, "設定"
    Key("Return");
    return desk_->WaitUntil([&] { return Mapped(main_); }, 10s);
  }
  bool HasState(const char* state) {
    auto atoms = desk_->AtomList(main_, "_NET_WM_STATE");
    return std::find(atoms.begin(), atoms.end(), state) != atoms.end();
  }

  void LoadThroughTheDialog() {
    ClickControl("Command5");
    Window dialog = desk_->WaitForWindow(
        [&](Window w) { return w != main_ && desk_->Title(w) != std::nullopt && Owned(w); }, 20s);
    ASSERT_NE(dialog, 0u) << "no file dialog";
    // The file name box has the focus; a full path opens the file.
    Run({"xdotool", "windowactivate", "--sync", std::to_string(dialog)});
    Type(novel_);
    Key("Return");
    ASSERT_TRUE(WaitMainTitle("1/6")) << desk_->Title(main_).value_or("<none>");
  }

  std::string novel_;
  RawProperty own_title_;  // the foreign window's _NET_WM_NAME before the program
  pid_t guardian_ = 0;
};

TEST_F(AppTest, TheRoadOfATypicalUse) {
  EXPECT_EQ(desk_->Title(main_).value_or(""), "");  // no caption before the first step
  auto states = desk_->AtomList(main_, "_NET_WM_STATE");  // a tool window: no taskbar button
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
  auto types = desk_->AtomList(main_, "_NET_WM_WINDOW_TYPE");
  EXPECT_EQ(types.at(0), "_NET_WM_WINDOW_TYPE_UTILITY");
  LoadThroughTheDialog();
  ChooseForeignWindow(kLines[0]);
  EXPECT_EQ(desk_->Title(main_), "1/6");

  // The number box.
  ClickControl("Text4");
  Key("ctrl+a");
  Type("4");
  EXPECT_TRUE(WaitForeignTitle(kLines[3]));
  EXPECT_TRUE(WaitMainTitle("4/6"));

  // The scroll bar's lower arrow: from its own value 1, not from the box.
  auto [sx, sy] = Centre("VScroll1");
  Click(main_, sx, sy + Px(375) / 2 - 3);
  EXPECT_TRUE(WaitMainTitle("2/6"));
  EXPECT_TRUE(WaitForeignTitle(kLines[1]));

  // The timer, at a fifth of a second.
  ClickControl("Check2");
  ClickControl("Text5");
  Key("ctrl+a");
  Type("0.2");
  EXPECT_TRUE(WaitForeignTitle(kLines[4], 15s));
  ClickControl("Check2");

  // The end: the window gets exactly its own title back.
  ClickControl("Command7");  // About opens…
  Window about = desk_->WaitForWindowTitled("トワリ", 10s);
  ASSERT_NE(about, 0u);
  Key("Escape");  // …and closes
  EXPECT_TRUE(desk_->WaitUntil([&] { return !Mapped(about); }, 10s));
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "_NET_WM_NAME"), own_title_);
  EXPECT_TRUE(WaitForNoGuardian());
}

// Auto-advance at its fastest steps faster than the screen shows frames; the
// program's own caption may skip steps on the way, but once the steps stop it
// shows the last one: the line the target was given.
TEST_F(AppTest, AfterABurstOfStepsTheCaptionShowsTheLastStep) {
  const std::string counted = (dir_ / "counted.txt").string();
  constexpr int kCounted = 20000;
  {
    std::ofstream out(counted, std::ios::binary);
    for (int i = 1; i <= kCounted; ++i) out << "Counted line " << i << "\r\n";
  }
  const std::string count = "/" + std::to_string(kCounted + 1);
  app_->Stop();
  StartProgram({counted}, {"TOWARI_TRACE_TIMER=1"});
  ASSERT_TRUE(WaitMainTitle("1" + count)) << desk_->Title(main_).value_or("<none>");
  ClickControl("Command6");
  auto [x, y] = Centre("List1");
  Click(main_, x, y + Px(1680) / 2 - 6);
  Type("Foreign");
  ASSERT_TRUE(WaitForeignTitle("Counted line 1"));
  const std::string head = "Counted line ";
  auto line = [&] {
    const std::string t = ForeignTitle().value_or("");
    return t.starts_with(head) ? std::atoi(t.c_str() + head.size()) : 0;
  };

  ClickControl("Check2");
  ClickControl("Text5");
  Key("ctrl+a");
  Type("0.001");
  ASSERT_TRUE(desk_->WaitUntil([&] { return line() >= 300; }, 20s)) << ForeignTitle().value_or("<none>");
  // What the timer was armed with so far is told, and put aside: the next
  // arming is the click's.
  ASSERT_TRUE(desk_->SyncWith(main_, 10s));
  while (app_->ReadLine(0ms)) {
  }
  ClickControl("Check2");  // off
  std::optional<std::string> traced;
  while ((traced = app_->ReadLine(10s)) && !traced->starts_with("timer ")) {
  }
  EXPECT_EQ(traced, "timer 0");
  EXPECT_TRUE(desk_->WaitUntil([&] { return desk_->Title(main_) == std::to_string(line()) + count; }, 10s))
      << desk_->Title(main_).value_or("<none>") << " after " << ForeignTitle().value_or("<none>");
  // The timer is off, and with all that came before handled, the line and
  // the caption have stopped there.
  const int last = line();
  ASSERT_TRUE(desk_->SyncWith(main_, 10s));
  EXPECT_EQ(line(), last) << ForeignTitle().value_or("<none>");
  EXPECT_EQ(desk_->Title(main_), std::to_string(last) + count);
}

// A test can wait for the program to have handled what it was sent: the
// keys typed before a sync show in the caption as soon as it is answered,
// and an idle program answers too.
TEST_F(AppTest, ASyncIsAnsweredOnceTheKeysBeforeItAreHandled) {
  EXPECT_TRUE(desk_->SyncWith(main_, 10s)) << "an idle program did not answer";
  ClickControl("Text4");
  for (const std::string typed : {"12", "345678", "9", "24680"}) {
    Key("ctrl+a");
    Type(typed);
    ASSERT_TRUE(desk_->SyncWith(main_, 10s));
    EXPECT_EQ(desk_->Title(main_), typed + "/1");
  }
  EXPECT_TRUE(desk_->SyncWith(main_, 10s));
}

TEST_F(AppTest, AlwaysOnTopKeepsTheGeometry) {
  const auto before = desk_->GetGeometry(main_);
  auto above = [&] {
    auto atoms = desk_->AtomList(main_, "_NET_WM_STATE");
    return std::find(atoms.begin(), atoms.end(), "_NET_WM_STATE_ABOVE") != atoms.end();
  };
  ClickControl("Check1");
  EXPECT_TRUE(desk_->WaitUntil(above, 10s));
  EXPECT_EQ(desk_->GetGeometry(main_), before);
  ClickControl("Check1");
  EXPECT_TRUE(desk_->WaitUntil([&] { return !above(); }, 10s));
  EXPECT_EQ(desk_->GetGeometry(main_), before);
}

TEST_F(AppTest, CompactViewAndRestore) {
  const auto before = desk_->GetGeometry(main_);
  ASSERT_TRUE(before);
  ClickControl("Command4");
  EXPECT_TRUE(desk_->WaitUntil([&] {
    auto g = desk_->GetGeometry(main_);
    return g && g->width < before->width && g->height < before->height;
  }, 10s));
  ClickControl("Command3");  // "設" is still in view
  EXPECT_TRUE(desk_->WaitUntil([&] {
    auto g = desk_->GetGeometry(main_);
    return g && g->width == before->width && g->height == before->height;
  }, 10s));
}

TEST_F(AppTest, TrayModeAndEndFromItsMenu) {
  LoadThroughTheDialog();
  ChooseForeignWindow(kLines[0]);
  const Window icon = EnterTrayMode();
  ASSERT_NE(icon, 0u);

  // Left and double clicks do nothing; a right click opens the menu.
  Click(icon, 5, 5, 1);
  Run({"xdotool", "mousemove", "--window", std::to_string(icon), "5", "5", "click", "--repeat",
       "2", "1"});
  ASSERT_TRUE(OpenTrayMenu(icon));
  EXPECT_FALSE(Mapped(main_));
  Key("Up");      // the last item, "終了"
  Key("Return");
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "_NET_WM_NAME"), own_title_);
}

TEST_F(AppTest, SettingsFromTheTrayShowsTheWindowAgain) {
  const Window icon = EnterTrayMode();
  ASSERT_NE(icon, 0u);
  ASSERT_TRUE(OpenTrayMenu(icon));
  Key("Down");  // the first item, "設定"
  Key("Return");
  EXPECT_TRUE(desk_->WaitUntil([&] { return Mapped(main_); }, 10s));
  // The icon stays until the program ends.
  auto windows = VisibleWindowsOfProgram();
  EXPECT_NE(std::find(windows.begin(), windows.end(), icon), windows.end());
}

// The round through the tray leaves the window as it was: on top exactly
// when its box is ticked, without a taskbar button, in its place and size.
class AppTrayRoundTripTest : public AppTest, public testing::WithParamInterface<bool> {};

TEST_P(AppTrayRoundTripTest, LeavesTheWindowAsItWas) {
  const bool on_top = GetParam();
  // Somewhere the user put it, not where it started.
  Run({"xdotool", "windowmove", "--sync", std::to_string(main_), "120", "90"});
  if (on_top) {
    ClickControl("Check1");
    ASSERT_TRUE(desk_->WaitUntil([&] { return HasState("_NET_WM_STATE_ABOVE"); }, 10s));
  }
  const auto before = desk_->GetGeometry(main_);
  ASSERT_TRUE(before);
  ASSERT_TRUE(HasState("_NET_WM_STATE_SKIP_TASKBAR"));
  const Window icon = EnterTrayMode();
  ASSERT_NE(icon, 0u);
  ASSERT_TRUE(ShowFromTheTray(icon));
  EXPECT_TRUE(desk_->WaitUntil([&] {
    return HasState("_NET_WM_STATE_SKIP_TASKBAR") && HasState("_NET_WM_STATE_ABOVE") == on_top;
  }, 10s)) << testing::PrintToString(desk_->AtomList(main_, "_NET_WM_STATE"));
  EXPECT_EQ(desk_->GetGeometry(main_), before);

  // The box still works both ways afterwards.
  ClickControl("Check1");
  EXPECT_TRUE(desk_->WaitUntil([&] { return HasState("_NET_WM_STATE_ABOVE") != on_top; }, 10s));
  EXPECT_EQ(desk_->GetGeometry(main_), before);
}

INSTANTIATE_TEST_SUITE_P(OnTop, AppTrayRoundTripTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Ticked" : "NotTicked");
                         });

// Qt takes "[*]" in a window title for the place of its modified mark.
TEST_F(AppTest, CaptionShowsThePositionTextAsTyped) {
  for (const std::string typed : {"a[*]b", "[*][*]", "[[*]]", "9[*]"}) {
    ClickControl("Text4");
    Key("ctrl+a");
    Type(typed);
    EXPECT_TRUE(WaitMainTitle(typed + "/1")) << typed << ": " << desk_->Title(main_).value_or("");
    EXPECT_EQ(desk_->ReadProperty(main_, "_NET_WM_NAME"), testdesk::Utf8Property(typed + "/1"));
  }
}

// Pressing on one row and letting go on another chooses the row let go on,
// as the rows passed over were chosen on the way.
TEST_F(AppTest, DraggingAcrossTheListChoosesTheLastRowReached) {
  app_->Stop();
  StartProgram({novel_});
  ASSERT_TRUE(WaitMainTitle("1/6"));
  ClickControl("Command6");
  // What the list now shows: the titled windows, topmost first.
  std::vector<Window> rows;
  const auto stacking = desk_->ClientListStacking();
  for (auto w = stacking.rbegin(); w != stacking.rend(); ++w) {
    if (!desk_->Title(*w).value_or("").empty()) rows.push_back(*w);
  }
  ASSERT_GE(rows.size(), 2u);
  ASSERT_EQ(rows.back(), foreign_window_) << "the other window is not the list's last row";
  // Press on the first row and move down in small steps, at a hand's pace:
  // each step is a move of its own, and the hand goes on until the last row
  // is chosen (or the list's foot is reached), then lets go there.
  auto [x, y] = Centre("List1");
  const int top = y - Px(1680) / 2 + 5, foot = y + Px(1680) / 2 - 6;
  // The pointer comes from "更　　　新", so the synced move is a real one.
  Run({"xdotool", "mousemove", "--sync", "--window", std::to_string(main_), std::to_string(x),
       std::to_string(top), "mousedown", "1"});
  for (int at = top + 2; at <= foot && ForeignTitle() != kLines[0]; at += 2) {
    Run({"xdotool", "mousemove", "--window", std::to_string(main_), std::to_string(x),
         std::to_string(at)});
  }
  Run({"xdotool", "mouseup", "1"});
  EXPECT_TRUE(WaitForeignTitle(kLines[0])) << ForeignTitle().value_or("<none>");
  // Each row passed over got its own title back when the next was chosen.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    EXPECT_NE(desk_->Title(rows[i]), kLines[0]) << "row " << i;
  }
  // Letting go chose nothing else: the next line goes to the same window.
  ClickControl("Text4");
  Key("ctrl+a");
  Type("2");
  EXPECT_TRUE(WaitForeignTitle(kLines[1])) << ForeignTitle().value_or("<none>");
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "_NET_WM_NAME"), own_title_);
}

// FILE and --display on the command line: the window comes up on the display
// named, with the file loaded, and reaches the other windows there.
TEST_F(AppTest, CommandLineNamesTheFileAndTheDisplay) {
  app_->Stop();
  StartProgram({"--display", desk_->display(), novel_}, {"DISPLAY="});
  EXPECT_TRUE(WaitMainTitle("1/6")) << desk_->Title(main_).value_or("<none>");
  ChooseForeignWindow(kLines[0]);
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "_NET_WM_NAME"), own_title_);
}

// A second start on the same display hands its file to the running program
// and ends at once; it never writes into any window, so no order of ending
// the two leaves a line anywhere.
TEST_F(AppTest, ASecondStartHandsItsFileToTheRunningProgram) {
  testdesk::Process* second = desk_->Spawn({TOWARI_BINARY, novel_}, {"LANG=C.UTF-8"});
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(desk_->WaitUntil([&] { return !second->running(); }, 15s)) << "the second start stays";
  EXPECT_TRUE(WaitMainTitle("1/6")) << desk_->Title(main_).value_or("<none>");
  ChooseForeignWindow(kLines[0]);
  // Once more while a line shows, without a file: it only brings the
  // running program forward.
  testdesk::Process* third = desk_->Spawn({TOWARI_BINARY}, {"LANG=C.UTF-8"});
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(desk_->WaitUntil([&] { return !third->running(); }, 15s)) << "the third start stays";
  EXPECT_EQ(ForeignTitle(), kLines[0]);
  EXPECT_TRUE(app_->running());
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "_NET_WM_NAME"), own_title_);
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "WM_NAME"),
            testdesk::StringProperty("Foreign notes window"));
}

// A real xterm whose shell retitles it (OSC 2) while the program steps at
// its fastest auto-advance; the program ends by its close box, and the xterm
// keeps its shell's newest title, both properties byte for byte. Several
// rounds, a program each.
TEST_F(AppTest, AnXtermRetitledWhileTheProgramStepsKeepsItsNewestTitle) {
  constexpr int kRounds = 4, kRetitles = 6;
  app_->Stop();
  for (int round = 1; round <= kRounds; ++round) {
    const std::string start = "Racing xterm " + std::to_string(round);
    const std::string go = (dir_ / ("go" + std::to_string(round))).string();
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    const std::string own = "Racing xterm " + std::to_string(round) + " own-";
    const std::string script = "read x < " + go + "; i=1; while [ $i -le " +
                               std::to_string(kRetitles) + " ]; do printf '\\033]2;" + own +
                               "%d\\007' $i; i=$((i+1)); done; exec sleep 600";
    testdesk::Process* xterm =
        desk_->Spawn({"xterm", "-T", start, "-geometry", "40x4+600+400", "-e", "sh", "-c", script});
    ASSERT_NE(xterm, nullptr);
    const Window w = desk_->WaitForWindowTitled(start, 10s);
    ASSERT_NE(w, 0u);

    StartProgram({novel_});
    ASSERT_TRUE(WaitMainTitle("1/6"));
    ClickControl("Command6");
    auto [x, y] = Centre("List1");
    Click(main_, x, y + Px(1680) / 2 - 6);
    Type("Racing");
    ASSERT_TRUE(desk_->WaitUntil([&] { return desk_->Title(w) == kLines[0]; }, 10s));
    ClickControl("Check2");
    ClickControl("Text5");
    Key("ctrl+a");
    Type("0.001");
    // The shell retitles the xterm whenever it gets to it; nothing waits for us.
    std::ofstream(go) << "go\n";
    const std::string last = own + std::to_string(kRetitles);
    Close();
    EXPECT_TRUE(WaitForExit());
    EXPECT_TRUE(desk_->WaitUntil([&] {
      return desk_->ReadProperty(w, "WM_NAME") == testdesk::StringProperty(last) &&
             desk_->ReadProperty(w, "_NET_WM_NAME") == testdesk::Utf8Property(last);
    }, 5s)) << "round " << round << ": " << desk_->Title(w).value_or("<none>");
    xterm->Stop();
  }
}

class AppSignalTest : public AppTest, public testing::WithParamInterface<int> {};

TEST_P(AppSignalTest, EndsThroughTheNormalUnload) {
  LoadThroughTheDialog();
  ChooseForeignWindow(kLines[0]);
  kill(app_->pid(), GetParam());  // the program only, as a desktop's session end would
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "_NET_WM_NAME"), own_title_);
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "WM_NAME"),
            testdesk::StringProperty("Foreign notes window"));
}

INSTANTIATE_TEST_SUITE_P(Signals, AppSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& i) {
                           return std::string(sigabbrev_np(i.param));
                         });

TEST_F(AppTest, TargetThatComesAndGoes) {
  LoadThroughTheDialog();
  ChooseForeignWindow(kLines[0]);
  // Its own program retitles it: the next step writes the line again, and
  // at the end it gets that newer title.
  ASSERT_TRUE(foreign_.Ok("title 0 Foreign notes window - page 2"));
  ClickControl("Text4");
  Key("ctrl+a");
  Type("2");
  EXPECT_TRUE(WaitForeignTitle(kLines[1]));
  // Another window with the same first seven characters appears on top:
  // the window carrying the line keeps it, and the twin's title is never
  // written.
  auto twin = foreign_.Create({"--net-name", "Foreign twin"});
  ASSERT_TRUE(twin);
  ClickControl("Text4");  // the new window took the focus
  Key("ctrl+a");
  Type("3");
  EXPECT_TRUE(WaitForeignTitle(kLines[2]));
  EXPECT_EQ(desk_->Title(*twin), "Foreign twin");
  // Its program retitles the carrier, which so no longer shows the line:
  // the twin, higher up, takes it, and the first keeps its program's title.
  ASSERT_TRUE(foreign_.Ok("title 0 Foreign notes window - page 3"));
  ClickControl("Text4");
  Key("ctrl+a");
  Type("4");
  EXPECT_TRUE(desk_->WaitUntil([&] { return desk_->Title(*twin) == kLines[3]; }, 10s));
  EXPECT_EQ(ForeignTitle(), "Foreign notes window - page 3");
  // The twin goes away while it carries the line: nothing breaks.
  ASSERT_TRUE(foreign_.Ok("destroy 1"));
  ClickControl("Text4");
  Key("ctrl+a");
  Type("5");
  EXPECT_TRUE(WaitMainTitle("5/6"));
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(ForeignTitle(), "Foreign notes window - page 3");
}

TEST_F(AppTest, LostServerEndsTheProgramWithoutAHang) {
  LoadThroughTheDialog();
  desk_->server().Signal(SIGKILL);
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(desk_->Log().find("X11 connection"), std::string::npos) << desk_->Log();
  // The server is gone for the suite's other tests: bring up a new one.
  app_ = nullptr;  // the desktop ends and frees its processes
  foreign_.process = nullptr;
  desk_.reset();
  StartDesktop(true);
}

TEST_F(AppTest, KillNineStillGivesTheTitleBack) {
  LoadThroughTheDialog();
  ChooseForeignWindow(kLines[0]);
  app_->Signal(SIGKILL);
  EXPECT_TRUE(WaitForExit());
  EXPECT_TRUE(desk_->WaitUntil(
      [&] { return desk_->ReadProperty(foreign_window_, "_NET_WM_NAME") == own_title_; }, 10s)) << desk_->Log();
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "WM_NAME"), testdesk::StringProperty("Foreign notes window"));
  EXPECT_TRUE(WaitForNoGuardian());  // the guardian, done, has gone too
}

TEST_F(AppTest, UnderWaylandItRunsOnXWaylandAndSaysWhatItCanReach) {
  app_->Stop();
  app_ = desk_->Spawn({TOWARI_BINARY},
                      {"LANG=C.UTF-8", "WAYLAND_DISPLAY=wayland-towari-test", "XDG_SESSION_TYPE=wayland"});
  ASSERT_NE(app_, nullptr);
  main_ = desk_->WaitForWindowOfPid(app_->pid(), 20s);
  ASSERT_NE(main_, 0u) << desk_->Log();
  EXPECT_TRUE(WaitMainTitle("Wayland では X11 のプログラムのウィンドウだけを選べます"));
  LoadThroughTheDialog();  // the first step replaces the note
  ChooseForeignWindow(kLines[0]);
}

// A desktop with no notification area.
class AppWithoutTrayTest : public AppTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(false); }
};

TEST_F(AppWithoutTrayTest, TrayModeKeepsTheWindowShown) {
  ClickControl("Command8");
  // Anything the program does after the click shows the click was handled.
  ClickControl("Text4");
  Key("ctrl+a");
  Type("3");
  ASSERT_TRUE(WaitMainTitle("3/1"));
  EXPECT_TRUE(Mapped(main_));
  EXPECT_EQ(VisibleWindowsOfProgram(), std::vector<Window>{main_});
}

TEST_F(AppTest, RealXtermIsATarget) {
  testdesk::Process* xterm =
      desk_->Spawn({"xterm", "-T", "xterm target window", "-geometry", "60x10+50+500"});
  ASSERT_NE(xterm, nullptr);
  Window xt = desk_->WaitForWindowTitled("xterm target window", 20s);
  ASSERT_NE(xt, 0u);
  const RawProperty wm_name = desk_->ReadProperty(xt, "WM_NAME");
  ASSERT_FALSE(desk_->ReadProperty(xt, "_NET_WM_NAME").exists);
  LoadThroughTheDialog();
  ClickControl("Command6");
  auto [x, y] = Centre("List1");
  Click(main_, x, y + Px(1680) / 2 - 6);
  Type("xterm t");
  EXPECT_TRUE(desk_->WaitUntil([&] { return desk_->Title(xt) == kLines[0]; }, 10s));
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(desk_->ReadProperty(xt, "WM_NAME"), wm_name);
  EXPECT_FALSE(desk_->ReadProperty(xt, "_NET_WM_NAME").exists);
  xterm->Stop();
}

// The program run to its end with exactly this environment and no display.
struct Ended {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

Ended RunToTheEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                  std::chrono::milliseconds timeout = 20s) {
  Ended ended;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return ended;
  if (pipe2(err, O_CLOEXEC) != 0) return ended;
  std::vector<std::string> argv = {TOWARI_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv_c, env_c;
  for (auto& a : argv) argv_c.push_back(a.data());
  argv_c.push_back(nullptr);
  std::vector<std::string> env_copy = env;
  for (auto& e : env_copy) env_c.push_back(e.data());
  env_c.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc == 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ended.out, &ended.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          fds[i].fd = -1;
          --open_pipes;
        }
      }
    }
    if (open_pipes > 0) kill(pid, SIGKILL);  // it did not end in time
    int status = 0;
    waitpid(pid, &status, 0);
    ended.status = open_pipes > 0 ? -1
                   : WIFEXITED(status) ? WEXITSTATUS(status)
                                       : 128 + WTERMSIG(status);
  }
  close(out[0]);
  close(err[0]);
  return ended;
}

// This process's environment without anything that names a display.
std::vector<std::string> EnvironmentWithoutADisplay(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    bool dropped = false;
    for (std::string_view key : {"DISPLAY=", "WAYLAND_DISPLAY=", "WAYLAND_SOCKET=",
                                 "XDG_SESSION_TYPE=", "QT_QPA_PLATFORM="}) {
      dropped = dropped || entry.starts_with(key);
    }
    if (!dropped) env.emplace_back(entry);
  }
  env.push_back("LANG=C.UTF-8");
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

struct NoDisplayCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> env;  // added to an environment with no display
  int status;
  std::vector<std::string> out_has, err_has;  // what stdout and stderr contain; empty: nothing
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class AppWithoutDisplayTest : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(AppWithoutDisplayTest, AnswersInOneClearLine) {
  const NoDisplayCase& c = GetParam();
  const Ended ended = RunToTheEnd(c.arguments, EnvironmentWithoutADisplay(c.env));
  EXPECT_EQ(ended.status, c.status) << ended.err;
  for (const auto& want : c.out_has) {
    EXPECT_NE(ended.out.find(want), std::string::npos) << ended.out;
  }
  for (const auto& want : c.err_has) {
    EXPECT_NE(ended.err.find(want), std::string::npos) << ended.err;
  }
  if (c.out_has.empty()) {
    EXPECT_EQ(ended.out, "");
  }
  if (c.err_has.empty()) {
    EXPECT_EQ(ended.err, "");
  } else {
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    EXPECT_TRUE(ended.err.ends_with("\n")) << ended.err;
  }
}

const std::vector<std::string> kNoDisplaySays = {"X ディスプレイ", "cannot open", "DISPLAY=:0",
                                                 "--display"};

INSTANTIATE_TEST_SUITE_P(
    Cases, AppWithoutDisplayTest,
    testing::Values(
        NoDisplayCase{"NoDisplaySet", {}, {}, 1, {}, kNoDisplaySays},
        NoDisplayCase{"EmptyDisplay", {}, {"DISPLAY="}, 1, {}, kNoDisplaySays},
        NoDisplayCase{"NoSuchDisplay", {}, {"DISPLAY=:59999"}, 1, {}, {":59999", "--display"}},
        NoDisplayCase{"DisplayThatRefuses", {}, {"DISPLAY=127.0.0.1:59"}, 1, {},
                      {"127.0.0.1:59", "--display"}},
        NoDisplayCase{"NoSuchDisplayByOption", {"--display", ":59999"}, {}, 1, {},
                      {":59999", "--display"}},
        NoDisplayCase{"WithAFile", {"/tmp/novel.txt"}, {}, 1, {}, kNoDisplaySays},
        NoDisplayCase{"Help", {"--help"}, {}, 0, {"Usage: towari [options] [FILE]", "--display"},
                      {}},
        NoDisplayCase{"Version", {"--version"}, {}, 0, {"towari 1."}, {}},
        NoDisplayCase{"UnknownOption", {"--bogus"}, {}, 1, {}, {"bogus", "--help"}},
        NoDisplayCase{"HelpNamesTheLine", {"--help"}, {}, 0, {"--line <N>"}, {}},
        NoDisplayCase{"LineThatIsNoNumber", {"--line", "x", "/tmp/novel.txt"}, {}, 1, {},
                      {"--line", "--help"}}),
    [](const testing::TestParamInfo<NoDisplayCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace towari
