// fake_window_services.h: an in-memory desktop for the core's unit tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "towari/window_services.h"

namespace towari {

struct FakeWindow {
  WindowHandle handle = 0;
  std::optional<std::string> title;  // nullopt: the window has no title at all
  bool visible = true;
  bool topmost = false;
  bool changed = false;  // its program retitled it since our last write
};

class FakeWindowServices final : public WindowServices {
 public:
  // A new window on top of the others.
  WindowHandle Add(std::optional<std::string> title, bool visible = true);
  void Remove(WindowHandle window);
  void Raise(WindowHandle window);
  // The window's own program changes its title (not logged); the change is
  // reported to us, as a window system's notice would be.
  void Retitle(WindowHandle window, std::optional<std::string> title);
  void SetVisible(WindowHandle window, bool visible);

  const FakeWindow* Find(WindowHandle window) const;
  std::optional<std::string> TitleOf(WindowHandle window) const;
  const std::vector<FakeWindow>& windows() const { return windows_; }  // topmost first

  // Every call made, e.g. "SetWindowTextA 3 line".
  std::vector<std::string> log;
  // Called before each window is handed to an enumeration callback, so a
  // test can change the desktop in the middle of a step.
  std::function<void(WindowHandle)> on_visit;

  // A descriptor for the shell to watch (-1: none); each ReadNotices takes
  // one byte from it.
  int notice_fd = -1;
  int notice_calls = 0, notices_read = 0;
  // Writes into other windows fail (a hung or a refusing program).
  bool writes_fail = false;
  // Writes into other windows are held, as by a program that answers late:
  // each reads as failed, and arrives when DeliverLateWrites says so.
  bool writes_late = false;
  // The held writes arrive in the order made, or only the one at `index`.
  void DeliverLateWrites();
  void DeliverLateWrite(std::size_t index);
  std::size_t late_writes() const { return late_.size(); }

  void EnumWindows(const EnumProc& proc) override;
  int GetWindowTextA(WindowHandle window, char* buffer, int count) override;
  void SetWindowTextA(WindowHandle window, std::string_view text) override;
  int IsWindowVisible(WindowHandle window) override;
  void SetWindowPos(WindowHandle window, int insertAfter, unsigned flags) override;
  void SetForegroundWindow(WindowHandle window) override;
  int NoticeDescriptor() const override { return notice_fd; }
  void ReadNotices() override;
  WriteResult WriteCarriedTitle(WindowHandle window, std::string_view text, TitleLedger& ledger,
                                const BeforeWrite& before_write) override;
  void GiveBackTitle(WindowHandle window, const TitleLedger& ledger) override;

 private:
  FakeWindow* FindMutable(WindowHandle window);
  std::vector<FakeWindow> windows_;
  std::vector<std::pair<WindowHandle, std::string>> late_;
  WindowHandle next_ = 0x100;
};

}  // namespace towari
