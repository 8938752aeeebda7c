// title_marks.h: what we wrote into a window, and the title it had, left on
// the window itself.
//
// Two copies of the program can meet on one window (a start that raced
// another, an older version). Each takes a title it did not write for the
// window's own; without these marks it would take the other copy's line for
// it, and give that line back at the end.
#pragma once

#include <xcb/xcb.h>

#include <optional>

#include "title_record.h"
#include "xcb_connection.h"

namespace towari::x11 {

// A mark no larger than this is left; a title larger than that is rare
// enough to go without (the copies then meet as before).
inline constexpr std::size_t kMaxMarkBytes = 64 * 1024;

class TitleMarks {
 public:
  explicit TitleMarks(XcbConnection& x);

  // Read with the window's title, in its round trip.
  struct Cookies {
    bool sent = false;
    xcb_get_property_cookie_t line{}, own{};
  };
  Cookies Send(xcb_window_t w);
  // When `now` is the line a copy of the program left its mark of: the
  // window's own title as that copy knew it.
  std::optional<TitleRecord> Collect(const Cookies& cookies, const TitleRecord& now);

  // After a write of `line`; `own` when the title we keep as the window's
  // has changed (or is new), else null.
  void Mark(xcb_window_t w, const TitleRecord& line, const TitleRecord* own);
  // Once the window has its own title back.
  void Unmark(xcb_window_t w);

 private:
  bool ok() const { return line_ != XCB_ATOM_NONE && own_ != XCB_ATOM_NONE; }

  XcbConnection& x_;
  xcb_atom_t line_ = XCB_ATOM_NONE, own_ = XCB_ATOM_NONE;
};

}  // namespace towari::x11
