// other_key_client.h: another X client on the test's desktop that asks for a
// global key, as a program wanting the same key does.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace towari {

class OtherKeyClient {
 public:
  explicit OtherKeyClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~OtherKeyClient() { xcb_disconnect(c_); }
  OtherKeyClient(const OtherKeyClient&) = delete;
  OtherKeyClient& operator=(const OtherKeyClient&) = delete;

  // Takes the key before the program can: 0 when grabbed, held until this
  // client goes, else the X error code.
  int Grab(xcb_keysym_t sym, std::uint16_t mods) { return Ask(sym, mods, false); }
  // Whether someone holds the key now: 0 when it was free (and is let go
  // again at once), else the X error code.
  int Try(xcb_keysym_t sym, std::uint16_t mods) { return Ask(sym, mods, true); }

 private:
  int Ask(xcb_keysym_t sym, std::uint16_t mods, bool let_go) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c_);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
    int result = -1;
    if (codes && codes[0]) {
      xcb_generic_error_t* e = xcb_request_check(
          c_, xcb_grab_key_checked(c_, 1, root, mods, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      result = e ? e->error_code : 0;
      std::free(e);
      if (result == 0 && let_go) xcb_request_check(c_, xcb_ungrab_key_checked(c_, codes[0], root, mods));
    }
    std::free(codes);
    xcb_key_symbols_free(syms);
    return result;
  }

  xcb_connection_t* c_;
};

}  // namespace towari
