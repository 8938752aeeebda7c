// x11_display_instance.h: one program per X display, held as a manager
// selection.
//
// As window managers hold WM_S0 and tray hosts _NET_SYSTEM_TRAY_S0, the
// running program owns the selection _TOWARI_INSTANCE through a window of a
// connection of its own. The server frees it the moment that connection
// closes, however the program ended, so nothing is ever left stale. A later
// start asks the owner to convert the selection to _TOWARI_OPEN with its
// request in a property of its own window (ICCCM's selection with
// parameters); the owner answers with SelectionNotify.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "towari/display_instance.h"

namespace towari {

class X11DisplayInstance final : public DisplayInstance {
 public:
  // nullptr: $DISPLAY.
  explicit X11DisplayInstance(const char* display_name = nullptr);
  ~X11DisplayInstance() override;
  X11DisplayInstance(const X11DisplayInstance&) = delete;
  X11DisplayInstance& operator=(const X11DisplayInstance&) = delete;

  bool connected() const;

  Claim ClaimDisplay() override;
  Handed Hand(std::string_view request) override;
  std::optional<std::uint32_t> owner_uid() const override { return owner_uid_; }
  int descriptor() const override;
  void Serve(const RequestHandler& handler) override;

 private:
  struct State;
  std::unique_ptr<State> s_;
  std::optional<std::uint32_t> owner_uid_;
};

}  // namespace towari
