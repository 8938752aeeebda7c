// keeping_app_test.cpp: what the program keeps and what it starts, in the
// real program on a private desktop: a start that takes up the last run
// again, settings files it cannot or must not write, and a large file
// loading while the window goes on answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app_fixture.h"
#include "control_centre.h"
#include "layout.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using testdesk::Window;
using namespace std::chrono_literals;

const std::vector<std::string> kLines = {"Chapter one: the cat", "吾輩は猫である。", "名前はまだ無い。",
                                         "the end"};
const std::string kCount = "/5";

class KeepingAppTest : public ProgramOnADesktop {
 protected:
  static void SetUpTestSuite() { StartDesktop(true); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    MakeDir("towari-keeping");
    std::filesystem::create_directories(Config());
    novel_ = Write("novel.txt", kLines);
  }

  void WriteConfig(const std::string& text) { std::ofstream(Config() / "towari.conf", std::ios::binary) << text; }
  std::string ReadConfig() {
    std::ifstream in(Config() / "towari.conf", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The program, or `wrapper` around it, with the test's settings folder.
  void StartProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_env = {},
                    const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> argv = wrapper;
    argv.push_back(TOWARI_BINARY);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"LANG=C.UTF-8", "XDG_CONFIG_HOME=" + (dir_ / "config").string()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    app_ = desk_->Spawn(argv, env);
    ASSERT_NE(app_, nullptr);
    main_ = desk_->WaitForWindow([&](Window w) {
      const auto types = desk_->AtomList(w, "_NET_WM_WINDOW_TYPE");
      return Owned(w) && !types.empty() && types[0] == "_NET_WM_WINDOW_TYPE_UTILITY";
    }, 20s);
    ASSERT_NE(main_, 0u) << desk_->Log();
  }
  // Ours: a window of the program, or of the program a wrapper started.
  bool Owned(Window w) {
    auto pid = desk_->ReadProperty(w, "_NET_WM_PID");
    if (!pid.exists || pid.bytes.size() != 4) return false;
    const auto p = static_cast<pid_t>(*reinterpret_cast<const std::uint32_t*>(pid.bytes.data()));
    for (pid_t q = p; q > 1;) {
      if (q == app_->pid()) return true;
      std::ifstream stat("/proc/" + std::to_string(q) + "/stat");
      std::string pid_text, comm, state;
      pid_t parent = 0;
      if (!(stat >> pid_text >> comm >> state >> parent)) return false;
      q = parent;
    }
    return false;
  }
  bool HasState(const char* state) {
    auto atoms = desk_->AtomList(main_, "_NET_WM_STATE");
    return std::find(atoms.begin(), atoms.end(), state) != atoms.end();
  }
  void Shot(const std::string& name) { Run({"import", "-window", "root", "/work/shots/safe/" + name + ".png"}); }

  std::string novel_;
};

// ---- a start that takes up the last run again ----

class ResumeAppTest : public KeepingAppTest, public testing::WithParamInterface<const char*> {};

TEST_P(ResumeAppTest, StartsNoAutoAdvanceAndKeepsAlwaysOnTop) {
  const std::string interval = GetParam();
  WriteConfig("[General]\nformat=1\n[reading]\nresume=true\n[window]\ninterval=" + interval +
              "\non_top=true\n");
  StartProgram({novel_}, {"TOWARI_TRACE_TIMER=1"});
  ASSERT_TRUE(WaitMainTitle("1" + kCount));
  EXPECT_TRUE(desk_->WaitUntil([&] { return HasState("_NET_WM_STATE_ABOVE"); }, 10s))
      << "always on top was lost";
  // 自動スクロール ticked and unticked: the one arming between them is the
  // click's. Another before it would be a timer the start armed unasked.
  ClickControl("Check2");
  ClickControl("Check2");
  std::vector<std::string> armed;
  bool stopped_after_click = false;
  while (auto line = app_->ReadLine(10s)) {
    if (line->rfind("timer ", 0) != 0) continue;
    if (*line != "timer 0") {
      armed.push_back(*line);
    } else if (!armed.empty()) {
      stopped_after_click = true;
      break;
    }
  }
  ASSERT_TRUE(stopped_after_click);
  const std::string want = "timer " + std::to_string(std::stoi(interval) * 1000);
  EXPECT_EQ(armed, std::vector<std::string>{want});
  EXPECT_EQ(desk_->Title(main_), "1" + kCount);
  Close();
  ASSERT_TRUE(WaitForExit());
  const std::string conf = ReadConfig();
  EXPECT_NE(conf.find("on_top=true"), std::string::npos) << conf;
  EXPECT_NE(conf.find("interval=" + interval), std::string::npos) << conf;
}

INSTANTIATE_TEST_SUITE_P(SavedIntervals, ResumeAppTest, testing::Values("3", "5"),
                         [](const auto& info) { return std::string("Interval") + info.param; });

// ---- settings it cannot or must not write ----

const std::string kResumeOn = "[General]\nformat=1\n[reading]\nresume=true\n";

// A folder where the lock goes: the first save used to wait for it for ever,
// and the close box then did nothing.
TEST_F(KeepingAppTest, ALockFolderIsSaidOnceAndTheWindowStillCloses) {
  WriteConfig(kResumeOn);
  std::filesystem::create_directory(Config() / "towari.conf.lock");
  StartProgram({novel_});
  ASSERT_TRUE(WaitMainTitle("1" + kCount));
  ClickControl("Text4");
  Key("ctrl+a");
  Type("3");
  ASSERT_TRUE(WaitMainTitle("3" + kCount));
  // The progress is saved a little later, and cannot be.
  const Window box = desk_->WaitForWindowTitled("トワリ: 設定を保存できません", 15s);
  EXPECT_NE(box, 0u);
  Shot("save-failed");
  // The window answers.
  ClickControl("Text4");
  Key("ctrl+a");
  Type("2");
  EXPECT_TRUE(WaitMainTitle("2" + kCount));
  Close();
  EXPECT_TRUE(WaitForExit());
  EXPECT_EQ(ReadConfig(), kResumeOn);
}

// The settings folder on a file system of its own, in a mount namespace of
// the program's: read-only, or full.
class UnwritableFolderAppTest : public KeepingAppTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnwritableFolderAppTest, TheChangeIsSaidOnceAndKeptInUse) {
  const std::string mode = GetParam();
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs \"$1\" && printf '%s' \"$2\" > \"$1/towari.conf\" || exit 9\n"
      "if [ \"$3\" = ReadOnly ]; then mount -o remount,ro \"$1\" || exit 9\n"
      "else dd if=/dev/zero of=\"$1/filler\" bs=1024 2>/dev/null; fi\n"
      "shift 3; exec \"$@\"";
  StartProgram({novel_}, {},
               {"unshare", "-rm", "sh", "-c", script, "sh", Config().string(), kResumeOn, mode});
  // A start through a new namespace and a mount, under the sanitizers and a
  // loaded machine, can take longer than a plain one.
  ASSERT_TRUE(WaitMainTitle("1" + kCount, 30s)) << desk_->Title(main_).value_or("<none>") << desk_->Log();
  ClickControl("Text4");
  Key("ctrl+a");
  Type("3");
  ASSERT_TRUE(WaitMainTitle("3" + kCount));
  EXPECT_NE(desk_->WaitForWindowTitled("トワリ: 設定を保存できません", 15s), 0u);
  ClickControl("Text4");
  Key("ctrl+a");
  Type("2");
  EXPECT_TRUE(WaitMainTitle("2" + kCount));
  Close();
  EXPECT_TRUE(WaitForExit());
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableFolderAppTest, testing::Values("ReadOnly", "Full"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace towari
