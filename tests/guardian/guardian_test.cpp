// guardian_test.cpp: the guardian's protocol and its pipe.
#include "towari/guardian.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "towari/fake_window_services.h"

namespace towari {
namespace {

// Forwards to a desktop the test keeps, as a connection of the guardian's own.
struct Forward final : WindowServices {
  FakeWindowServices& d;
  explicit Forward(FakeWindowServices& desk) : d(desk) {}
  void EnumWindows(const EnumProc& p) override { d.EnumWindows(p); }
  int GetWindowTextA(WindowHandle w, char* b, int c) override { return d.GetWindowTextA(w, b, c); }
  void SetWindowTextA(WindowHandle w, std::string_view t) override { d.SetWindowTextA(w, t); }
  int IsWindowVisible(WindowHandle w) override { return d.IsWindowVisible(w); }
  void SetWindowPos(WindowHandle w, int a, unsigned f) override { d.SetWindowPos(w, a, f); }
  void SetForegroundWindow(WindowHandle w) override { d.SetForegroundWindow(w); }
  WriteResult WriteCarriedTitle(WindowHandle w, std::string_view t, TitleLedger& l,
                                const BeforeWrite& b) override {
    return d.WriteCarriedTitle(w, t, l, b);
  }
  void GiveBackTitle(WindowHandle w, const TitleLedger& l) override { d.GiveBackTitle(w, l); }
};

// Runs the guardian's side on a pipe in this process, driven through the
// program's side of the protocol.
class GuardianProtocol : public testing::Test {
 protected:
  FakeWindowServices desk;
  int restored = -1;

  template <typename Script>
  void Run(Script script) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread reader([&] {
      restored = RunGuardian(fds[0], [&] { return std::make_unique<Forward>(desk); });
    });
    Writer w{fds[1]};
    script(w);
    close(fds[1]);
    reader.join();
    close(fds[0]);
  }

  // The program's messages, written as the real client writes them, for the
  // one title property of the in-memory desktop.
  struct Writer {
    int fd;
    void Own(WindowHandle h, const std::optional<std::string>& title) {
      Put("O " + std::to_string(h) + " " + Hex("title") + " " + Word(title));
    }
    void Wrote(WindowHandle h, const std::string& l) {
      Put("W " + std::to_string(h) + " " + Hex("title") + " " + Word(l));
    }
    void Released(WindowHandle h) { Put("R " + std::to_string(h)); }
    void Clean() { Put("Q"); }
    static std::string Word(const std::optional<std::string>& v) {
      return v ? Hex("") + ",8," + Hex(*v) : "-";
    }
    static std::string Hex(const std::string& s) {
      std::string o = "x";
      char b[3];
      for (unsigned char c : s) snprintf(b, sizeof b, "%02x", c), o += b;
      return o;
    }
    void Put(const std::string& m) {
      std::string line = m + "\n";
      ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
  };
};

TEST_F(GuardianProtocol, RestoresOnlyWindowsStillShowingALine) {
  WindowHandle crashed = desk.Add("Editor");
  WindowHandle retitled = desk.Add("Terminal");
  WindowHandle released = desk.Add("Browser");
  WindowHandle no_title = desk.Add(std::nullopt);
  Run([&](Writer& w) {
    for (WindowHandle h : {crashed, retitled, released, no_title}) {
      w.Own(h, desk.TitleOf(h));
      w.Wrote(h, "line one");
      desk.SetWindowTextA(h, "line one");
      w.Wrote(h, "line two\x01\xff");  // any byte goes through
    }
    desk.Retitle(retitled, "Terminal: ~/src");  // its program retitled it
    desk.SetWindowTextA(released, "Browser");
    w.Released(released);
    desk.SetWindowTextA(released, "line two");  // not ours any more
    // `crashed` died before its second write reached the server.
  });
  EXPECT_EQ(desk.TitleOf(crashed), "Editor");
  EXPECT_EQ(desk.TitleOf(retitled), "Terminal: ~/src");
  EXPECT_EQ(desk.TitleOf(released), "line two");
  EXPECT_EQ(desk.TitleOf(no_title), std::nullopt);  // had none, has none again
}

TEST_F(GuardianProtocol, TheProgramsNewestOwnTitleIsTheOneGivenBack) {
  WindowHandle h = desk.Add("Editor");
  Run([&](Writer& w) {
    w.Own(h, "Editor");
    w.Wrote(h, "line one");
    desk.SetWindowTextA(h, "line one");
    w.Own(h, "Editor - notes.txt");  // learnt just before the next write
    w.Wrote(h, "line two");
    desk.SetWindowTextA(h, "line two");
  });
  EXPECT_EQ(desk.TitleOf(h), "Editor - notes.txt");
}

TEST_F(GuardianProtocol, CleanExitLeavesEverythingAlone) {
  WindowHandle h = desk.Add("Editor");
  Run([&](Writer& w) {
    w.Own(h, "Editor");
    w.Wrote(h, "line");
    desk.SetWindowTextA(h, "line");
    w.Clean();
  });
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(desk.TitleOf(h), "line");
}

TEST_F(GuardianProtocol, GarbageIsIgnored) {
  WindowHandle h = desk.Add("Editor");
  Run([&](Writer& w) {
    w.Put("O");
    w.Put("O 12 nothex xx");
    w.Put("W notanumber x41 -");
    w.Put("W 12 x41 x,99,x");
    w.Put(std::string(100000, 'z'));
    w.Own(h, "Editor");
    w.Wrote(h, "line");
    desk.SetWindowTextA(h, "line");
  });
  EXPECT_EQ(desk.TitleOf(h), "Editor");
}

}  // namespace
}  // namespace towari

namespace towari {
namespace {

// The program may hold the X server while it writes to the guardian: one
// that has stopped reading costs a bounded wait, then it is let go.
TEST(GuardianPipe, AGuardianThatStopsReadingDoesNotHoldTheProgram) {
  auto guardian = Guardian::Start([] { return std::unique_ptr<WindowServices>(); });
  ASSERT_NE(guardian, nullptr);
  ASSERT_EQ(kill(guardian->pid(), SIGSTOP), 0);
  TitleLedger ledger;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {  // far more than a pipe holds
    PropertyLedger& p = Entry(ledger, "title");
    RecordWrite(p, TitleProperty{true, "", 8, std::string(200, 'a' + i % 26) + std::to_string(i)});
    guardian->Carrying(42, ledger);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(2));
  kill(guardian->pid(), SIGCONT);
  kill(guardian->pid(), SIGKILL);
}

}  // namespace
}  // namespace towari
