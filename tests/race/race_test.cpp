// race_test.cpp: other programs retitle their windows while the reader steps
// at its fastest, whenever they like; however the reader ends, every window
// must end with its program's newest own title, property by property, byte
// for byte.
//
// The reader is a process of its own (towari_race_reader: the core, the X11
// window services and the guardian as the program runs them). Its target is
// a window of our title client, retitled in the ways toolkits do it, or a
// real xterm retitled by OSC 2 escapes from its shell. Nothing waits for the
// reader before a retitle: the client only paces itself.
//
// TOWARI_RACE_ROUNDS sets the rounds per case (default 12; 24 cases);
// TOWARI_RACE_READER runs another build of the reader against the same test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "towari/testdesk.h"

namespace towari {
namespace {

using namespace std::chrono_literals;
using testdesk::Desktop;
using testdesk::Hex;
using testdesk::RawProperty;
using testdesk::StringProperty;
using testdesk::Utf8Property;

// How the target's program changes its title.
enum class Retitle { kBoth, kGap, kNetOnly, kWmOnly, kDelete, kXterm };
// How the reader ends: its unload (SIGTERM, as the close box) or kill -9.
enum class Ending { kUnload, kKill };
// Whether the program's last retitle comes while the reader steps or just
// after it was told to end.
enum class Last { kWhileStepping, kAfterTheEnd };

const char* Name(Retitle r) {
  switch (r) {
    case Retitle::kBoth: return "both at once";
    case Retitle::kGap: return "both, a gap between";
    case Retitle::kNetOnly: return "_NET_WM_NAME only";
    case Retitle::kWmOnly: return "WM_NAME only";
    case Retitle::kDelete: return "deleted";
    case Retitle::kXterm: return "xterm OSC 2";
  }
  return "?";
}

// The reader's pause between steps: auto-advance at its fastest (1 ms).
const std::string kPauseUs = "1000";

int Rounds() {
  const char* v = std::getenv("TOWARI_RACE_ROUNDS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 12;
}

std::string ReaderPath() {
  const char* v = std::getenv("TOWARI_RACE_READER");
  return v && *v ? v : TOWARI_RACE_READER;
}

// Gone, or a zombie nobody has reaped yet.
bool ProcessGone(pid_t pid) {
  if (pid <= 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto paren = line.rfind(')');
  return paren == std::string::npos || line.substr(paren + 2, 1) == "Z";
}

std::string Show(const RawProperty& p) {
  if (!p.exists) return "(absent)";
  return p.type + "/" + std::to_string(p.format) + " \"" + p.bytes + "\"";
}

// Long values are told by their type and length, not printed.
testing::AssertionResult Same(const RawProperty& got, const RawProperty& want) {
  if (got == want) return testing::AssertionSuccess();
  auto brief = [](const RawProperty& p) {
    return p.exists ? p.type + "/" + std::to_string(p.format) + ", " + std::to_string(p.bytes.size()) +
                          " bytes beginning \"" + p.bytes.substr(0, 40) + "\""
                    : std::string("(absent)");
  };
  return testing::AssertionFailure() << brief(got) << " where " << brief(want) << " was due";
}

class RaceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    desk_ = Desktop::Start({}, &error).release();
    ASSERT_NE(desk_, nullptr) << error;
    client_ = new testdesk::TitleClient(desk_->StartTitleClient({"--net-name", "Racer helper"}));
    ASSERT_TRUE(*client_) << client_->error;
  }
  static void TearDownTestSuite() {
    delete client_;
    client_ = nullptr;
    delete desk_;
    desk_ = nullptr;
  }

  // One round; an empty string when every property ended as it should.
  std::string Round(int round, Retitle how, Ending ending, Last last, std::mt19937& rng);

  static Desktop* desk_;
  static testdesk::TitleClient* client_;
};
Desktop* RaceTest::desk_ = nullptr;
testdesk::TitleClient* RaceTest::client_ = nullptr;

// An xterm whose shell retitles it on a signal from the test, and says so.
struct Xterm {
  testdesk::Process* process = nullptr;
  testdesk::Window window = 0;
  std::string go, done;  // FIFOs
};

std::string RaceTest::Round(int round, Retitle how, Ending ending, Last last, std::mt19937& rng) {
  const std::string start = "Racer R" + std::to_string(round) + " start";
  const int retitles = std::uniform_int_distribution<int>(3, 8)(rng);
  auto own = [&](int i) { return "Racer R" + std::to_string(round) + " own-" + std::to_string(i); };
  RawProperty want_net, want_wm;

  Xterm xterm;
  std::size_t index = 0;
  testdesk::Window window = 0;
  if (how == Retitle::kXterm) {
    char dir[] = "/tmp/towari-race-XXXXXX";
    if (!mkdtemp(dir)) return "no temporary folder";
    xterm.go = std::string(dir) + "/go";
    xterm.done = std::string(dir) + "/done";
    mkfifo(xterm.go.c_str(), 0600);
    mkfifo(xterm.done.c_str(), 0600);
    std::string script = "read x < " + xterm.go + "; i=1; while [ $i -le " +
                         std::to_string(retitles) + " ]; do printf '\\033]2;Racer R" +
                         std::to_string(round) + " own-%d\\007' $i; i=$((i+1)); done; echo done > " +
                         xterm.done + "; exec sleep 600";
    xterm.process = desk_->Spawn({"xterm", "-T", start, "-geometry", "40x4+" +
                                  std::to_string(30 + round % 400) + "+200", "-e", "sh", "-c", script});
    if (!xterm.process) return "xterm did not start";
    window = desk_->WaitForWindowTitled(start, 10s);
    if (!window) return "xterm window not seen";
    want_net = Utf8Property(own(retitles));
    want_wm = StringProperty(own(retitles));
  } else {
    auto w = client_->Create({"--net-name", start, "--wm-name", start, "--geometry",
                              "160x60+" + std::to_string(30 + round % 400) + "+300"});
    if (!w) return "client window not created";
    window = *w;
    index = client_->windows.size() - 1;
    want_net = Utf8Property(start);
    want_wm = StringProperty(start);
  }

  auto retitle = [&](int i) {
    const std::string t = own(i);
    const bool final = i == retitles;
    switch (how) {
      case Retitle::kBoth:
        client_->Ok("title " + std::to_string(index) + " " + t);
        want_net = Utf8Property(t);
        want_wm = StringProperty(t);
        break;
      case Retitle::kGap:
        client_->Ok("prop " + std::to_string(index) + " _NET_WM_NAME UTF8_STRING 8 " + Hex(t));
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(500, 5000)(rng)));
        client_->Ok("prop " + std::to_string(index) + " WM_NAME STRING 8 " + Hex(t));
        want_net = Utf8Property(t);
        want_wm = StringProperty(t);
        break;
      case Retitle::kNetOnly:
        client_->Ok("prop " + std::to_string(index) + " _NET_WM_NAME UTF8_STRING 8 " + Hex(t));
        want_net = Utf8Property(t);
        break;
      case Retitle::kWmOnly:
        client_->Ok("prop " + std::to_string(index) + " WM_NAME STRING 8 " + Hex(t));
        want_wm = StringProperty(t);
        break;
      case Retitle::kDelete:
        if (final) {
          client_->Ok("delete " + std::to_string(index) + " _NET_WM_NAME");
          client_->Ok("delete " + std::to_string(index) + " WM_NAME");
          want_net = want_wm = RawProperty{};
        } else {
          client_->Ok("title " + std::to_string(index) + " " + t);
          want_net = Utf8Property(t);
          want_wm = StringProperty(t);
        }
        break;
      case Retitle::kXterm:
        break;
    }
  };

  testdesk::Process* reader = desk_->Spawn({ReaderPath(), start, kPauseUs});
  if (!reader) return "reader did not start";
  const auto ready = reader->ReadLine(10s);
  if (!ready || ready->rfind("ready ", 0) != 0) return "reader not ready: " + desk_->Log();
  const pid_t guardian = std::atoi(ready->c_str() + 6);

  // The program's retitles, at its own pace, while the reader steps.
  auto some_steps = [&] {
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(rng)));
  };
  const int before_end = last == Last::kWhileStepping ? retitles : retitles - 1;
  if (how == Retitle::kXterm) {
    some_steps();
    if (last == Last::kWhileStepping) {
      std::ofstream(xterm.go) << "go\n";
      std::string line;
      std::ifstream(xterm.done) >> line;
    }
  } else {
    for (int i = 1; i <= before_end; ++i) {
      some_steps();
      retitle(i);
    }
  }
  some_steps();
  reader->Signal(ending == Ending::kUnload ? SIGTERM : SIGKILL);
  if (last == Last::kAfterTheEnd) {
    if (how == Retitle::kXterm) {
      std::ofstream(xterm.go) << "go\n";
      std::string line;
      std::ifstream(xterm.done) >> line;
    } else {
      retitle(retitles);
    }
  }
  reader->Stop();
  if (!desk_->WaitUntil([&] { return ProcessGone(guardian); }, 10s)) return "guardian still running";
  // The xterm may still be taking in its last escape, and it writes its two
  // properties one after the other: wait for both, a bounded while; a title
  // that never comes is the fault we look for.
  if (how == Retitle::kXterm) {
    desk_->WaitUntil([&] {
      return desk_->ReadProperty(window, "WM_NAME") == want_wm &&
             desk_->ReadProperty(window, "_NET_WM_NAME") == want_net;
    }, 2s);
  }
  std::string fault;
  const RawProperty net = desk_->ReadProperty(window, "_NET_WM_NAME");
  const RawProperty wm = desk_->ReadProperty(window, "WM_NAME");
  if (net != want_net) fault += " _NET_WM_NAME " + Show(net) + " where " + Show(want_net) + " was due;";
  if (wm != want_wm) fault += " WM_NAME " + Show(wm) + " where " + Show(want_wm) + " was due;";

  if (how == Retitle::kXterm) {
    xterm.process->Stop();
    unlink(xterm.go.c_str());
    unlink(xterm.done.c_str());
    rmdir(xterm.go.substr(0, xterm.go.rfind('/')).c_str());
  } else {
    client_->Ok("destroy " + std::to_string(index));
  }
  return fault;
}

TEST_F(RaceTest, EveryWindowEndsWithItsProgramsNewestTitle) {
  std::mt19937 rng(932);
  const int rounds = Rounds();
  int runs = 0, failures = 0, round = 0;
  std::map<std::string, int> by_case;
  for (Retitle how : {Retitle::kBoth, Retitle::kGap, Retitle::kNetOnly, Retitle::kWmOnly,
                      Retitle::kDelete, Retitle::kXterm}) {
    for (Ending ending : {Ending::kUnload, Ending::kKill}) {
      for (Last last : {Last::kWhileStepping, Last::kAfterTheEnd}) {
        const std::string label = std::string(Name(how)) +
                                  (ending == Ending::kUnload ? ", SIGTERM" : ", kill -9") +
                                  (last == Last::kWhileStepping ? ", last retitle while stepping"
                                                                : ", last retitle after the end");
        for (int r = 0; r < rounds; ++r) {
          const std::string fault = Round(++round, how, ending, last, rng);
          ++runs;
          if (!fault.empty()) {
            ++failures;
            ++by_case[label];
            ADD_FAILURE() << label << ", round " << round << ":" << fault;
          }
        }
      }
    }
  }
  std::cout << "race: " << runs << " runs, " << failures << " ended with a wrong title\n";
  for (const auto& [label, n] : by_case) std::cout << "  " << label << ": " << n << "\n";
}

// A title of 100 KiB in both properties comes back whole, whichever way the
// reader ends.
TEST_F(RaceTest, AHundredKiBTitleComesBackWhole) {
  std::string big;
  for (int i = 0; big.size() < 100 * 1024; ++i) big += "Racer long title " + std::to_string(i) + " ";
  for (const char* ending : {"SIGTERM", "kill -9"}) {
    const std::string title = std::string(ending) + " " + big;
    const auto w = client_->Create({"--net-name", title, "--wm-name", title});
    ASSERT_TRUE(w);
    testdesk::Process* reader = desk_->Spawn({ReaderPath(), title, kPauseUs});
    ASSERT_NE(reader, nullptr);
    const auto ready = reader->ReadLine(10s);
    ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0) << desk_->Log();
    const pid_t guardian = std::atoi(ready->c_str() + 6);
    EXPECT_TRUE(desk_->WaitForProperty(*w, "_NET_WM_NAME", [](const RawProperty& p) {
      return p.bytes.starts_with("行");
    }));
    reader->Signal(std::string(ending) == "SIGTERM" ? SIGTERM : SIGKILL);
    reader->Stop();
    EXPECT_TRUE(desk_->WaitUntil([&] { return ProcessGone(guardian); }, 10s));
    EXPECT_TRUE(Same(desk_->ReadProperty(*w, "_NET_WM_NAME"), Utf8Property(title))) << ending;
    EXPECT_TRUE(Same(desk_->ReadProperty(*w, "WM_NAME"), StringProperty(title))) << ending;
    client_->Ok("destroy " + std::to_string(client_->windows.size() - 1));
  }
}

// Two windows whose titles begin alike, as two terminals' do: the higher one
// takes the line at the first step and keeps it while the reader steps at
// its fastest; the other one's title is never written.
TEST_F(RaceTest, OfTwoWindowsThatBeginAlikeOnlyTheCarrierIsWritten) {
  const auto lower = client_->Create({"--net-name", "Racer user@host: /tmp"});
  const auto upper = client_->Create({"--net-name", "Racer user@host: ~"});
  ASSERT_TRUE(lower && upper);
  // Our own connection counts every change of the lower window's properties.
  xcb_connection_t* c = xcb_connect(desk_->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, *lower, XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  testdesk::Process* reader = desk_->Spawn({ReaderPath(), "Racer user@host: /tmp", kPauseUs});
  ASSERT_NE(reader, nullptr);
  const auto ready = reader->ReadLine(10s);
  ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0) << desk_->Log();
  // Many steps: wait for the upper window to show a few different lines.
  std::set<std::string> seen;
  EXPECT_TRUE(desk_->WaitUntil([&] {
    const RawProperty p = desk_->ReadProperty(*upper, "_NET_WM_NAME");
    if (p.bytes.starts_with("行")) seen.insert(p.bytes);
    return seen.size() >= 20;
  }, 10s));
  reader->Signal(SIGTERM);
  reader->Stop();
  EXPECT_EQ(desk_->ReadProperty(*upper, "_NET_WM_NAME"), Utf8Property("Racer user@host: ~"));

  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  int changes = 0;
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    changes += (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
    free(e);
  }
  xcb_disconnect(c);
  EXPECT_EQ(changes, 0) << "the lower window's properties were changed";
  EXPECT_EQ(desk_->ReadProperty(*lower, "_NET_WM_NAME"), Utf8Property("Racer user@host: /tmp"));
  client_->Ok("destroy " + std::to_string(client_->windows.size() - 1));
  client_->Ok("destroy " + std::to_string(client_->windows.size() - 2));
}

}  // namespace
}  // namespace towari
