// failure_test.cpp: windows that are gone, handle 0, and a server that goes away.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace towari {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Collects what is written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(dup(2)) {
    std::fflush(stderr);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    Restore();
    std::fclose(file_);
  }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// Every operation on a window that is not there: nothing read, nothing done.
// `someone_elses` is the ledger of another window, given back to this one.
void ExpectNoWindow(X11WindowServices& x, WindowHandle w, const TitleLedger& someone_elses) {
  char buffer[255] = "x";
  EXPECT_EQ(x.GetWindowTextA(w, buffer, 255), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(x.IsWindowVisible(w), 0);
  TitleLedger ledger;
  EXPECT_EQ(x.WriteCarriedTitle(w, "何も起きない", ledger, nullptr),
            WindowServices::WriteResult::kGone);
  x.SetWindowTextA(w, "何も起きない");
  x.GiveBackTitle(w, someone_elses);
  x.SetWindowPos(w, kHwndTopmost, kSwpShowWindow);
  x.SetForegroundWindow(w);
}

class GoneWindowTest : public DesktopFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(GoneWindowTest, NoWindowReadsEmptyAndIgnoresWrites) {
  TitleClient client = Client({"--net-name", "going", "--next", "--net-name", "staying"});
  ASSERT_EQ(client.windows.size(), 2u);
  const Window staying = client.windows[1];
  const std::vector<Window> listed = EnumeratedAmong(client.windows);
  ASSERT_EQ(listed.size(), 2u);
  // A ledger of the window staying, which has its own title back.
  TitleLedger saved;
  ASSERT_EQ(x_->WriteCarriedTitle(staying, "行", saved, nullptr),
            WindowServices::WriteResult::kWritten);
  x_->GiveBackTitle(staying, saved);
  ASSERT_TRUE(
      desk_->WaitForPropertyEquals(staying, "_NET_WM_NAME", testdesk::Utf8Property("staying")));

  WindowHandle w = 0;
  const std::string kind = GetParam();
  if (kind == "destroyed") {
    ASSERT_TRUE(client.Ok("destroy 0"));
    w = client.windows[0];
  } else if (kind == "never_existed") {
    w = 0x1FFFFFF0;  // a resource ID no client owns
  }
  {
    StderrCapture capture;
    for (int i = 0; i < 100; ++i) ExpectNoWindow(*x_, w, saved);  // errors must not pile up
    EXPECT_EQ(capture.Text(), "");
  }
  EXPECT_TRUE(x_->connected());
  EXPECT_EQ(Text(staying), "staying");
  x_->SetWindowTextA(staying, "まだ使える");
  EXPECT_TRUE(
      desk_->WaitForPropertyEquals(staying, "_NET_WM_NAME", testdesk::Utf8Property("まだ使える")));
}

INSTANTIATE_TEST_SUITE_P(Handles, GoneWindowTest,
                         ::testing::Values("zero", "destroyed", "never_existed"),
                         [](const auto& info) { return std::string(info.param); });

class GoneDuringEnumerationTest : public DesktopFixture {};

TEST_F(GoneDuringEnumerationTest, LaterCallsOnItAreHarmless) {
  TitleClient client = Client({"--net-name", "victim", "--next", "--net-name", "survivor"});
  ASSERT_EQ(client.windows.size(), 2u);
  const Window victim = client.windows[0];
  const Window survivor = client.windows[1];  // newer, so visited first
  std::vector<Window> visited;
  StderrCapture capture;
  x_->EnumWindows([&](WindowHandle w) {
    if (w == survivor) {
      EXPECT_TRUE(client.Ok("destroy 0"));
      x_->SetWindowTextA(victim, "遅すぎた");
      TitleLedger ledger;
      EXPECT_NE(x_->WriteCarriedTitle(victim, "遅すぎた", ledger, nullptr),
                WindowServices::WriteResult::kWritten);
    }
    if (w == victim || w == survivor) visited.push_back(w);
    x_->SetWindowTextA(w, "行");  // the victim's write fails on the server
    return true;
  });
  EXPECT_EQ(capture.Text(), "");
  ASSERT_FALSE(visited.empty());
  EXPECT_EQ(visited.front(), survivor);
  EXPECT_EQ(Text(victim), "");
  EXPECT_EQ(Text(survivor), "行");
  EXPECT_EQ(EnumeratedAmong(client.windows), (std::vector<Window>{survivor}));
}

// Each test takes the server away, so each has a desktop of its own.
class ServerGoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    desk_ = Desktop::Start({}, &error);
    ASSERT_NE(desk_, nullptr) << error;
    x_ = std::make_unique<X11WindowServices>(desk_->display());
    client_ = desk_->StartTitleClient({"--net-name", "before"});
    ASSERT_TRUE(client_) << client_.error;
    ASSERT_EQ(client_.windows.size(), 1u);
    ASSERT_EQ(x_->WriteCarriedTitle(client_.windows[0], "行", ledger_, nullptr),
              WindowServices::WriteResult::kWritten);
  }

  // Every call returns at once without effect; returns how long they took.
  milliseconds CallEverything() {
    const auto start = steady_clock::now();
    int callbacks = 0;
    x_->EnumWindows([&](WindowHandle) { return ++callbacks > 0; });
    EXPECT_EQ(callbacks, 0);
    ExpectNoWindow(*x_, client_.windows[0], ledger_);
    EXPECT_FALSE(x_->connected());
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  }

  std::unique_ptr<Desktop> desk_;
  std::unique_ptr<X11WindowServices> x_;
  TitleClient client_;
  TitleLedger ledger_;
};

TEST_F(ServerGoneTest, KilledServer) {
  desk_->server().Stop();
  StderrCapture capture;
  // No waiting once the connection is broken: far below one reply timeout.
  EXPECT_LT(CallEverything().count(), 1000);
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(ServerGoneTest, StoppedServer) {
  desk_->server().Signal(SIGSTOP);
  StderrCapture capture;
  const auto start = steady_clock::now();
  x_->EnumWindows([](WindowHandle) { return true; });
  const auto first = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  // The first call gives up after one reply timeout; the rest do not wait.
  EXPECT_LT(first.count(), 4000);
  EXPECT_LT(CallEverything().count(), 1000);
  EXPECT_EQ(capture.Text(), "");
  desk_->server().Signal(SIGCONT);
}

}  // namespace
}  // namespace towari
