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

// One window of the helper: its title, and whether it starts hidden or
// minimized.
struct HelperWindow {
  enum Show { Shown, Hidden, Minimized };
  std::wstring title;
  Show show = Shown;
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

 private:
  std::size_t expected_;
  std::vector<WindowHandle> windows_;
  void* process_ = nullptr;  // the helper's process HANDLE
};

// A window's title read directly (GetWindowTextW), independent of the
// backend under test; nullopt when the window has gone.
std::optional<std::wstring> WideTitle(WindowHandle window);
// Writes a title directly (SetWindowTextW).
bool SetWideTitle(WindowHandle window, const std::wstring& title);

}  // namespace towari::test
