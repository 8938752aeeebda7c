// window_services.h: what the reader needs from the window manager.
//
// The operations keep the names of the calls the program was first written
// against. Text crossing this boundary is UTF-8; byte limits count UTF-8 bytes
// and a cut never splits a character. No operation reports failure to the
// user: a handle that no longer names a window reads as an empty title and
// ignores writes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "towari/title_ledger.h"

namespace towari {

// Opaque handle of a top-level window; 0 names no window.
using WindowHandle = std::uint32_t;

// SetWindowPos's insertAfter and flags, with Win32's values, named apart from
// <windows.h>'s macros so that no include order matters.
inline constexpr int kHwndTopmost = -1;
inline constexpr int kHwndNotopmost = -2;
inline constexpr unsigned kSwpShowWindow = 0x40;

// Interface to the window manager. Abstract so that the core can be tested
// against an in-memory desktop.
class WindowServices {
 public:
  // Return true to go on, false to stop the enumeration.
  using EnumProc = std::function<bool(WindowHandle)>;

  virtual ~WindowServices() = default;

  // Calls proc once per top-level window, topmost first, synchronously.
  virtual void EnumWindows(const EnumProc& proc) = 0;

  // Copies at most count - 1 bytes of the title and a NUL into buffer;
  // returns the number of bytes copied (0 for no title or no window).
  virtual int GetWindowTextA(WindowHandle window, char* buffer, int count) = 0;

  // Replaces the title, also of another process's window.
  virtual void SetWindowTextA(WindowHandle window, std::string_view text) = 0;

  // 1 for a visible window: shown or minimized, not withdrawn.
  virtual int IsWindowVisible(WindowHandle window) = 0;

  // Keeps the window above others (kHwndTopmost) or not (kHwndNotopmost),
  // where it is: its position and size never change. kSwpShowWindow in
  // flags shows it too where the window system lets us.
  virtual void SetWindowPos(WindowHandle window, int insertAfter, unsigned flags) = 0;

  virtual void SetForegroundWindow(WindowHandle window) = 0;

  // Whether the desktop's taskbar shows a button for this window (our own
  // tool window has none). Best set before the window is first shown.
  virtual void SetTaskbarButton(WindowHandle /*window*/, bool /*shown*/) {}

  // Our own window's title, just set by us through the toolkit: a backend
  // that keeps what it read of windows need not read this one back.
  virtual void OwnWindowTitle(WindowHandle /*window*/, std::string_view /*title*/) {}

  // A descriptor that turns readable when the window system has news for
  // this connection (-1: none), and the call that takes the news in. A
  // backend that keeps what it read between calls stays current this way
  // while the program sits idle, instead of letting the news pile up.
  virtual int NoticeDescriptor() const { return -1; }
  virtual void ReadNotices() {}

  // ---- the title of a window that carries our line ----

  // Around a display step (its search and its write): a backend may read
  // what the write needs with the search, and keep it exact until the
  // write. EndStep always follows; `carrier` is the window carrying our
  // line, or 0.
  virtual void BeginStep(WindowHandle /*carrier*/) {}
  virtual void EndStep() {}

  enum class WriteResult { kWritten, kFailed, kGone };
  // Runs once the ledger knows what the write is about to replace, before the
  // write itself: whoever must know the program's values learns them first.
  using BeforeWrite = std::function<void(const TitleLedger&)>;

  // Writes `text` as the window's title. The ledger first learns every value
  // of the window's own program that the write replaces, and then records the
  // write. kFailed: the window did not take the text (it is still among our
  // writes, since it may yet arrive); kGone: there is no such window.
  virtual WriteResult WriteCarriedTitle(WindowHandle window, std::string_view text,
                                        TitleLedger& ledger, const BeforeWrite& before_write) = 0;

  // Gives each title property back the program's newest value, where it
  // still shows one of our writes; a property its program wrote since is
  // left alone.
  virtual void GiveBackTitle(WindowHandle window, const TitleLedger& ledger) = 0;

 protected:
  // The ledger's name of the one property of backends whose title is text.
  static constexpr const char* kTextProperty = "title";
};

}  // namespace towari
