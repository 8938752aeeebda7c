// helper_process.h: other processes for the Win32 tests: the title helper,
// whose windows the tests act on, and short commands such as reg.exe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "towari/window_services.h"

namespace towari::test {

inline constexpr std::chrono::milliseconds kProcessTimeout{20000};

// Runs a command line to its end; its exit code, or nullopt when it did not
// start or did not end within the timeout (it is then terminated).
std::optional<unsigned long> RunCommand(const std::wstring& command_line);

// One window of the helper: its title, whether it starts hidden or
// minimized, and what kind of window it is (see title_helper.cpp).
struct HelperWindow {
  enum Show { Shown, Hidden, Minimized };
  enum Kind : unsigned { kTool = 1, kAppWindow = 2, kOwned = 4, kRefuses = 8, kHangs = 16 };
  std::wstring title;
  Show show = Shown;
  unsigned kind = 0;
};

// The helper process with its windows, created in the order given (so the
// last is on top). Ended by its process handle when this goes.
class TitleHelper {
 public:
  explicit TitleHelper(const std::vector<HelperWindow>& windows);
  ~TitleHelper();
  TitleHelper(const TitleHelper&) = delete;
  TitleHelper& operator=(const TitleHelper&) = delete;

  // True once the helper has said ready with one handle per window.
  bool ready() const { return windows_.size() == expected_; }
  const std::vector<WindowHandle>& windows() const { return windows_; }
  WindowHandle window(std::size_t i) const { return windows_.at(i); }

  // Closes one window and returns once it is gone (the helper destroys it
  // while handling WM_CLOSE); false when that did not happen in time.
  bool Close(std::size_t i);
  // The thread of a kHangs window stops answering for `ms` milliseconds (0:
  // for good); true once it has begun.
  bool Hang(std::size_t i, unsigned ms = 0);
  // Returns once the helper has handled every message sent to window i
  // before this call; false when that did not happen in time.
  bool Sync(std::size_t i);

 private:
  std::size_t expected_;
  std::vector<WindowHandle> windows_;
  void* process_ = nullptr;  // the helper's process HANDLE
};

// A program started with pipes for its standard input and output, ended by
// its process handle when this goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::wstring& command_line);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  unsigned long pid() const { return pid_; }
  // One line of its output without the line end; nullopt when it ended or
  // said nothing within the timeout (it is then terminated).
  std::optional<std::string> ReadLine();
  bool WriteLine(const std::string& line);
  // Its exit code once it has ended; nullopt when it did not end in time.
  std::optional<unsigned long> Wait();
  // TerminateProcess, as Task Manager's "End task" or taskkill /F does.
  void Kill();
  // Returns once a GUI program waits for input with its windows made.
  bool WaitForInputIdle();

 private:
  void* process_ = nullptr;  // HANDLEs
  void* in_ = nullptr;
  void* out_ = nullptr;
  unsigned long pid_ = 0;
};

// Another process, taken by its id while it runs, to wait for its end.
class WatchedProcess {
 public:
  explicit WatchedProcess(unsigned long pid);
  ~WatchedProcess();
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;
  bool ok() const { return process_ != nullptr; }
  std::optional<unsigned long> Wait();

 private:
  void* process_ = nullptr;
};

// Whether the tests run under Wine, whose own programs stand in for
// Windows' (Notepad, the Registry Editor).
bool UnderWine();

// The path of a program built beside the test executables.
std::wstring BesideTests(const std::wstring& name);
// One argument quoted as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg);

// The visible, titled top-level windows of a process, topmost first.
std::vector<WindowHandle> WindowsOf(unsigned long pid);

// A window's title read directly (GetWindowTextW), independent of the
// backend under test; nullopt when the window has gone.
std::optional<std::wstring> WideTitle(WindowHandle window);
// Whether the window shows `title` within the timeout, read as WideTitle
// does; for a write made on another thread or by another process.
bool ShowsTitleWithin(WindowHandle window, const std::wstring& title,
                      std::chrono::milliseconds timeout);
// Writes a title directly (SetWindowTextW).
bool SetWideTitle(WindowHandle window, const std::wstring& title);

}  // namespace towari::test
