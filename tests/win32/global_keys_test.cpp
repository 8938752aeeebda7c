// global_keys_test.cpp: hot keys of the Win32 backend, pressed with
// SendInput while another program's window is in front, and the reader
// driven by them.
#include "towari/win32_global_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "helper_process.h"
#include "towari/fake_text_store.h"
#include "towari/platform.h"
#include "towari/reader.h"

// After our headers: <windows.h> defines some of their names as macros.
#include <windows.h>

namespace towari {
namespace {

using namespace std::chrono_literals;

// Take and the loops that check its outcomes each call this anew; the order is that of
// kKeyActions, so every call gives the same list.
std::vector<KeyBinding> Defaults() {
  std::vector<KeyBinding> b;
  // Those with a key of their own: Take is given no empty chords.
  for (KeyAction a : kKeyActions) {
    if (!DefaultChord(a).empty()) b.push_back({a, DefaultChord(a)});
  }
  return b;
}

// Runs this thread's message loop, as the program's does, until `done`.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  // Pump asks done() before it touches the queue and again after emptying it, so a message that
  // arrives near the deadline still counts.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    MSG message;
    // No window and no range is given, so this takes messages for every window of this thread as
    // well as those posted to the thread itself.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The wait ends at new input or after 50 ms at the latest, so done() is asked again even if no
    // message comes. With 5000 ms left it waits up to 50, with 20 left up to 20.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                              QS_ALLINPUT);
  }
  return true;
}

// A hand on the keyboard: the modifiers down, the key down and up, the
// modifiers up.
void Press(const KeyChord& chord) {
  std::vector<WORD> mods;
  if (chord.modifiers & kModControl) mods.push_back(VK_CONTROL);
  if (chord.modifiers & kModAlt) mods.push_back(VK_MENU);
  if (chord.modifiers & kModShift) mods.push_back(VK_SHIFT);
  if (chord.modifiers & kModSuper) mods.push_back(VK_LWIN);
  // An unknown key name is not handled here, so callers pass chords whose key VirtualKey knows.
  const auto vk = static_cast<WORD>(Win32GlobalKeys::VirtualKey(chord.key));
  std::vector<INPUT> inputs;
  auto key = [&](WORD code, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = code;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // Page Up and Page Down share their codes with the numeric keypad; the flag marks the separate
    // keys, on the way down and up alike.
    if (code == VK_NEXT || code == VK_PRIOR) in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    inputs.push_back(in);
  };
  for (WORD m : mods) key(m, false);
  key(vk, false);
  key(vk, true);
  // Released in reverse: Control+Alt+Page Down becomes Control down, Alt down, Page Down down and
  // up, Alt up, Control up, six events in all.
  for (auto m = mods.rbegin(); m != mods.rend(); ++m) key(*m, true);
  // One call for the whole series, so that no other input comes between the events and no modifier
  // is left down.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Another program holding a hot key; ended when this goes.
class Holder {
 public:
  // Starts the helper beside the test program and waits until it says whether it got the key.
  // held_ stays false if the pipe or the process fails, or if the answer is anything but "ready
  // 1".
  Holder(UINT mods, UINT vk) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    // The folder is kept with its last separator. For MOD_CONTROL | MOD_ALT and VK_NEXT the line
    // ends in "3 34".
    std::wstring line = L"\"" + path.substr(0, path.find_last_of(L"\\/") + 1) +
                        L"towari_hotkey_holder.exe\" " + std::to_wstring(mods) + L" " + std::to_wstring(vk);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return;
    // The child inherits handles, but must get just the write end; the read end stays here.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info = {};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    // Our copy must go before reading: while it is open, ReadFile would not see the pipe end when
    // the child dies, and would block.
    CloseHandle(write_end);
    if (started) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      // ReadFile on this pipe has no timeout, so it runs on a thread of its own and the time limit
      // is put on the future.
      auto answer = std::async(std::launch::async, [read_end] {
        std::string text;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(read_end, &c, 1, &got, nullptr) && got == 1 && c != '\n') text.push_back(c);
        return text;
      });
      // Ending the child closes its write end, which lets the blocked ReadFile return; otherwise
      // answer.get() below would wait on.
      if (answer.wait_for(test::kProcessTimeout) != std::future_status::ready) TerminateProcess(process_, 1);
      held_ = answer.get() == "ready 1";
    }
    // Closed after answer.get(), when the reading thread is done with it.
    CloseHandle(read_end);
  }
  ~Holder() {
    if (!process_) return;
    TerminateProcess(process_, 0);
    // TerminateProcess does not wait for the end, and the system frees the hot key when the
    // process is gone; a test that takes the key next relies on that.
    WaitForSingleObject(process_, 20000);
    CloseHandle(process_);
  }
  bool held() const { return held_; }

 private:
  HANDLE process_ = nullptr;
  bool held_ = false;
};

class Win32GlobalKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    keys.SetHandlers([this](KeyAction a, bool) { presses.push_back(a); },
                     [this](const std::vector<KeyOutcome>& o) { outcomes = o; });
  }
  bool PressFor(KeyAction action) {
    // An earlier press would otherwise satisfy Pump at once. The first press to arrive must be the
    // wanted one; another action, or none in time, gives false.
    presses.clear();
    Press(DefaultChord(action));
    return Pump([&] { return !presses.empty(); }) && presses.front() == action;
  }
  KeyStatus StatusOf(KeyAction a) const {
    for (const KeyOutcome& o : outcomes) {
      if (o.action == a) return o.status;
    }
    // An action that was not reported reads as not available, so a check for kHeld fails if Take
    // says nothing about it.
    return KeyStatus::kNotAvailable;
  }
  Win32GlobalKeys keys;
  std::vector<KeyAction> presses;
  std::vector<KeyOutcome> outcomes;
};

TEST_F(Win32GlobalKeysTest, EachDefaultKeyReachesItsActionWhileAnotherWindowIsInFront) {
  test::TitleHelper other({{L"Someone else's window"}});
  ASSERT_TRUE(other.ready());
  SetForegroundWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(other.window(0))));
  ASSERT_TRUE(keys.Available(nullptr));
  keys.Take(Defaults());
  // Read without pumping messages: the outcomes must have been reported by the time Take returns.
  for (const KeyBinding& b : Defaults()) EXPECT_EQ(StatusOf(b.action), KeyStatus::kHeld) << ActionName(b.action);
  for (const KeyBinding& b : Defaults()) EXPECT_TRUE(PressFor(b.action)) << ActionName(b.action);
}

TEST_F(Win32GlobalKeysTest, AKeyAnotherProgramHoldsIsReportedAndTheOthersWork) {
  // Must come before Take, since the first program to register a chord keeps it.
  Holder holder(MOD_CONTROL | MOD_ALT, VK_NEXT);
  ASSERT_TRUE(holder.held());
  keys.Take(Defaults());
  EXPECT_EQ(StatusOf(KeyAction::kNextLine), KeyStatus::kHeldElsewhere);
  EXPECT_EQ(StatusOf(KeyAction::kPreviousLine), KeyStatus::kHeld);
  EXPECT_TRUE(PressFor(KeyAction::kPreviousLine));
}

TEST_F(Win32GlobalKeysTest, LetsGoOfItsKeys) {
  keys.Take(Defaults());
  {
    // The keys are held here, so the helper is refused; the block ends it before they are
    // released.
    Holder refused(MOD_CONTROL | MOD_ALT, VK_NEXT);
    EXPECT_FALSE(refused.held());
  }
  keys.ReleaseAll();
  Holder after_release(MOD_CONTROL | MOD_ALT, VK_NEXT);
  EXPECT_TRUE(after_release.held());
}

TEST_F(Win32GlobalKeysTest, UnknownKeysAreReported) {
  keys.Take({{KeyAction::kNextLine, {kModControl, "Bogus"}}});
  EXPECT_EQ(StatusOf(KeyAction::kNextLine), KeyStatus::kNoSuchKey);
}

// The reader as the program drives it: the keys step the line in another
// program's window, hide it (its own title back at once) and show it again.
TEST_F(Win32GlobalKeysTest, TheKeysDriveTheReader) {
  const std::wstring own = L"メモ帳 - notes.txt";
  test::TitleHelper helper({{own}});
  ASSERT_TRUE(helper.ready());
  auto wm = CreateWindowServices();
  FakeTextStore store;
  store.SetLines({{"一行目", true}, {"二行目", true}, {"三行目", true}});
  ReaderView view;
  Reader reader(*wm, store, view);
  // Replaces the handlers of SetUp. Presses are still recorded, because PressFor waits for them,
  // but outcomes are not.
  keys.SetHandlers([&](KeyAction a, bool repeat) {
    presses.push_back(a);
    reader.OnGlobalKey(a, repeat);
  }, {});
  keys.Take(Defaults());
  reader.Command6_Click();
  const auto& list = reader.List1();
  // List1_Click takes a position in the list, so the helper's window is looked up by its title,
  // here in UTF-8.
  const auto it = std::find(list.begin(), list.end(), "メモ帳 - notes.txt");
  ASSERT_NE(it, list.end());
  reader.List1_Click(static_cast<int>(it - list.begin()));
  const WindowHandle w = helper.window(0);
  ASSERT_EQ(test::WideTitle(w), L"一行目");

  ASSERT_TRUE(PressFor(KeyAction::kNextLine));
  EXPECT_EQ(test::WideTitle(w), L"二行目");
  ASSERT_TRUE(PressFor(KeyAction::kHideShow));
  EXPECT_EQ(test::WideTitle(w), own);
  // PressFor succeeds, so the key did reach the reader, which leaves both the title and its place
  // in the text alone: showing again gives the second line, not the third.
  ASSERT_TRUE(PressFor(KeyAction::kNextLine));  // hidden: nothing moves
  EXPECT_EQ(test::WideTitle(w), own);
  ASSERT_TRUE(PressFor(KeyAction::kHideShow));
  EXPECT_EQ(test::WideTitle(w), L"二行目");
  ASSERT_TRUE(PressFor(KeyAction::kPreviousLine));
  EXPECT_EQ(test::WideTitle(w), L"一行目");
  reader.RestoreOnExit();
  EXPECT_EQ(test::WideTitle(w), own);
}

}  // namespace
}  // namespace towari
