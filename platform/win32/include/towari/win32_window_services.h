// win32_window_services.h: window services for Windows, over user32's wide
// calls.
//
// Titles go through UTF-16 -> UTF-8 -> UTF-16 at this boundary, never through
// a code page, so no title is degraded. The ledger of a carrier keeps the
// exact UTF-16 units of each title, and the give-back puts back those units,
// lone surrogates included (a program that cut an emoji in half).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "towari/window_services.h"

namespace towari {

namespace win32 {
class TitleWriter;
}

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
  // A write into another thread's window waits at most this long for it.
  static constexpr unsigned kSendTimeoutMs = 2000;
  // How long the caller waits for such a write: it runs on a thread of its
  // own, so a program that does not answer cannot stall the interface. A
  // write still on its way after this counts as failed; it may arrive later,
  // and is then still recognised as ours.
  static constexpr unsigned kInterfaceWaitMs = 50;
  // A write the window did not take within kSendTimeoutMs is made again
  // until it answers, for this long at most: the system may drop a write
  // that timed out. At exit (the program's, the guardian's) the writes still
  // on their way are waited for as long.
  static constexpr unsigned kUnansweredWaitMs = 30000;

  // Whether the desktop window manager keeps the window from the user's
  // eyes (on another virtual desktop, a suspended app's frame); nullptr:
  // ask DWM. Where there is no DWM (Wine, no composition) nothing is.
  using CloakedQuery = std::function<bool(WindowHandle)>;

  explicit Win32WindowServices(unsigned write_wait_ms = kInterfaceWaitMs,
                               CloakedQuery cloaked = nullptr);
  // Writes still on their way get their chance, within kUnansweredWaitMs.
  ~Win32WindowServices() override;
  Win32WindowServices(const Win32WindowServices&) = delete;
  Win32WindowServices& operator=(const Win32WindowServices&) = delete;

  // The windows the shell's own task switcher offers, topmost first: not
  // cloaked, and neither a tool window nor an owned window unless it asks
  // for a taskbar button (WS_EX_APPWINDOW). Hidden windows are offered, as
  // they always were. A snapshot is taken first, as EnumWindows itself does,
  // then proc is called outside the system callback, so that proc may do
  // anything, throw included.
  void EnumWindows(const EnumProc& proc) override;
  int GetWindowTextA(WindowHandle window, char* buffer, int count) override;
  // Sends WM_SETTEXT on the writing thread; see kInterfaceWaitMs.
  void SetWindowTextA(WindowHandle window, std::string_view text) override;
  // 1 for a window that is visible and not cloaked.
  int IsWindowVisible(WindowHandle window) override;
  // insertAfter is widened as the HWND_ constants are: -1 is HWND_TOPMOST.
  void SetWindowPos(WindowHandle window, int insertAfter, unsigned flags) override;
  void SetForegroundWindow(WindowHandle window) override;
  // The ledger's one property, "title", holds UTF-16LE units (format 16).
  WriteResult WriteCarriedTitle(WindowHandle window, std::string_view text, TitleLedger& ledger,
                                const BeforeWrite& before_write) override;
  void GiveBackTitle(WindowHandle window, const TitleLedger& ledger) override;

 private:
  bool Cloaked(WindowHandle window) const;

  unsigned write_wait_ms_;
  CloakedQuery cloaked_;
  std::unique_ptr<win32::TitleWriter> writer_;
};

}  // namespace towari
