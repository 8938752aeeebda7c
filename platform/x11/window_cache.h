// window_cache.h: the windows read, watched for changes and kept while the server reports none.
//
// Reading every window's title costs the server a few microseconds per
// request, which for a thousand windows is more than a whole xdotool run.
// So each window read is also watched (PropertyChange, StructureNotify), and
// what was read is kept while the server reports no change of it. Every
// enumeration still asks the server for the stacking list first; the change
// notices come in the stream before that reply, so the kept windows are
// exactly as the server had them at that moment, and only new or changed
// windows are read again.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "window_info.h"
#include "xcb_connection.h"

namespace towari::x11 {

class WindowCache {
 public:
  struct InfoCookies {
    xcb_get_property_cookie_t net_wm_name, wm_name, wm_state, window_type;
    xcb_get_window_attributes_cookie_t attributes;
  };

  // `drain` takes in the change notices that have come, this cache's among them.
  WindowCache(XcbConnection& x, std::function<void()> drain) : x_(x), drain_(std::move(drain)) {}
  WindowCache(const WindowCache&) = delete;
  WindowCache& operator=(const WindowCache&) = delete;

  // One window read afresh, in the caller's round trip, and not kept.
  InfoCookies SendInfo(xcb_window_t w);
  WindowInfo CollectInfo(const InfoCookies& cookies);

  // A window read ahead in the caller's round trip, kept as ReadWindows keeps it.
  void KeepInfo(xcb_window_t w, const InfoCookies& cookies) { Keep(w, CollectInfo(cookies)); }

  void Watch(xcb_window_t w);
  bool Watches(xcb_window_t w) const { return watched_.contains(w); }
  // The window as kept, or null. Only a watched window is kept: one not
  // watched is read afresh whenever it is needed.
  const WindowInfo* Kept(xcb_window_t w) const;

  // The windows as the server has them: kept ones as they are, the others
  // read and watched in one round trip. With a check window that is not
  // known yet, it is read in the same round trip. Those outside [from, to)
  // are left null, to be read when they are needed.
  std::vector<InfoPtr> ReadWindows(const std::vector<xcb_window_t>& windows,
                                   xcb_window_t check = XCB_WINDOW_NONE,
                                   bool* check_names_itself = nullptr, std::size_t from = 0,
                                   std::size_t to = SIZE_MAX);
  // The snapshot's windows left unread, all in one round trip.
  void ReadRest(Snapshot& snapshot);
  // Whether the check window names itself, as last read; nullopt when that
  // window's answer is not kept.
  std::optional<bool> KnownCheck(xcb_window_t check) const;
  bool CheckWindowNamesItself(xcb_window_t check);

  // The window as the running enumeration saw it, else as the server has it.
  // Valid until the next call into the cache.
  const WindowInfo& Info(xcb_window_t w);

  // The enumerations running, innermost last; null when none is.
  void Enter(Snapshot* snapshot) { snapshots_.push_back(snapshot); }
  void Leave() { snapshots_.pop_back(); }
  const Snapshot* enumeration() const { return snapshots_.empty() ? nullptr : snapshots_.back(); }

  // A change notice, in the order the server sent them.
  void Apply(const xcb_generic_event_t& e);

  // Windows that are no longer listed are let go, once they pile up; not
  // those that `hold` names.
  void Prune(Snapshot& listed, const std::function<bool(xcb_window_t)>& hold);

  // The running enumerations and the kept windows learn what we wrote, since
  // callers read a title back right after writing. nullopt: left as it was.
  void Rewritten(xcb_window_t w, const std::optional<Property>& net_wm_name,
                 const std::optional<Property>& wm_name);
  // What the toolkit writes of our own window: _NET_WM_NAME as UTF8_STRING,
  // exactly the title. Our own window is not watched while it carries no
  // line: each caption would bring its notices (ours, the toolkit's, the
  // window manager's answer) for nothing, so it is read afresh when a list
  // or a search needs it. `carried`: it carries a line and stays watched.
  void OwnTitle(xcb_window_t w, const std::string& utf8, bool carried);

  // Minimized counts as visible, as it does for the callers' platform.
  static bool Visible(const WindowInfo& info, bool wm_live);

 private:
  struct CheckWindow {
    xcb_window_t window;
    bool names_itself;
  };

  void Unwatch(xcb_window_t w);
  InfoPtr Keep(xcb_window_t w, WindowInfo info);
  InfoPtr ReadWindow(xcb_window_t w);
  std::optional<std::string> DecodeTitle(const WindowInfo& info) const;

  XcbConnection& x_;
  const std::function<void()> drain_;
  std::vector<Snapshot*> snapshots_;  // innermost running enumeration last
  std::unordered_set<xcb_window_t> watched_;
  std::unordered_set<xcb_window_t> own_;             // our own windows: watched only while carried
  std::unordered_map<xcb_window_t, InfoPtr> known_;  // watched, and unchanged since read
  std::optional<CheckWindow> known_check_;
  InfoPtr last_read_;  // what Info() read outside an enumeration
};

}  // namespace towari::x11
