// reader_test.cpp: the reader core against the Win32 backend and another
// process's windows: the window list, the seven-character target search and
// the exit restore.
#include "towari/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "helper_process.h"
#include "towari/fake_text_store.h"
#include "towari/platform.h"
#include "towari/win32_window_services.h"

namespace towari {
namespace {

using test::HelperWindow;
using test::TitleHelper;
using test::WideTitle;

class Win32Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    store.SetLines({{"吾輩は猫である。", true}, {"名前はまだ無い。", true}});
  }

  // Refreshes the list and clicks the entry with this title.
  void Choose(const std::string& title) {
    reader.Command6_Click();
    const auto& list = reader.List1();
    const auto it = std::find(list.begin(), list.end(), title);
    ASSERT_NE(it, list.end()) << title << " is not listed";
    reader.List1_Click(static_cast<int>(it - list.begin()));
  }

  struct View : ReaderView {
    std::vector<bool> written;
    void ShowLineWritten(bool taken) override { written.push_back(taken); }
  };

  // Patient: these tests are about what is written, not how long it takes
  // (the program's own services are made in AHungTargetDoesNotHoldTheSteps).
  std::unique_ptr<WindowServices> wm =
      std::make_unique<Win32WindowServices>(Win32WindowServices::kSendTimeoutMs);
  FakeTextStore store;
  View view;
  Reader reader{*wm, store, view};
};

TEST_F(Win32Reader, TheChosenWindowCarriesTheLinesAndGetsItsTitleBack) {
  const std::wstring own = L"日記 — 2024年 \U0001F338 memo.txt";
  TitleHelper helper({{own}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle w = helper.window(0);

  Choose("日記 — 2024年 \xF0\x9F\x8C\xB8 memo.txt");
  EXPECT_EQ(reader.state().TargetHwnd, w);
  EXPECT_EQ(WideTitle(w), L"吾輩は猫である。");

  reader.Text4_Change("2");
  EXPECT_EQ(WideTitle(w), L"名前はまだ無い。");

  reader.RestoreOnExit();
  EXPECT_EQ(WideTitle(w), own);
}

TEST_F(Win32Reader, TheHighestVisibleWindowWithTheSameSevenCharactersIsTaken) {
  // Created bottom to top. All share "文書ビューア " (seven characters).
  TitleHelper helper({{L"文書ビューア 下"},
                      {L"文書ビューア 中"},
                      {L"文書ビューア 上 hidden", HelperWindow::Hidden}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle lower = helper.window(0), middle = helper.window(1), hidden = helper.window(2);

  // The entry of the lower window finds the middle one: higher, and visible.
  Choose("文書ビューア 下");
  EXPECT_EQ(reader.state().TargetHwnd, middle);
  EXPECT_EQ(WideTitle(middle), L"吾輩は猫である。");
  EXPECT_EQ(WideTitle(lower), L"文書ビューア 下");
  EXPECT_EQ(WideTitle(hidden), L"文書ビューア 上 hidden");

  // The same entry again: the middle window shows our line and keeps it;
  // the lower one, which matches too, is not written.
  Choose("文書ビューア 下");
  EXPECT_EQ(reader.state().TargetHwnd, middle);
  EXPECT_EQ(WideTitle(middle), L"吾輩は猫である。");
  EXPECT_EQ(WideTitle(lower), L"文書ビューア 下");

  reader.RestoreOnExit();
  EXPECT_EQ(WideTitle(lower), L"文書ビューア 下");
  EXPECT_EQ(WideTitle(middle), L"文書ビューア 中");
}

TEST_F(Win32Reader, ATargetThatRetitledItselfIsStillFoundByItsFirstSevenCharacters) {
  TitleHelper helper({{L"メモ帳 - 日記一.txt"}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle w = helper.window(0);
  reader.Command6_Click();
  ASSERT_TRUE(test::SetWideTitle(w, L"メモ帳 - 日記二.txt"));  // its program renamed it

  const auto& list = reader.List1();
  const auto it = std::find(list.begin(), list.end(), "メモ帳 - 日記一.txt");
  ASSERT_NE(it, list.end());
  reader.List1_Click(static_cast<int>(it - list.begin()));
  EXPECT_EQ(reader.state().TargetHwnd, w);
  EXPECT_EQ(WideTitle(w), L"吾輩は猫である。");
  reader.RestoreOnExit();
  EXPECT_EQ(WideTitle(w), L"メモ帳 - 日記二.txt") << "the title it had when first written";
}

TEST_F(Win32Reader, ATargetClosedWhileCarryingIsLetGo) {
  TitleHelper helper({{L"閉じる窓 closing"}, {L"残る窓 staying"}});
  ASSERT_TRUE(helper.ready());
  Choose("閉じる窓 closing");
  ASSERT_EQ(reader.state().TargetHwnd, helper.window(0));
  ASSERT_TRUE(helper.Close(0));

  reader.Text4_Change("2");
  reader.Command6_Click();
  reader.RestoreOnExit();
  EXPECT_EQ(reader.Carrier(), 0u);
  EXPECT_EQ(WideTitle(helper.window(1)), L"残る窓 staying");
  const auto& list = reader.List1();
  EXPECT_EQ(std::count(list.begin(), list.end(), "閉じる窓 closing"), 0);
}

// Auto-advance at its fastest into a program that has stopped answering,
// with the program's own window services: the steps go on at once, each
// write known as not taken.
TEST_F(Win32Reader, AHungTargetDoesNotHoldTheSteps) {
  // Ended after the window: the writes still on their way would wait for it.
  const auto services = CreateWindowServices();
  TitleHelper helper({{L"固まった窓 hung", HelperWindow::Shown, HelperWindow::kHangs}});
  ASSERT_TRUE(helper.ready());
  ASSERT_NE(dynamic_cast<Win32WindowServices*>(services.get()), nullptr);
  Reader program(*services, store, view);
  program.Command6_Click();
  const auto& list = program.List1();
  const auto it = std::find(list.begin(), list.end(), "固まった窓 hung");
  ASSERT_NE(it, list.end());
  program.List1_Click(static_cast<int>(it - list.begin()));
  ASSERT_TRUE(helper.Sync(0));
  ASSERT_EQ(WideTitle(helper.window(0)), L"吾輩は猫である。");
  ASSERT_TRUE(helper.Hang(0));

  view.written.clear();
  const auto start = std::chrono::steady_clock::now();
  for (int step = 0; step < 20; ++step) program.Timer2_Timer();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(program.state().position_text, "21");
  EXPECT_EQ(view.written, std::vector<bool>(20, false));
  EXPECT_EQ(program.Carrier(), helper.window(0));
}

// A window that answers late, with the program's own window services: the
// steps go on while it hangs, it shows the newest line once it answers, and
// it gets its own title back at the end, never one of our lines.
class Win32LateWindow : public Win32Reader, public ::testing::WithParamInterface<int> {};

TEST_P(Win32LateWindow, ShowsTheNewestLineAndGetsItsOwnTitleBack) {
  const int steps = GetParam();
  std::vector<FakeLine> lines;
  for (int i = 1; i <= steps + 1; ++i) lines.push_back({"行 " + std::to_string(i), true});
  store.SetLines(lines);
  const std::wstring own = L"遅れる窓 late";
  TitleHelper helper({{own, HelperWindow::Shown, HelperWindow::kHangs}});
  ASSERT_TRUE(helper.ready());
  const WindowHandle w = helper.window(0);
  const auto services = CreateWindowServices();
  {
    Reader program(*services, store, view);
    program.Command6_Click();
    const auto& list = program.List1();
    const auto it = std::find(list.begin(), list.end(), "遅れる窓 late");
    ASSERT_NE(it, list.end());
    program.List1_Click(static_cast<int>(it - list.begin()));
    ASSERT_TRUE(test::ShowsTitleWithin(w, L"行 1", std::chrono::seconds(5)));

    // Longer than two sends: each write the system dropped is made again.
    ASSERT_TRUE(helper.Hang(0, Win32WindowServices::kSendTimeoutMs * 2 + 1000));
    for (int step = 0; step < steps; ++step) program.NextLine();
    EXPECT_EQ(program.Carrier(), w);
    EXPECT_TRUE(
        test::ShowsTitleWithin(w, L"行 " + std::to_wstring(steps + 1), std::chrono::seconds(20)))
        << "the newest line, once the window answers";
    program.RestoreOnExit();
  }
  EXPECT_TRUE(test::ShowsTitleWithin(w, own, std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Steps, Win32LateWindow, ::testing::Values(6, 12),
                         [](const auto& info) { return std::to_string(info.param) + "Steps"; });

}  // namespace
}  // namespace towari
