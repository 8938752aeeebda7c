// x11_window_services.h: window services for an X11 desktop, over xcb.
//
// Talks to the server through its own connection and never prints or exits:
// a window that has gone reads as no window, and a server that breaks the
// connection or stops answering (for two seconds) turns every later call into
// a no-op.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "towari/window_services.h"

namespace towari {

class X11WindowServices final : public WindowServices {
 public:
  X11WindowServices();  // $DISPLAY
  explicit X11WindowServices(const std::string& display_name);
  ~X11WindowServices() override;
  X11WindowServices(const X11WindowServices&) = delete;
  X11WindowServices& operator=(const X11WindowServices&) = delete;

  bool connected() const;

  // Requests leave in batches, one flush per round trip; the count shows
  // that an enumeration costs the same for 3 windows as for 30.
  std::uint64_t flush_count() const;

  // Inside EnumWindows the callback's reads of the visited windows come from
  // what the enumeration fetched, and cost no round trip.
  void EnumWindows(const EnumProc& proc) override;
  int GetWindowTextA(WindowHandle window, char* buffer, int count) override;
  void SetWindowTextA(WindowHandle window, std::string_view text) override;
  int IsWindowVisible(WindowHandle window) override;
  void SetWindowPos(WindowHandle window, int insertAfter, unsigned flags) override;
  void SetForegroundWindow(WindowHandle window) override;
  // _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER.
  void SetTaskbarButton(WindowHandle window, bool shown) override;
  // Kept as the window's title; the notices of the toolkit's write of it do
  // not make the next enumeration read the window again.
  void OwnWindowTitle(WindowHandle window, std::string_view title) override;
  // The connection's socket: the windows read are watched for changes.
  int NoticeDescriptor() const override;
  void ReadNotices() override;
  // Each under a brief server grab: the title read is still there when it
  // is written over, and the program's own changes are told from ours by
  // the server's change notices.
  // A step with a carrier holds the server from its enumeration's first
  // round trip, which also reads the carrier's title, to its write.
  void BeginStep(WindowHandle carrier) override;
  void EndStep() override;
  WriteResult WriteCarriedTitle(WindowHandle window, std::string_view text, TitleLedger& ledger,
                                const BeforeWrite& before_write) override;
  void GiveBackTitle(WindowHandle window, const TitleLedger& ledger) override;

 private:
  void SetNetWmStates(WindowHandle window, bool on, std::uint32_t first, std::uint32_t second);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace towari
