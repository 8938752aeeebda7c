// window_services_test.cpp: the Win32 window services against real windows of another process.
#include "towari/win32_window_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "helper_process.h"

namespace towari {
namespace {

// Taken before <windows.h>, which makes macros of these names.
constexpr int kOnTop = kHwndTopmost;
constexpr int kNotOnTop = kHwndNotopmost;
constexpr unsigned kInPlace = kSwpShowWindow;

}  // namespace
}  // namespace towari

#include <windows.h>

namespace towari {
namespace {

using test::HelperWindow;
using test::TitleHelper;

// Handles travel as 32-bit numbers; HwndFromHandle widens them to pointer size before the cast,
// for the tests that call the Win32 API directly.
HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(HwndFromHandle(window)); }

// The helper's windows in the order the backend enumerates them.
std::vector<WindowHandle> Enumerated(Win32WindowServices& wm, const TitleHelper& helper) {
  std::vector<WindowHandle> seen;
  wm.EnumWindows([&](WindowHandle w) {
    const auto& ours = helper.windows();
    // The enumeration covers the whole desktop. Dropping the windows of other programs makes the
    // result depend on the helper alone, while the relative order is kept.
    if (std::find(ours.begin(), ours.end(), w) != ours.end()) seen.push_back(w);
    return true;
  });
  return seen;
}

// Reads a title as a caller with a buffer of count bytes would, and checks the terminator on the
// way. The filler 0x7f matters: in a zeroed buffer the check would pass even if GetWindowTextA
// wrote no NUL. With count 1 the only byte is the NUL and the result is empty.
std::string ReadA(Win32WindowServices& wm, WindowHandle w, int count = 255) {
  std::string buffer(static_cast<std::size_t>(std::max(count, 1)), '\x7f');
  const int n = wm.GetWindowTextA(w, buffer.data(), count);
  EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0');
  return buffer.substr(0, static_cast<std::size_t>(n));
}

// The ledger of some other window, which showed our line over its title "x".
TitleLedger OthersLedger() {
  TitleLedger ledger;
  PropertyLedger& p = Entry(ledger, "title");
  TakeBeforeWrite(p, TitleProperty{true, {}, 16, std::string("x\0", 2)});
  RecordWrite(p, TitleProperty{true, {}, 16, std::string("l\0", 2)});
  return ledger;
}

TEST(Win32Handles, EveryWindowSurvivesTheTripThroughThirtyTwoBits) {
  // With 64-bit pointers both sides are 0xFFFFFFFF80000001. Writing the value as a complement
  // makes the same line hold for 32-bit pointers, where it is 0x80000001.
  static_assert(HwndFromHandle(0x80000001u) == ~std::uintptr_t{0x7ffffffe});  // sign-extended
  static_assert(HandleFromHwnd(HwndFromHandle(0xfffffffeu)) == 0xfffffffeu);
  std::vector<HWND> all;
  // A lambda without captures can serve as the Win32 callback; the vector reaches it through the
  // LPARAM instead.
  EnumWindows(
      [](HWND h, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  // With no windows listed, the loop below would pass without having checked anything.
  ASSERT_FALSE(all.empty());
  for (HWND h : all) {
    EXPECT_EQ(ToHwnd(HandleFromHwnd(reinterpret_cast<std::uintptr_t>(h))), h);
  }
}

// googletest makes a new fixture, and so a new wm, for each test. Tests that need a write to get
// through make a second object with kSendTimeoutMs, since this one gives up sooner.
class Win32Windows : public ::testing::Test {
 protected:
  Win32WindowServices wm;
};

TEST_F(Win32Windows, EnumeratesTopmostFirstAndFollowsRestacking) {
  TitleHelper helper(
      {{L"底 bottom"}, {L"中 middle"}, {L"上 top"}, {L"隠 hidden", HelperWindow::Hidden}});
  ASSERT_TRUE(helper.ready());
  const auto w = helper.windows();
  // New windows go on top; hidden windows are listed as well.
  EXPECT_EQ(Enumerated(wm, helper), (std::vector{w[3], w[2], w[1], w[0]}));

  // Raising the bottom window moves that one alone: 3, 2, 1, 0 becomes 0, 3, 2, 1. Size, position
  // and activation are left as they were.
  ASSERT_TRUE(
      SetWindowPos(ToHwnd(w[0]), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_EQ(Enumerated(wm, helper), (std::vector{w[0], w[3], w[2], w[1]}));

  int calls = 0;
  // The callback returns true on the first call and false on the second. At least the four helper
  // windows are there to list, so a count above 2 would mean that false was ignored.
  wm.EnumWindows([&](WindowHandle) { return ++calls < 2; });
  EXPECT_EQ(calls, 2) << "false stops the enumeration";
}

TEST_F(Win32Windows, TopmostOnAndOffInPlace) {
  TitleHelper helper({{L"前面 main"}, {L"他 other"}});
  ASSERT_TRUE(helper.ready());
  const HWND main = ToHwnd(helper.window(0));
  RECT before = {}, after = {};
  GetWindowRect(main, &before);
  // Asks for the extended style afresh at each call, so the same lambda serves before and after
  // each change.
  auto topmost = [&] { return (GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  ASSERT_FALSE(topmost());

  wm.SetWindowPos(helper.window(0), kOnTop, kInPlace);
  EXPECT_TRUE(topmost());
  // Window 0 was made first and so lay below window 1; being topmost puts it above.
  EXPECT_EQ(Enumerated(wm, helper), (std::vector{helper.window(0), helper.window(1)}));
  GetWindowRect(main, &after);
  EXPECT_TRUE(EqualRect(&before, &after)) << "position and size stay";

  wm.SetWindowPos(helper.window(0), kNotOnTop, kInPlace);
  EXPECT_FALSE(topmost());
  GetWindowRect(main, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
}

// Close comes before the checks, so the last window is a handle that no longer names anything. It
// and handle 0 must both read as 0, the same answer as for a hidden window.
TEST_F(Win32Windows, VisibilityOfEachState) {
  TitleHelper helper({{L"shown"},
                      {L"hidden", HelperWindow::Hidden},
                      {L"minimized", HelperWindow::Minimized},
                      {L"closed"}});
  ASSERT_TRUE(helper.ready());
  ASSERT_TRUE(helper.Close(3));
  EXPECT_EQ(wm.IsWindowVisible(helper.window(0)), 1);
  EXPECT_EQ(wm.IsWindowVisible(helper.window(1)), 0);
  EXPECT_EQ(wm.IsWindowVisible(helper.window(2)), 1) << "minimized is not withdrawn";
  EXPECT_EQ(wm.IsWindowVisible(helper.window(3)), 0);
  EXPECT_EQ(wm.IsWindowVisible(0), 0);
}

// What the shell's task switcher offers: the owned window and the tool
// window are not windows of their own unless they ask for a taskbar button.
// Under Wine there is no DWM, and a failed query means not cloaked.
TEST_F(Win32Windows, OffersTheWindowsTheTaskSwitcherOffers) {
  using K = HelperWindow;
  // The order of this list matters: an owned window belongs to the one made just before it, so
  // window 1 is owned by window 0 and window 4 by window 3. Of the six, only the plain owned
  // window 1 and the plain tool window 2 drop out; the hidden window 5 is still listed.
  TitleHelper helper({{L"主 main"},
                      {L"所有 owned", K::Shown, K::kOwned},
                      {L"道具 tool", K::Shown, K::kTool},
                      {L"道具 tool with a button", K::Shown, K::kTool | K::kAppWindow},
                      {L"所有 owned with a button", K::Shown, K::kOwned | K::kAppWindow},
                      {L"隠 hidden", K::Hidden}});
  ASSERT_TRUE(helper.ready());
  const auto w = helper.windows();
  EXPECT_EQ(Enumerated(wm, helper), (std::vector{w[5], w[4], w[3], w[0]}));
  EXPECT_EQ(wm.IsWindowVisible(w[0]), 1);
}

TEST_F(Win32Windows, ACloakedWindowIsNeitherOfferedNorVisible) {
  TitleHelper helper({{L"こちら here"}, {L"別のデスクトップ elsewhere"}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle elsewhere = helper.window(1);
  // The second argument answers whether a window is cloaked, so the test needs no second virtual
  // desktop. Both helper windows are shown normally, and the predicate alone makes the difference.
  // It captures elsewhere by reference, which therefore has to outlive this object.
  Win32WindowServices cloaking(Win32WindowServices::kInterfaceWaitMs,
                               [&](WindowHandle w) { return w == elsewhere; });
  EXPECT_EQ(Enumerated(cloaking, helper), (std::vector{helper.window(0)}));
  EXPECT_EQ(cloaking.IsWindowVisible(elsewhere), 0);
  EXPECT_EQ(cloaking.IsWindowVisible(helper.window(0)), 1);
}

// ---- writes that the window does not take ----

struct WriteOutcome {
  WindowServices::WriteResult result;
  std::chrono::steady_clock::duration took;
};

// Times the write alone. The result is stored before the clock is read again, so the duration
// covers the whole call. The ledger comes from the caller because successive writes to one window
// have to share it.
WriteOutcome TimedWrite(WindowServices& wm, WindowHandle w, const std::string& text,
                        TitleLedger& ledger) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = wm.WriteCarriedTitle(w, text, ledger, nullptr);
  return {result, std::chrono::steady_clock::now() - start};
}

// Each write used to wait two seconds on the caller's thread; now the caller
// waits kInterfaceWaitMs at most, and not at all behind a window already
// known not to answer. (A busy machine may stretch the bounds; the old wait
// was two seconds a write.)
TEST_F(Win32Windows, AWindowThatDoesNotAnswerCostsTheCallerABoundedWait) {
  TitleHelper helper({{L"応答なし not responding", HelperWindow::Shown, HelperWindow::kHangs}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle w = helper.window(0);
  TitleLedger ledger;
  Win32WindowServices patient(Win32WindowServices::kSendTimeoutMs);
  // Written while the window still answers, this gives the last check a known title. The patient
  // services are used so that a slow machine does not fail the setup.
  ASSERT_EQ(TimedWrite(patient, w, "一行目", ledger).result, WindowServices::WriteResult::kWritten);
  ASSERT_TRUE(helper.Hang(0));

  // The first write finds out that the window does not answer, so this is the one that may use up
  // the wait.
  const auto first = TimedWrite(wm, w, "二行目", ledger);
  EXPECT_EQ(first.result, WindowServices::WriteResult::kFailed);
  EXPECT_LT(first.took, std::chrono::milliseconds(1000));
  // One bound covers all four writes together. If each of them waited two seconds, the loop would
  // take eight.
  const auto start = std::chrono::steady_clock::now();
  for (const char* line : {"三行目", "四行目", "五行目", "六行目"}) {
    EXPECT_EQ(TimedWrite(wm, w, line, ledger).result, WindowServices::WriteResult::kFailed);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // The title is still the last one the window took; none of the five lines sent since has
  // replaced it.
  EXPECT_EQ(test::WideTitle(w), L"一行目");
}

// A write that arrives after the caller stopped waiting is still known as
// ours: the window's own title is what it gets back.
TEST_F(Win32Windows, AWriteThatArrivesLateIsStillOurs) {
  TitleHelper helper({{L"遅い slow", HelperWindow::Shown, HelperWindow::kHangs}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle w = helper.window(0);
  TitleLedger ledger;
  // The window sleeps for one second, longer than wm waits. The caller hears kFailed, but the
  // message stays queued and is handled when the window wakes.
  ASSERT_TRUE(helper.Hang(0, 1000));
  EXPECT_EQ(TimedWrite(wm, w, "一行目", ledger).result, WindowServices::WriteResult::kFailed);
  // The title can be judged only after the window has woken and got to the queued write, so Sync
  // has to come before the read.
  ASSERT_TRUE(helper.Sync(0));
  ASSERT_EQ(test::WideTitle(w), L"一行目") << "the write arrived";

  Win32WindowServices patient(Win32WindowServices::kSendTimeoutMs);
  // The same ledger is passed to a different services object, since it holds what is known of the
  // first write. If the late line were taken for the window's own title, this write would record
  // it as such and GiveBackTitle would put back that line instead of the title the window started
  // with.
  EXPECT_EQ(TimedWrite(patient, w, "二行目", ledger).result, WindowServices::WriteResult::kWritten);
  patient.GiveBackTitle(w, ledger);
  EXPECT_EQ(test::WideTitle(w), L"遅い slow");
}

// The system may drop a write that timed out (Wine does): it is made again
// when the window answers, and the window shows the line at last.
TEST_F(Win32Windows, AWriteThatTimedOutIsMadeWhenTheWindowAnswers) {
  TitleHelper helper({{L"長く固まる long hang", HelperWindow::Shown, HelperWindow::kHangs}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle w = helper.window(0);
  TitleLedger ledger;
  ASSERT_TRUE(helper.Hang(0, Win32WindowServices::kSendTimeoutMs * 2 + 1000));
  EXPECT_EQ(TimedWrite(wm, w, "一行目", ledger).result, WindowServices::WriteResult::kFailed);
  EXPECT_TRUE(test::ShowsTitleWithin(w, L"一行目", std::chrono::seconds(20)));
  wm.GiveBackTitle(w, ledger);
  EXPECT_TRUE(test::ShowsTitleWithin(w, L"長く固まる long hang", std::chrono::seconds(5)));
}

// A program with higher rights refuses our messages (user interface
// privilege isolation); this window refuses WM_SETTEXT itself.
TEST_F(Win32Windows, ARefusedWriteIsKnownAsFailed) {
  // The window answers at once, but with FALSE, so an answer in time is not enough for kWritten.
  // Its starting title is still there because it was set when the window was created, not through
  // WM_SETTEXT.
  TitleHelper helper({{L"管理者 elevated", HelperWindow::Shown, HelperWindow::kRefuses}});
  ASSERT_TRUE(helper.ready());
  TitleLedger ledger;
  EXPECT_EQ(TimedWrite(wm, helper.window(0), "一行目", ledger).result,
            WindowServices::WriteResult::kFailed);
  EXPECT_EQ(test::WideTitle(helper.window(0)), L"管理者 elevated");
}

// ---- reading a title into a byte buffer ----

struct CutCase {
  const char* name;
  std::wstring title;
  // The size of the buffer in bytes, the terminating NUL included.
  int count;
  std::string expected;  // UTF-8
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class Win32TitleCut : public Win32Windows, public ::testing::WithParamInterface<CutCase> {};

TEST_P(Win32TitleCut, CopiesWholeCharactersBelowTheCount) {
  const CutCase& c = GetParam();
  TitleHelper helper({{c.title}});
  ASSERT_TRUE(helper.ready());
  EXPECT_EQ(ReadA(wm, helper.window(0), c.count), c.expected);
}

// The cut rows by number: each character of 日本語 takes 3 bytes. Count 6 leaves 5 bytes for text,
// enough for one character; count 7 leaves 6, exactly two. The emoji takes 4 bytes, so count 4
// leaves 3 and only the A before it fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Win32TitleCut,
    ::testing::Values(CutCase{"Ascii", L"Notepad", 255, "Notepad"},
                      CutCase{"Japanese", L"メモ帳 - 無題", 255, "メモ帳 - 無題"},
                      CutCase{"Emoji", L"A\U0001F338B", 255,
                              "A\xF0\x9F\x8C\xB8"
                              "B"},
                      CutCase{"Empty", L"", 255, ""},
                      // count - 1 bytes at most, and never part of a character
                      CutCase{"CutBeforeAWideCharacter", L"日本語", 6, "日"},
                      CutCase{"CutOnABoundary", L"日本語", 7, "日本"},
                      CutCase{"CutInsideASurrogatePair", L"A\U0001F338", 4, "A"},
                      CutCase{"CountOne", L"abc", 1, ""},
                      CutCase{"LongTitleToTheListsBuffer", std::wstring(300, L'x'), 255,
                              std::string(254, 'x')},
                      CutCase{"LongJapaneseTitle", std::wstring(100, L'字'), 255,
                              [] {
                                std::string s;
                                // Count 255 leaves 254 bytes for text, and 254 / 3 gives 84 whole
                                // characters.
                                for (int i = 0; i < 84; ++i)
                                  s += "字";  // 252 bytes; 255 would split
                                return s;
                              }()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- writing and restoring another process's title ----

struct TitleCase {
  const char* name;
  std::wstring title;
  friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }
};

class Win32TitleRestore : public Win32Windows, public ::testing::WithParamInterface<TitleCase> {};

// What the program does: the line goes in over the window's own title, and
// the give-back puts that title back unit for unit.
TEST_P(Win32TitleRestore, LineGoesInAndTheExactTitleComesBack) {
  const std::wstring& own = GetParam().title;
  TitleHelper helper({{own}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle w = helper.window(0);
  Win32WindowServices patient(Win32WindowServices::kSendTimeoutMs);
  TitleLedger ledger;

  const std::string line = "吾輩は猫である。名前はまだ無い。";
  EXPECT_EQ(patient.WriteCarriedTitle(w, line, ledger, nullptr),
            WindowServices::WriteResult::kWritten);
  EXPECT_EQ(test::WideTitle(w), L"吾輩は猫である。名前はまだ無い。");
  EXPECT_EQ(ReadA(patient, w), line);
  EXPECT_EQ(patient.WriteCarriedTitle(w, "二行目", ledger, nullptr),
            WindowServices::WriteResult::kWritten);

  patient.GiveBackTitle(w, ledger);
  EXPECT_EQ(test::WideTitle(w), own);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Win32TitleRestore,
    ::testing::Values(TitleCase{"Ascii", L"Untitled - Notepad"},
                      TitleCase{"Japanese", L"無題 - メモ帳"},
                      TitleCase{"Emoji", L"花 \U0001F338 見"}, TitleCase{"Empty", L""},
                      // Only its units can give this back: as UTF-8 it is U+FFFD.
                      TitleCase{"LoneSurrogate", std::wstring(L"bad ") + wchar_t(0xD800) + L" end"},
                      TitleCase{"Long", std::wstring(1000, L'長')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32Windows, TextReadIsUtf8) {
  TitleHelper helper({{L"ｼｽﾃﾑ情報 \U0001F338"}});
  ASSERT_TRUE(helper.ready());
  EXPECT_EQ(ReadA(wm, helper.window(0)), "ｼｽﾃﾑ情報 \xF0\x9F\x8C\xB8");
}

// ---- windows that go away ----

TEST_F(Win32Windows, AWindowClosedDuringTheEnumerationIsNoWindow) {
  TitleHelper helper({{L"second"}, {L"first"}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle first = helper.window(1), second = helper.window(0);
  std::vector<std::string> titles;
  bool closed = false;
  wm.EnumWindows([&](WindowHandle w) {
    if (w == first) closed = helper.Close(0);  // the next one, mid-way
    if (w == first || w == second) titles.push_back(ReadA(wm, w));
    return true;
  });
  ASSERT_TRUE(closed);
  EXPECT_EQ(titles, (std::vector<std::string>{"first", ""}));

  char buffer[8] = "junk";
  EXPECT_EQ(wm.GetWindowTextA(second, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(wm.IsWindowVisible(second), 0);
  // Writes to the gone window do nothing, and do not land elsewhere.
  TitleLedger ledger;
  EXPECT_EQ(wm.WriteCarriedTitle(second, "line", ledger, nullptr),
            WindowServices::WriteResult::kGone);
  wm.SetWindowTextA(second, "line");
  wm.GiveBackTitle(second, OthersLedger());
  wm.SetWindowPos(second, kOnTop, kInPlace);
  wm.SetForegroundWindow(second);
  EXPECT_EQ(test::WideTitle(first), L"first");
}

TEST_F(Win32Windows, HandleZeroNamesNoWindow) {
  char buffer[4] = "abc";
  EXPECT_EQ(wm.GetWindowTextA(0, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
  TitleLedger ledger;
  EXPECT_EQ(wm.WriteCarriedTitle(0, "line", ledger, nullptr), WindowServices::WriteResult::kGone);
  wm.SetWindowTextA(0, "line");
  wm.GiveBackTitle(0, OthersLedger());
  wm.SetWindowPos(0, kOnTop, kInPlace);
  wm.SetForegroundWindow(0);
}

}  // namespace
}  // namespace towari
