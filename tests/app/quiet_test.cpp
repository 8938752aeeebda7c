// quiet_test.cpp: what the real program leaves alone unasked, on a private
// desktop: a wrapped line's title holds the line and no padding, the global
// keys stay off until ticked, the file dialog writes no file, the settings
// box's key fields take any chord and refuse without losing a key, and an
// idle program comes to rest.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

using testdesk::Window;
using namespace std::chrono_literals;

constexpr xcb_keysym_t kNext = 0xff56, kPrior = 0xff55;
constexpr std::uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr int kBadAccess = 10;

// Context switches of every thread of `pid` and of its child processes
// (the guardian): each is a wake-up.
long long WakeUps(pid_t pid) {
  long long total = 0;
  std::vector<pid_t> processes = {pid};
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; children >> child;) processes.push_back(child);
  for (pid_t p : processes) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(p) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
          total += std::atoll(line.substr(line.find(':') + 1).c_str());
      }
    }
  }
  return total;
}

const std::vector<std::string> kLines = {"first", "second", "third", "fourth"};

class QuietAppTest : public ProgramAndAForeignWindow {
 protected:
  static void SetUpTestSuite() { StartDesktop(false); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    MakeDir("towari-quiet");
    std::filesystem::create_directories(dir_ / "config");
    text_ = Write("text.txt", kLines);
    StartForeign();
  }

  std::string Settings() {
    std::ifstream in(Config() / "towari.conf");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Every file under the settings folder, as paths below it.
  std::vector<std::string> FilesWritten() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(ConfigHome())) {
      out.push_back(std::filesystem::relative(e.path(), ConfigHome()).string());
    }
    return out;
  }

  // The settings box from the context menu, once it has the keyboard; the
  // first of its controls has the focus.
  Window OpenSettingsBox() {
    Click(main_, 300, 44, 3);
    const bool menu = desk_->WaitUntil([&] {
      std::istringstream in(Run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(app_->pid())}));
      int n = 0;
      for (unsigned long w; in >> w;) ++n;
      return n >= 2;
    }, 10s);
    if (!menu) return 0;
    Key("Up");  // the last item: the settings
    Key("Return");
    const Window w = desk_->WaitForWindowTitled("読み方とキーの設定 - トワリ", 15s);
    if (w == 0) return 0;
    Run({"xdotool", "windowactivate", "--sync", std::to_string(w)});
    return desk_->WaitUntil([&] { return Active(w); }, 10s) ? w : 0;
  }
  // From the first control (続きから読む) to the key field of 前の行.
  // 続きから読む, the width, 青空文庫の注記を表示しない, the keys' box, 次の行.
  void ToPreviousLineField() {
    for (int i = 0; i < 5; ++i) Key("Tab");
  }
  // The box closed as its title bar's ✕ does; a key field that had the
  // keyboard lets it go before the box is off the screen.
  void CloseBox(Window box) {
    Run({"wmctrl", "-i", "-c", std::to_string(box)});
    ASSERT_TRUE(desk_->WaitUntil([&] { return !Mapped(box); }, 10s));
  }

  std::string text_;
};

const char kKeysOn[] = "[General]\nformat=1\n\n[keys]\nenabled=true\n";

// A paragraph wrapped into lines: each shows as itself, without the spaces
// that would fill the line buffer (a window manager draws such a title with
// an ellipsis, as if the line went on).
TEST_F(QuietAppTest, AWrappedLineIsTheTitleWithoutPadding) {
  std::string paragraph;
  for (int i = 1; i <= 40; ++i) paragraph += "w" + std::to_string(1000 + i) + " ";
  StartProgram({Write("wrapped.txt", {paragraph, "end"})});
  ChooseForeignWindow([](const std::string& t) { return t.starts_with("w1001 "); });
  const std::string title = *ForeignTitle();
  EXPECT_LE(title.size(), 112u) << "[" << title << "]";
  EXPECT_EQ(title.find("  "), std::string::npos) << "[" << title << "]";
  EXPECT_TRUE(paragraph.starts_with(title)) << "[" << title << "]";
  // What a reader of the window's title sees is exactly that.
  EXPECT_EQ(desk_->ReadProperty(foreign_window_, "_NET_WM_NAME").bytes, title);
}

struct KeysAtStart {
  const char* name;
  const char* settings;  // nullptr: no settings file
  bool held;
};
void PrintTo(const KeysAtStart& c, std::ostream* os) { *os << c.name; }

class GlobalKeysAtStartTest : public QuietAppTest, public testing::WithParamInterface<KeysAtStart> {};

TEST_P(GlobalKeysAtStartTest, TakenOnlyWhenTicked) {
  if (GetParam().settings) WriteSettings(GetParam().settings);
  StartProgram({text_});
  ASSERT_TRUE(WaitMainTitle("1/5"));
  OtherKeyClient probe(desk_->display());
  EXPECT_EQ(probe.Try(kNext, kCtrlAlt), GetParam().held ? kBadAccess : 0);
  EXPECT_EQ(probe.Try(kPrior, kCtrlAlt), GetParam().held ? kBadAccess : 0);
  if (!GetParam().settings) {
    EXPECT_TRUE(FilesWritten().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GlobalKeysAtStartTest,
    testing::Values(KeysAtStart{"FirstStart", nullptr, false},
                    // As the last version wrote it, with the keys then on by default.
                    KeysAtStart{"TheyWereOn",
                                "[General]\nformat=1\n\n[keys]\nenabled=true\nhide_show=Ctrl+Alt+Shift+H\n"
                                "next_line=Ctrl+Alt+PgDown\npause_resume=Ctrl+Alt+Shift+P\n"
                                "previous_line=Ctrl+Alt+PgUp\n\n[reading]\nline_columns=60\nresume=false\n",
                                true},
                    KeysAtStart{"TheyWereOff", "[General]\nformat=1\n\n[keys]\nenabled=false\n", false},
                    KeysAtStart{"NobodyChose", "[General]\nformat=1\n\n[reading]\nline_columns=60\n", false}),
    [](const testing::TestParamInfo<KeysAtStart>& i) { return std::string(i.param.name); });

// 「参 照」 and a file chosen: Qt's dialog keeps no history in a file of its own.
// A user who typed into the position box and then reads on, auto-advance
// off: the box's text cursor blinks for a while, then stays lit, and the
// program and its guardian sleep until something happens.
TEST_F(QuietAppTest, AnIdleProgramWithTheKeyboardInABoxComesToRest) {
  StartProgram({text_});
  ASSERT_TRUE(desk_->WaitUntil([&] { return desk_->Title(main_).value_or("").starts_with("1/"); }, 10s));
  ChooseForeignWindow([](const std::string& t) { return t == "first"; });
  ClickControl("Text4");
  Key("End");
  ASSERT_TRUE(WaitForeignTitle("first"));
  // Quiet for three blinks of a cursor in a row, within a little more than
  // the blinking's while.
  constexpr auto kQuiet = 1500ms;
  long long seen = WakeUps(app_->pid());
  auto since = std::chrono::steady_clock::now();
  const bool rested = desk_->WaitUntil([&] {
    const long long now = WakeUps(app_->pid());
    if (now != seen) {
      seen = now;
      since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - since >= kQuiet;
  }, 25s);
  EXPECT_TRUE(rested) << "still waking after 25 s";
  // Still at rest, and still reading: a key in the box steps at once.
  Key("BackSpace");
  Type("2");
  EXPECT_TRUE(WaitForeignTitle("second"));
}

TEST_F(QuietAppTest, TheFileDialogWritesNoFile) {
  StartProgram();
  ClickControl("Command5");
  const Window dialog = desk_->WaitForWindow(
      [&](Window w) { return w != main_ && desk_->Title(w) != std::nullopt && Owned(w); }, 20s);
  ASSERT_NE(dialog, 0u) << "no file dialog";
  Run({"xdotool", "windowactivate", "--sync", std::to_string(dialog)});
  Type(text_);
  Key("Return");
  ASSERT_TRUE(WaitMainTitle("1/5")) << desk_->Title(main_).value_or("<none>");
  EXPECT_EQ(FilesWritten(), std::vector<std::string>{});
}

// A plain letter is refused beside the field, and the old key stays: it
// works once the box is closed.
TEST_F(QuietAppTest, APlainLetterInAKeyFieldKeepsTheOldKey) {
  WriteSettings(kKeysOn);
  StartProgram({"--line", "3", text_});
  ChooseForeignWindow([](const std::string& t) { return t == kLines[2]; });
  const Window box = OpenSettingsBox();
  ASSERT_NE(box, 0u);
  ToPreviousLineField();
  Type("a");
  Key("Tab");
  CloseBox(box);
  EXPECT_EQ(Settings().find("previous_line=\n"), std::string::npos) << Settings();  // not cleared
  FocusForeign();
  GlobalKey("ctrl+alt+Prior");
  EXPECT_TRUE(WaitForeignTitle(kLines[1])) << ForeignTitle().value_or("<none>");
}

// The chord of 次の行 typed into the field of 前の行 reaches the field (our
// own keys are let go while it has the keyboard): the box takes it and says
// it is the other action's; the reader does not step. Closed, the keys are
// ours again.
TEST_F(QuietAppTest, AChordAnotherActionHoldsReachesTheKeyField) {
  WriteSettings(kKeysOn);
  StartProgram({"--line", "2", text_});
  ChooseForeignWindow([](const std::string& t) { return t == kLines[1]; });
  const Window box = OpenSettingsBox();
  ASSERT_NE(box, 0u);
  ToPreviousLineField();
  OtherKeyClient probe(desk_->display());
  ASSERT_TRUE(desk_->WaitUntil([&] { return probe.Try(kNext, kCtrlAlt) == 0; }, 10s))
      << "the keys are still held while a key field has the keyboard";
  Key("ctrl+alt+Next");
  EXPECT_TRUE(desk_->WaitUntil(
      [&] { return Settings().find("previous_line=Ctrl+Alt+PgDown") != std::string::npos; }, 10s))
      << Settings();
  EXPECT_EQ(desk_->Title(main_), "2/5");
  EXPECT_EQ(ForeignTitle(), kLines[1]);
  CloseBox(box);
  EXPECT_EQ(probe.Try(kNext, kCtrlAlt), kBadAccess);
  FocusForeign();
  GlobalKey("ctrl+alt+Next");
  EXPECT_TRUE(WaitForeignTitle(kLines[2]));
}

}  // namespace
}  // namespace towari
