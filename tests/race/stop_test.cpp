// stop_test.cpp: Ctrl+Z while the program steps at auto-advance's fastest.
// Wherever the stop falls, the desktop goes on: another client gets its
// answers from the server while the program is stopped, and the program
// steps again once continued.
//
// The real program (its toolkit runs threads of its own, any of which may
// be the one a stop signal is delivered to), driven with xdotool as a user
// does; TOWARI_PROGRAM runs another build of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "control_centre.h"
#include "layout.h"
#include "round_trip.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using namespace std::chrono_literals;
using shell::Px;
using testdesk::Desktop;
using testdesk::Window;

// Ctrl+Z this many times, each at whatever moment the test gets to it.
constexpr int kStops = 150;
// A server that is not held answers at once; one held by a stopped program
// does not answer until it runs again.
constexpr auto kAnswerBound = 1000ms;

std::string Program() {
  const char* v = std::getenv("TOWARI_PROGRAM");
  return v && *v ? v : TOWARI_BINARY;
}

// The state letter of /proc/PID/stat: 'T' when stopped.
char State(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  const auto paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

class StopTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    desk_ = Desktop::Start({}, &error);
    ASSERT_NE(desk_, nullptr) << error;
    dir_ = std::filesystem::temp_directory_path() / ("towari-stop-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "config");
  }
  void TearDown() override {
    desk_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Run(const std::vector<std::string>& argv) {
    testdesk::Process* p = desk_->Spawn(argv);
    if (!p) return;
    while (p->ReadLine(10s)) {
    }
    desk_->WaitUntil([&] { return !p->running(); }, 10s);
  }
  void Click(int x, int y) {
    Run({"xdotool", "mousemove", "--window", std::to_string(main_), std::to_string(x + 1),
         std::to_string(y), "mousemove", "--sync", "--window", std::to_string(main_), std::to_string(x),
         std::to_string(y), "click", "1"});
  }
  void ClickControl(const char* name) {
    auto [x, y] = Centre(name);
    Click(x, y);
  }
  void Type(const std::string& text) { Run({"xdotool", "type", "--delay", "15", text}); }

  std::unique_ptr<Desktop> desk_;
  std::filesystem::path dir_;
  Window main_ = 0;
};

TEST_F(StopTest, CtrlZNeverLeavesTheServerHeld) {
  const std::string text = (dir_ / "counted.txt").string();
  {
    std::ofstream out(text, std::ios::binary);
    for (int i = 1; i <= 50000; ++i) out << "Counted line " << i << "\r\n";
  }
  auto foreign = desk_->StartTitleClient({"--net-name", "Stopped notes window", "--geometry", "300x200+700+450"});
  ASSERT_TRUE(foreign) << foreign.error;
  const Window target = foreign.windows.at(0);

  testdesk::Process* app =
      desk_->Spawn({Program(), text}, {"LANG=C.UTF-8", "XDG_CONFIG_HOME=" + (dir_ / "config").string()});
  ASSERT_NE(app, nullptr);
  main_ = desk_->WaitForWindowOfPid(app->pid(), 20s);
  ASSERT_NE(main_, 0u) << desk_->Log();
  ASSERT_TRUE(desk_->WaitUntil([&] { return desk_->Title(main_) == "1/50001"; }, 10s));
  // The target, chosen by typing the start of its entry; then auto-advance at 0.001 s.
  ClickControl("Command6");
  auto [x, y] = Centre("List1");
  Click(x, y + Px(1680) / 2 - 6);
  Type("Stopped");
  ASSERT_TRUE(desk_->WaitUntil([&] { return desk_->Title(target) == "Counted line 1"; }, 10s));
  ClickControl("Check2");
  ClickControl("Text5");
  Run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
  Type("0.001");
  std::string last;
  auto stepped = [&] {
    const std::string now = desk_->Title(target).value_or("");
    if (now == last) return false;
    last = now;
    return true;
  };
  ASSERT_TRUE(desk_->WaitUntil(stepped, 10s));

  testdesk::OtherClient other(desk_->display());
  ASSERT_TRUE(other.ok());
  int held = 0;
  for (int i = 0; i < kStops && !HasFailure(); ++i) {
    app->Signal(SIGTSTP);  // what the terminal sends for Ctrl+Z: the program's group
    ASSERT_TRUE(desk_->WaitUntil([&] { return State(app->pid()) == 'T'; }, 5s)) << "stop " << i;
    if (!other.RoundTrip(kAnswerBound)) {
      ++held;
      ADD_FAILURE() << "stop " << i << ": the server kept another client waiting while the program was stopped";
    }
    app->Signal(SIGCONT);
    ASSERT_TRUE(desk_->WaitUntil([&] { return State(app->pid()) != 'T'; }, 5s)) << "continue " << i;
    // It steps again before the next stop.
    ASSERT_TRUE(desk_->WaitUntil(stepped, 10s)) << "no step after continue " << i;
  }
  EXPECT_EQ(held, 0);
  app->Stop();
}

}  // namespace
}  // namespace towari
