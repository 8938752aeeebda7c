// guardian_test.cpp: the guardian on Windows: a reader program carrying a line
// in another program's window is ended as Task Manager or taskkill /F end it
// (TerminateProcess), and its guardian gives the title back.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "helper_process.h"

#include <windows.h>

namespace towari {
namespace {

using test::ChildProcess;
using test::TitleHelper;
using test::WatchedProcess;
using test::WideTitle;

// These two must stay equal to the lines towari_reader_client loads when it gets no --file, since
// the tests compare window titles with them.
constexpr const wchar_t* kFirstLine = L"一行目 吾輩は猫である。";
constexpr const wchar_t* kSecondLine = L"二行目 名前はまだ無い。";

std::string Utf8(const std::wstring& w) {
  // The first call has no buffer and only returns the byte count, the second fills a string of
  // that size. The length is passed in, so no terminating null is counted: L"端末" gives n = 6.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// The reader program and its guardian, which it starts.
class ReaderProgram {
 public:
  // `arguments` is appended as it stands, so it must begin with a space and be quoted by the
  // caller. The constructor blocks until the program has written its first line, ended or run into
  // the timeout.
  explicit ReaderProgram(const std::wstring& arguments = L"")
      : process_(test::Quote(test::BesideTests(L"towari_reader_client.exe")) + arguments) {
    const auto ready = process_.ReadLine();
    std::istringstream words(ready.value_or(""));
    std::string word;
    unsigned long pid = 0;
    // "ready 4321" opens process 4321, while "ready 0" or no line at all leaves guardian_ null.
    // The handle is taken now, while the guardian runs, so that its exit code can still be read
    // after it has ended.
    if (words >> word >> pid && word == "ready" && pid != 0)
      guardian_ = std::make_unique<WatchedProcess>(pid);
  }
  // Assert this before GuardianEnds(), which uses guardian_ without testing it for null.
  bool ready() const { return guardian_ && guardian_->ok(); }

  // The answer to a command: target, carrier, and whether the write took.
  struct Answer {
    WindowHandle target = 0, carrier = 0;
    // Kept as text because the program answers "-" when a command wrote nothing, beside "1" and
    // "0".
    std::string written;
  };
  // One line out, one line back, so answers stay in step with commands. "quit" has no answer and
  // goes through Quit() instead.
  std::optional<Answer> Command(const std::string& command) {
    if (!process_.WriteLine(command)) return std::nullopt;
    const auto line = process_.ReadLine();
    std::istringstream words(line.value_or(""));
    std::string ok;
    Answer a;
    // "ok 65870 65870 1" fills target, carrier and written. A timeout or an ended program leaves
    // the stream empty, so the first read fails and the result is nullopt.
    if (!(words >> ok >> a.target >> a.carrier >> a.written) || ok != "ok") return std::nullopt;
    return a;
  }
  // The title must equal a list entry exactly. The program answers "ok" even when no entry
  // matched, so a value here does not prove a click: check the carrier or the title as well.
  std::optional<Answer> Choose(const std::wstring& title) { return Command("choose " + Utf8(title)); }

  void Kill() { process_.Kill(); }
  std::optional<unsigned long> Quit() {
    process_.WriteLine("quit");
    return process_.Wait();
  }
  // The guardian's exit code: the number of windows it looked at.
  std::optional<unsigned long> GuardianEnds() { return guardian_->Wait(); }

 private:
  ChildProcess process_;
  // Only watches: deleting it closes a handle and does not end the guardian.
  std::unique_ptr<WatchedProcess> guardian_;
};

class Win32Guardian : public ::testing::Test {
 protected:
  // Started anew for each test, before the test body and so before the windows the body makes.
  // That works because "choose" refreshes the list first.
  ReaderProgram program;
};

TEST_F(Win32Guardian, AKilledProgramsLineIsTakenBackOutOfTheWindow) {
  const std::wstring own = L"日記 — メモ帳 \U0001F338";
  TitleHelper helper({{own}});
  ASSERT_TRUE(helper.ready());
  ASSERT_TRUE(program.ready());
  const auto chosen = program.Choose(own);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->carrier, helper.window(0));
  // After a second write, the title to give back is the one from before the first write, not the
  // one from before the last.
  ASSERT_TRUE(program.Command("line 2"));
  // Without this the check at the end could pass although no line was ever in the window.
  ASSERT_EQ(WideTitle(helper.window(0)), kSecondLine);

  program.Kill();
  // Wait for the guardian before reading the title: it works on after the program's death, and
  // only its exit makes the title final.
  EXPECT_EQ(program.GuardianEnds(), 1u);
  EXPECT_EQ(WideTitle(helper.window(0)), own);
}

TEST_F(Win32Guardian, ATitleItsOwnProgramWroteSinceIsLeftAlone) {
  TitleHelper helper({{L"端末 terminal"}});
  ASSERT_TRUE(helper.ready());
  ASSERT_TRUE(program.ready());
  ASSERT_TRUE(program.Choose(L"端末 terminal"));
  ASSERT_EQ(WideTitle(helper.window(0)), kFirstLine);
  // Stands for the window's own program writing a title: the window no longer shows kFirstLine
  // when the guardian looks.
  ASSERT_TRUE(test::SetWideTitle(helper.window(0), L"端末 terminal: ~/src"));

  program.Kill();
  // The window counts as looked at even though its title is not written, hence 1.
  EXPECT_EQ(program.GuardianEnds(), 1u);
  EXPECT_EQ(WideTitle(helper.window(0)), L"端末 terminal: ~/src");
}

TEST_F(Win32Guardian, OnlyTheWindowThatCarriesTheLineAtTheEndIsItsConcern) {
  TitleHelper helper({{L"最初の窓 first"}, {L"次の窓 second"}});
  ASSERT_TRUE(helper.ready());
  ASSERT_TRUE(program.ready());
  ASSERT_TRUE(program.Choose(L"最初の窓 first"));
  ASSERT_EQ(WideTitle(helper.window(0)), kFirstLine);
  const auto moved = program.Choose(L"次の窓 second");
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->carrier, helper.window(1));
  EXPECT_EQ(WideTitle(helper.window(0)), L"最初の窓 first");  // given back by the program

  program.Kill();
  // 1 and not 2: the first window was given back when the line moved, so the guardian has only the
  // second to look at.
  EXPECT_EQ(program.GuardianEnds(), 1u);
  EXPECT_EQ(WideTitle(helper.window(0)), L"最初の窓 first");
  EXPECT_EQ(WideTitle(helper.window(1)), L"次の窓 second");
}

TEST_F(Win32Guardian, AfterACleanExitTheGuardianDoesNothing) {
  TitleHelper helper({{L"編集中 editor"}});
  ASSERT_TRUE(helper.ready());
  ASSERT_TRUE(program.ready());
  ASSERT_TRUE(program.Choose(L"編集中 editor"));
  ASSERT_EQ(WideTitle(helper.window(0)), kFirstLine);

  EXPECT_EQ(program.Quit(), 0u);
  // 0 shows that the program gave the title back itself, before it told the guardian of its clean
  // exit.
  EXPECT_EQ(program.GuardianEnds(), 0u);
  EXPECT_EQ(WideTitle(helper.window(0)), L"編集中 editor");
}

TEST_F(Win32Guardian, AProgramKilledBeforeItChoseAnyWindowLeavesNothingToDo) {
  ASSERT_TRUE(program.ready());
  program.Kill();
  EXPECT_EQ(program.GuardianEnds(), 0u);
}

// ---- titles that only their units can give back, windows that answer late ----

struct EndCase {
  const char* name;
  bool killed;  // else it quits
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class Win32GuardianEnds : public Win32Guardian, public ::testing::WithParamInterface<EndCase> {
 protected:
  // Ends the program as the case says; what the guardian then looked at.
  std::optional<unsigned long> End() {
    if (GetParam().killed) {
      program.Kill();
    } else if (program.Quit() != 0u) {
      return std::nullopt;
    }
    return program.GuardianEnds();
  }
  unsigned long Looked() const { return GetParam().killed ? 1u : 0u; }
};

// A program that cut an emoji in half: its lone surrogate comes back as it
// was, not as U+FFFD.
TEST_P(Win32GuardianEnds, ALoneSurrogateComesBackAsItWas) {
  const std::wstring own = std::wstring(L"切れた絵文字 ") + wchar_t(0xD83C) + L" end";
  TitleHelper helper({{own}});
  ASSERT_TRUE(helper.ready());
  ASSERT_TRUE(program.ready());
  ASSERT_TRUE(program.Choose(own));
  ASSERT_EQ(WideTitle(helper.window(0)), kFirstLine);
  ASSERT_TRUE(program.Command("line 2"));
  ASSERT_EQ(WideTitle(helper.window(0)), kSecondLine);

  EXPECT_EQ(End(), Looked());
  EXPECT_TRUE(test::ShowsTitleWithin(helper.window(0), own, std::chrono::seconds(5)));
}

// The program ends while the window does not answer, for longer than the
// system waits for one write: the title comes back once it answers.
TEST_P(Win32GuardianEnds, AWindowThatHangsGetsItsTitleBackOnceItAnswers) {
  const std::wstring own = L"固まる窓 hangs";
  TitleHelper helper({{own, test::HelperWindow::Shown, test::HelperWindow::kHangs}});
  ASSERT_TRUE(helper.ready());
  ASSERT_TRUE(program.ready());
  ASSERT_TRUE(program.Choose(own));
  ASSERT_TRUE(program.Command("line 2"));
  ASSERT_EQ(WideTitle(helper.window(0)), kSecondLine);
  ASSERT_TRUE(helper.Hang(0, 5000));

  EXPECT_EQ(End(), Looked());
  EXPECT_TRUE(test::ShowsTitleWithin(helper.window(0), own, std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Ends, Win32GuardianEnds,
                         ::testing::Values(EndCase{"Killed", true}, EndCase{"Quits", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Wine's own programs as targets ----

struct ForeignCase {
  // Becomes part of the test's name, so it must be unique and made of ASCII letters and digits.
  const char* name;
  const wchar_t* program;
  bool killed;  // else it quits
  friend void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }
};

class Win32ForeignProgram : public Win32Guardian,
                            public ::testing::WithParamInterface<ForeignCase> {};

// A window of a program that its process makes itself. Windows 11's Notepad
// hands over to an app of another process, and its Registry Editor asks to
// run as administrator: there nothing is tried; under Wine it must work.
std::optional<WindowHandle> WindowOfItsOwn(ChildProcess& target) {
  if (target.started() && target.WaitForInputIdle()) {
    const auto windows = test::WindowsOf(target.pid());
    if (!windows.empty()) return windows.front();
  }
  // ASSERT_ macros need a function returning void, so this records the failure and goes on. The
  // caller's GTEST_SKIP does not turn the failed test into a skipped one.
  EXPECT_FALSE(test::UnderWine()) << "Wine's program did not show its window";
  return std::nullopt;
}

TEST_P(Win32ForeignProgram, CarriesTheLinesAndGetsItsTitleBack) {
  ChildProcess target(GetParam().program);
  const auto found = WindowOfItsOwn(target);
  if (!found) GTEST_SKIP() << "no window of its own process";
  const WindowHandle w = *found;
  // Read from the window rather than written here, since the title depends on the system's
  // language.
  const auto own = WideTitle(w);
  ASSERT_TRUE(own && !own->empty());

  ASSERT_TRUE(program.ready());
  const auto chosen = program.Choose(*own);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->carrier, w);
  EXPECT_EQ(chosen->written, "1");
  EXPECT_EQ(WideTitle(w), kFirstLine);
  ASSERT_TRUE(program.Command("line 2"));
  EXPECT_EQ(WideTitle(w), kSecondLine);

  // Both ways must end with the same title, and the exit code tells who restored it: 1 for the
  // guardian, 0 for the program.
  if (GetParam().killed) {
    program.Kill();
    EXPECT_EQ(program.GuardianEnds(), 1u);
  } else {
    EXPECT_EQ(program.Quit(), 0u);
    EXPECT_EQ(program.GuardianEnds(), 0u);
  }
  EXPECT_EQ(WideTitle(w), own);
}

#ifdef TOWARI_TEXT_FIXTURES
// The whole reader: a Shift_JIS file through the text store, into Notepad's
// title, and Notepad's title back from the guardian.
TEST(Win32Store, AFileReadByTheStoreGoesIntoNotepadsTitle) {
  ChildProcess notepad(L"notepad.exe");
  const auto found = WindowOfItsOwn(notepad);
  if (!found) GTEST_SKIP() << "no window of its own process";
  const WindowHandle w = *found;
  const auto own = WideTitle(w);
  ASSERT_TRUE(own && !own->empty());

  std::wstring fixture;
  // Widens one char at a time, which requires an ASCII path.
  for (const char* p = TOWARI_TEXT_FIXTURES "/cp932_crlf.txt"; *p; ++p) fixture.push_back(*p);
  ReaderProgram program(L" --file " + test::Quote(fixture));
  ASSERT_TRUE(program.ready());
  ASSERT_TRUE(program.Choose(*own));
  EXPECT_EQ(WideTitle(w), L"今日は良い天気です。");
  ASSERT_TRUE(program.Command("line 4"));
  // These characters are in code page 932 but not in JIS X 0208, so a strict Shift_JIS table could
  // not decode this line.
  EXPECT_EQ(WideTitle(w), L"①㈱Ⅲ髙￤");
  ASSERT_TRUE(program.Command("line 5"));
  // Code page 932 maps the wave dash to U+FF5E, where other Shift_JIS tables give U+301C.
  EXPECT_EQ(WideTitle(w), L"波ダッシュ\uFF5Eと\\記号");

  program.Kill();
  EXPECT_EQ(program.GuardianEnds(), 1u);
  EXPECT_EQ(WideTitle(w), own);
}
#endif

INSTANTIATE_TEST_SUITE_P(Wine, Win32ForeignProgram,
                         ::testing::Values(ForeignCase{"NotepadQuits", L"notepad.exe", false},
                                           ForeignCase{"NotepadKilled", L"notepad.exe", true},
                                           ForeignCase{"RegeditQuits", L"regedit.exe", false},
                                           ForeignCase{"RegeditKilled", L"regedit.exe", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace towari
