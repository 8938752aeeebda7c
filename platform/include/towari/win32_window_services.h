// win32_window_services.h: window services for Windows, over user32's wide
// calls.
//
// Titles go through UTF-16 -> UTF-8 -> UTF-16 at this boundary, never through
// a code page, so no title is degraded. A saved title keeps the exact UTF-16
// units, and a restore puts back those units, lone surrogates included.
//
// Include this before <windows.h>: that header defines HWND_TOPMOST and the
// SWP_ flags as macros, which would break the constants of window_services.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "towari/window_services.h"

namespace towari {

// An HWND is a 32-bit value sign-extended to pointer size (so that 32-bit and
// 64-bit processes can share it): keeping the low 32 bits loses nothing, and
// the way back sign-extends them again.
constexpr WindowHandle HandleFromHwnd(std::uintptr_t hwnd) {
  return static_cast<WindowHandle>(hwnd & 0xFFFFFFFFu);
}
constexpr std::uintptr_t HwndFromHandle(WindowHandle window) {
  return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int32_t>(window)));
}

class Win32WindowServices final : public WindowServices {
 public:
  // Writes into another process's window wait at most this long for it.
  static constexpr unsigned kSendTimeoutMs = 2000;

  // Takes a snapshot of the top-level windows first, as EnumWindows itself
  // does, then calls proc outside the system callback, so that proc may do
  // anything, throw included.
  void EnumWindows(const EnumProc& proc) override;
  int GetWindowTextA(WindowHandle window, char* buffer, int count) override;
  // Sends WM_SETTEXT with a timeout, so that a hung window cannot hang us.
  void SetWindowTextA(WindowHandle window, std::string_view text) override;
  int IsWindowVisible(WindowHandle window) override;
  // insertAfter is widened as the HWND_ constants are: -1 is HWND_TOPMOST.
  void SetWindowPos(WindowHandle window, int insertAfter, int x, int y, int cx, int cy,
                    unsigned flags) override;
  void SetForegroundWindow(WindowHandle window) override;
  // raw holds the title's UTF-16LE units, without a terminating NUL.
  std::optional<SavedTitle> SaveTitle(WindowHandle window) override;
  // Puts back raw exactly; a record that is not UTF-16 (odd size) gets text.
  void RestoreTitle(WindowHandle window, const SavedTitle& saved) override;

 protected:
  // False when the window did not answer in time, refused, or has gone.
  bool WriteText(WindowHandle window, std::string_view text) override;
};

}  // namespace towari
