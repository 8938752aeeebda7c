// window_cache.cpp: reading windows, watching them and forgetting what changed.
#include "window_cache.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "title_codec.h"

namespace towari::x11 {
namespace {

// Windows no longer listed stay watched until there are this many more than
// twice the listed ones: letting go costs a request per window.
constexpr std::size_t kSpareWatches = 64;

// A live EWMH manager: the root names a check window that names itself.
// After a manager exits its root properties stay behind, stale.
bool WmLive(xcb_window_t check, const Property& check_of_check) {
  return check != XCB_WINDOW_NONE && FirstWindow(check_of_check) == check;
}

}  // namespace

// Only sends; CollectInfo awaits the answers. Keeping the two apart lets ReadWindows ask about
// many windows before it waits for the first.
WindowCache::InfoCookies WindowCache::SendInfo(xcb_window_t w) {
  return {GetProperty(x_, w, x_.atom(Atom::kNetWmName), kMaxTitleBytes),
          GetProperty(x_, w, XCB_ATOM_WM_NAME, kMaxTitleBytes),
          GetProperty(x_, w, x_.atom(Atom::kWmState), 8 /* state, icon window */),
          GetProperty(x_, w, x_.atom(Atom::kNetWmWindowType), 64 /* a few types */),
          xcb_get_window_attributes(x_.get(), w)};
}

WindowInfo WindowCache::CollectInfo(const InfoCookies& cookies) {
  WindowInfo info;
  info.net_wm_name = AwaitProperty(x_, cookies.net_wm_name);
  info.wm_name = AwaitProperty(x_, cookies.wm_name);
  const auto state = Longs(AwaitProperty(x_, cookies.wm_state), x_.atom(Atom::kWmState));
  if (!state.empty()) info.wm_state = state.front();
  for (std::uint32_t type : Longs(AwaitProperty(x_, cookies.window_type), XCB_ATOM_ATOM)) {
    if (type == x_.atom(Atom::kNetWmWindowTypeDock) ||
        type == x_.atom(Atom::kNetWmWindowTypeDesktop))
      info.shell_window = true;
  }
  // Attributes exist for every window; an error means it has gone.
  auto attributes = x_.Await<xcb_get_window_attributes_reply_t>(cookies.attributes.sequence);
  info.alive = attributes != nullptr;
  info.mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
  info.title = DecodeTitle(info);
  return info;
}

// Must come before the window is read, so that a change after the reading is reported and Apply
// can drop it. A window already in watched_ costs no second request.
void WindowCache::Watch(xcb_window_t w) {
  if (!watched_.insert(w).second) return;
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(x_.get(), w, XCB_CW_EVENT_MASK, &mask);
}

// Without notices a kept reading could go stale unseen, so it is dropped together with the watch.
void WindowCache::Unwatch(xcb_window_t w) {
  watched_.erase(w);
  known_.erase(w);
  const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(x_.get(), w, XCB_CW_EVENT_MASK, &none);
}

// nullptr means that no reading is kept, not that the window has gone.
const WindowInfo* WindowCache::Kept(xcb_window_t w) const {
  const auto it = known_.find(w);
  return it == known_.end() ? nullptr : it->second.get();
}

InfoPtr WindowCache::Keep(xcb_window_t w, WindowInfo info) {
  if (!info.alive) {
    known_.erase(w);
    return GoneInfo();
  }
  auto kept = std::make_shared<const WindowInfo>(std::move(info));
  // No notice would tell us it changed.
  if (!watched_.contains(w)) {
    known_.erase(w);
    return kept;
  }
  known_[w] = kept;
  return kept;
}

std::vector<InfoPtr> WindowCache::ReadWindows(const std::vector<xcb_window_t>& windows,
                                              xcb_window_t check, bool* check_names_itself,
                                              std::size_t from, std::size_t to) {
  std::vector<InfoPtr> infos(windows.size());
  std::vector<std::pair<std::size_t, InfoCookies>> asked;
  const bool ask_check =
      check != XCB_WINDOW_NONE && !(known_check_ && known_check_->window == check);
  xcb_get_property_cookie_t check_cookie{};
  if (ask_check) {
    Watch(check);
    check_cookie = GetProperty(x_, check, x_.atom(Atom::kNetSupportingWmCheck), 4);
  }
  for (std::size_t i = from; i < std::min(to, windows.size()); ++i) {
    if (auto it = known_.find(windows[i]); it != known_.end()) {
      infos[i] = it->second;
      continue;
    }
    if (!own_.contains(windows[i])) Watch(windows[i]);
    asked.emplace_back(i, SendInfo(windows[i]));
  }
  if (check_names_itself) *check_names_itself = !ask_check && known_check_->names_itself;
  if (!ask_check && asked.empty()) return infos;
  x_.Flush();
  if (ask_check) {
    const bool names_itself = WmLive(check, AwaitProperty(x_, check_cookie));
    if (check_names_itself) *check_names_itself = names_itself;
    if (x_.ok()) known_check_ = CheckWindow{check, names_itself};
  }
  for (const auto& [i, cookies] : asked) infos[i] = Keep(windows[i], CollectInfo(cookies));
  // After keeping: a notice of a change since the read must undo it.
  drain_();
  return infos;
}

// nullopt means this check window has not been asked about; false means it was and did not name
// itself.
std::optional<bool> WindowCache::KnownCheck(xcb_window_t check) const {
  if (!known_check_ || known_check_->window != check) return std::nullopt;
  return known_check_->names_itself;
}

// Both loops walk the snapshot in the same order, so the k-th null entry gets infos[k]: with
// entries 1 and 3 unread, they take infos[0] and infos[1].
void WindowCache::ReadRest(Snapshot& snapshot) {
  std::vector<xcb_window_t> unread;
  for (const auto& [w, info] : snapshot.windows) {
    if (!info) unread.push_back(w);
  }
  if (unread.empty()) return;
  std::vector<InfoPtr> infos = ReadWindows(unread);
  std::size_t k = 0;
  for (auto& [w, info] : snapshot.windows) {
    if (!info) info = std::move(infos[k++]);
  }
}

// The window as the server has it now.
InfoPtr WindowCache::ReadWindow(xcb_window_t w) {
  // Otherwise ReadWindows would answer from the kept reading without asking the server.
  known_.erase(w);
  return ReadWindows({w}).front();
}

// A window in the newest snapshot is answered from there, so repeated questions see the same
// reading. Any other window is read afresh and held in last_read_, which keeps the returned
// reference valid until the next such read.
const WindowInfo& WindowCache::Info(xcb_window_t w) {
  if (!snapshots_.empty()) {
    if (const InfoPtr* seen = snapshots_.back()->Find(w)) {
      // One missing entry fetches all of them in a single batch. ReadRest assigns in place, so
      // `seen` points at the filled entry afterwards.
      if (!*seen) ReadRest(*snapshots_.back());
      return **seen;
    }
  }
  last_read_ = ReadWindow(w);
  return *last_read_;
}

void WindowCache::Apply(const xcb_generic_event_t& e) {
  // The top bit marks events sent by another client through SendEvent; masking it lets them match
  // too.
  switch (e.response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
      if (known_check_ && p.window == known_check_->window &&
          p.atom == x_.atom(Atom::kNetSupportingWmCheck))
        known_check_.reset();
      if (p.atom != x_.atom(Atom::kNetWmName) && p.atom != XCB_ATOM_WM_NAME &&
          p.atom != x_.atom(Atom::kWmState))
        return;
      known_.erase(p.window);
      return;
    }
    case XCB_MAP_NOTIFY:
      known_.erase(reinterpret_cast<const xcb_map_notify_event_t&>(e).window);
      return;
    case XCB_UNMAP_NOTIFY:
      known_.erase(reinterpret_cast<const xcb_unmap_notify_event_t&>(e).window);
      return;
    case XCB_DESTROY_NOTIFY: {
      const xcb_window_t w = reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window;
      known_.erase(w);
      // The server may give the id to a new window later, and Watch would then skip its request if
      // the id were still here.
      watched_.erase(w);
      if (known_check_ && known_check_->window == w) known_check_.reset();
      return;
    }
    default:  // errors of requests without replies, moves, restacking
      return;
  }
}

// With 100 windows listed, nothing happens up to 2 * 100 + 64 = 264 watched ones. Beyond that
// every unlisted window is let go, except those `hold` claims and the known check window, whose
// notices are still needed.
void WindowCache::Prune(Snapshot& listed, const std::function<bool(xcb_window_t)>& hold) {
  if (watched_.size() <= 2 * listed.windows.size() + kSpareWatches) return;
  std::vector<xcb_window_t> unlisted;
  for (xcb_window_t w : watched_) {
    bool is_listed = false;
    listed.ForEach(w, [&](const InfoPtr&) { is_listed = true; });
    if (!is_listed && !hold(w) && !(known_check_ && known_check_->window == w))
      unlisted.push_back(w);
  }
  // Done after the loop above, since Unwatch erases from watched_ and would invalidate its
  // iterator.
  for (xcb_window_t w : unlisted) Unwatch(w);
}

// Asks the server each time, neither using nor updating known_check_.
bool WindowCache::CheckWindowNamesItself(xcb_window_t check) {
  if (check == XCB_WINDOW_NONE) return false;
  auto cookie = GetProperty(x_, check, x_.atom(Atom::kNetSupportingWmCheck), 4);
  x_.Flush();
  const bool live = WmLive(check, AwaitProperty(x_, cookie));
  drain_();
  return live;
}

// A usable _NET_WM_NAME wins over WM_NAME even when it is empty. nullopt means that neither has a
// type and format we can decode, which differs from an empty title.
std::optional<std::string> WindowCache::DecodeTitle(const WindowInfo& info) const {
  const Property& net = info.net_wm_name;
  // Only UTF8_STRING counts: some tools store _NET_WM_NAME as STRING.
  if (net.exists && net.format == 8 && net.type == x_.atom(Atom::kUtf8String))
    return RepairUtf8(net.bytes);
  const Property& wm = info.wm_name;
  if (!wm.exists || wm.format != 8) return std::nullopt;
  if (wm.type == XCB_ATOM_STRING) return DecodeText(TextType::kString, wm.bytes);
  if (wm.type == x_.atom(Atom::kUtf8String)) return DecodeText(TextType::kUtf8, wm.bytes);
  if (wm.type == x_.atom(Atom::kCompoundText)) return DecodeText(TextType::kCompoundText, wm.bytes);
  return std::nullopt;
}

// With a live manager WM_STATE decides, so a minimized window counts although it is unmapped.
// Without one that state cannot be relied on, and being mapped decides.
bool WindowCache::Visible(const WindowInfo& info, bool wm_live) {
  if (!info.alive) return false;
  if (!wm_live) return info.mapped;
  return info.wm_state == kNormalState || info.wm_state == kIconicState;
}

// Carries our own write into the readings, so it need not be read back; nullopt leaves that
// property as it was. Each reading is copied and then replaced, because others may share the old
// one.
void WindowCache::Rewritten(xcb_window_t w, const std::optional<Property>& net_wm_name,
                            const std::optional<Property>& wm_name) {
  auto rewritten = [&](const WindowInfo& before) {
    auto after = std::make_shared<WindowInfo>(before);
    if (net_wm_name) after->net_wm_name = *net_wm_name;
    if (wm_name) after->wm_name = *wm_name;
    after->title = DecodeTitle(*after);
    return after;
  };
  for (Snapshot* s : snapshots_) {
    s->ForEach(w, [&](InfoPtr& seen) {
      // Unread entries are skipped, as ReadRest will fetch them from the server, and gone windows
      // stay gone.
      if (seen && seen->alive) seen = rewritten(*seen);
    });
  }
  if (auto it = known_.find(w); it != known_.end()) it->second = rewritten(*it->second);
}

void WindowCache::OwnTitle(xcb_window_t w, const std::string& utf8, bool carried) {
  own_.insert(w);
  if (!carried && watched_.contains(w)) {
    Unwatch(w);
    return;
  }
  if (auto it = known_.find(w); it != known_.end()) {
    auto info = std::make_shared<WindowInfo>(*it->second);
    info->net_wm_name = Property{true, x_.atom(Atom::kUtf8String), 8, utf8};
    info->title = utf8;
    it->second = std::move(info);
  }
}

}  // namespace towari::x11
