// x11_window_services.cpp: top-level windows, their titles and stacking, over xcb.
//
// Every step sends all its requests, flushes once and then collects the
// replies in order, so an enumeration costs a fixed number of round trips
// whatever the number of windows. What was read of the windows is kept while
// the server reports no change of it (window_cache.h); our writes of titles
// are told from other clients' changes by the same notices (title_writes.h).
#include "towari/x11_window_services.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_tree.h"
#include "towari/frame_throttle.h"
#include "title_codec.h"
#include "title_writes.h"
#include "window_cache.h"
#include "window_info.h"
#include "xcb_connection.h"

namespace towari {
namespace {

using x11::Atom;
using x11::FirstWindow;
using x11::InfoPtr;
using x11::kMaxTitleBytes;
using x11::Longs;
using x11::Property;
using x11::Snapshot;
using x11::TitleWrites;
using x11::WindowCache;
using x11::WindowInfo;

constexpr std::uint32_t kMaxWindows = 4096;  // per list and per tree level

// _NET_WM_STATE actions and EWMH source indication.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

// Not offered to the callback: gone since it was listed, or a panel or the
// desktop. (A window offered unread above a step's carrier is, if it turns
// out to be one of these, not visible.)
bool Skipped(const WindowInfo& info) { return !info.alive || info.shell_window; }

}  // namespace

// The connection, what it has read and what it has written; every change
// notice goes to the writes first, which say whether it is of our own write,
// and else to the cache.
struct X11WindowServices::State {
  explicit State(const char* display_name)
      : x(display_name),
        cache(x, [this] { Drain(); }),
        writes(x, cache, [this] { Drain(); }, [this] { Sent(); }) {}

  xcb_connection_t* c() const { return x.get(); }
  xcb_atom_t atom(Atom a) const { return x.atom(a); }

  xcb_get_property_cookie_t GetProperty(xcb_window_t w, xcb_atom_t property,
                                        std::uint32_t max_bytes) {
    return x11::GetProperty(x, w, property, max_bytes);
  }
  Property AwaitProperty(xcb_get_property_cookie_t cookie) {
    return x11::AwaitProperty(x, cookie);
  }

  // Change notices, in the order the server sent them: those that came
  // with the replies, or with `read_socket` all that have come. A system
  // call for the rest after each batch would find them seldom, and the
  // next batch or our wake-up takes them in.
  void Drain(bool read_socket = false) {
    x.DrainEvents([this](const xcb_generic_event_t& e) { Apply(e); }, read_socket);
    writes.Drained();
  }

  void Apply(const xcb_generic_event_t& e) {
    if (writes.Apply(e)) return;
    cache.Apply(e);
  }

  // Requests without replies: their errors come back as events, which the
  // next batch throws away. Inside an enumeration they go out with its end.
  void Sent() {
    if (cache.enumeration()) {
      writes_pending = true;
      return;
    }
    x.Flush();
    Drain();
  }

  void SendToRoot(xcb_window_t w, xcb_atom_t type, std::uint32_t l0, std::uint32_t l1,
                  std::uint32_t l2, std::uint32_t l3) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = type;
    event.data.data32[0] = l0;
    event.data.data32[1] = l1;
    event.data.data32[2] = l2;
    event.data.data32[3] = l3;
    xcb_send_event(c(), 0 /* propagate: no */, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }

  x11::XcbConnection x;
  WindowCache cache;
  TitleWrites writes;
  bool writes_pending = false;
};

X11WindowServices::X11WindowServices() : state_(std::make_unique<State>(nullptr)) {}

X11WindowServices::X11WindowServices(const std::string& display_name)
    : state_(std::make_unique<State>(display_name.c_str())) {}

X11WindowServices::~X11WindowServices() = default;

bool X11WindowServices::connected() const { return state_->x.ok(); }

std::uint64_t X11WindowServices::flush_count() const { return state_->x.flush_count(); }

void X11WindowServices::EnumWindows(const EnumProc& proc) {
  State& s = *state_;
  if (!s.x.ok()) return;
  const xcb_window_t root = s.x.root();

  // Round 1: the manager's check window and its stacking list. The reply
  // comes after every change notice the server sent before it.
  // In a display step with a carrier, the server is held from here until the
  // step's write, and the carrier's title is read in this round trip too.
  // The news that has come first, so that what it changed is read in it.
  s.Drain(true);
  const bool read_carrier = s.writes.HoldForCarrier();
  auto check_cookie = s.GetProperty(root, s.atom(Atom::kNetSupportingWmCheck), 4);
  auto stacking_cookie = s.GetProperty(root, s.atom(Atom::kNetClientListStacking), kMaxWindows * 4);
  TitleWrites::TitleCookies carrier_cookies{};
  if (read_carrier) carrier_cookies = s.writes.SendCarrierTitle();
  // The carrier, when its program changed it since the last step, is read
  // in this round trip too: a step needs no second one.
  std::vector<std::pair<xcb_window_t, WindowCache::InfoCookies>> ahead;
  if (read_carrier && !s.cache.Kept(s.writes.step_carrier())) {
    s.cache.Watch(s.writes.step_carrier());
    ahead.emplace_back(s.writes.step_carrier(), s.cache.SendInfo(s.writes.step_carrier()));
  }
  s.x.Flush();
  const xcb_window_t check = FirstWindow(s.AwaitProperty(check_cookie));
  std::vector<xcb_window_t> windows =
      Longs(s.AwaitProperty(stacking_cookie), XCB_ATOM_WINDOW);  // bottom to top
  if (read_carrier) s.writes.CollectCarrierTitle(carrier_cookies);
  for (const auto& [w, cookies] : ahead) s.cache.KeepInfo(w, cookies);
  s.Drain();
  if (!s.x.ok()) return;

  // Round 2, when anything is not known: whether the check window names
  // itself, and the listed windows that are new or have changed. A step's
  // search looks at the carrier first and stops there when it still shows
  // our line, so the other windows are read only if the search needs them:
  // a program retitling its window costs the step nothing. The server is
  // held, so they are read as they were at the list.
  std::size_t read_from = 0, read_to = SIZE_MAX;
  if (read_carrier) {
    const auto at = std::find(windows.rbegin(), windows.rend(), s.writes.step_carrier());
    if (at != windows.rend()) {
      read_from = static_cast<std::size_t>(windows.rend() - at - 1);
      read_to = read_from + 1;
    }
  }
  const bool carrier_listed = read_to != SIZE_MAX;
  Snapshot snapshot;
  std::vector<InfoPtr> infos;
  if (check != XCB_WINDOW_NONE) {
    const std::optional<bool> check_known = s.cache.KnownCheck(check);
    if (!check_known || *check_known) {
      infos = s.cache.ReadWindows(windows, check, &snapshot.wm_live, read_from, read_to);
    } else {
      snapshot.wm_live = false;
    }
  }

  // A stale, missing or empty list: managers differ, the tree does not.
  if (!snapshot.wm_live || windows.empty()) {
    windows = x11::ClientsFromTree(s.x, kMaxWindows, [&] { s.Drain(); });
    infos = s.cache.ReadWindows(windows);
  }
  if (!s.x.ok()) return;

  snapshot.windows.reserve(windows.size());
  for (std::size_t i = windows.size(); i-- > 0;) {
    if (infos[i] && Skipped(*infos[i])) continue;
    snapshot.windows.emplace_back(windows[i], std::move(infos[i]));
  }
  s.cache.Prune(snapshot, [&](xcb_window_t w) { return s.writes.Carries(w); });

  // The snapshot lives as long as the callbacks run, even if one throws.
  struct Scope {
    State& s;
    explicit Scope(State& state, Snapshot* snap) : s(state) { s.cache.Enter(snap); }
    ~Scope() {
      s.cache.Leave();
      if (!s.cache.enumeration() && s.writes_pending) {
        s.writes_pending = false;
        s.x.Flush();
        s.Drain();
      }
    }
  } scope(s, &snapshot);
  // Above the carrier, a window not read is offered as it is: read only
  // when asked about, and then not visible if it is one not to offer.
  bool above_carrier = snapshot.wm_live && carrier_listed;
  for (; snapshot.visiting < snapshot.windows.size(); ++snapshot.visiting) {
    const auto& [window, info] = snapshot.windows[snapshot.visiting];
    if (above_carrier && window == s.writes.step_carrier()) above_carrier = false;
    if (!info && above_carrier) {
      if (!proc(window)) break;
      continue;
    }
    if (!info) s.cache.ReadRest(snapshot);
    if (Skipped(*info)) continue;
    if (!proc(window)) break;
  }
}

int X11WindowServices::GetWindowTextA(WindowHandle window, char* buffer, int count) {
  if (!buffer || count < 1) return 0;
  buffer[0] = '\0';
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return 0;
  const auto& title = s.cache.Info(window).title;
  if (!title) return 0;
  const std::size_t n = x11::Utf8PrefixLength(*title, static_cast<std::size_t>(count) - 1);
  std::memcpy(buffer, title->data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void X11WindowServices::SetWindowTextA(WindowHandle window, std::string_view text) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return;
  std::string utf8 = x11::RepairUtf8(text);
  utf8.resize(x11::Utf8PrefixLength(utf8, kMaxTitleBytes));
  const Property net{true, s.atom(Atom::kUtf8String), 8, utf8};
  // WM_NAME as STRING where Latin-1 can hold it, for readers that know no other type.
  const auto latin1 = x11::Utf8ToLatin1(utf8);
  const Property wm = latin1 ? Property{true, XCB_ATOM_STRING, 8, *latin1} : net;
  s.writes.WriteTitle(window, net, wm);
}

int X11WindowServices::IsWindowVisible(WindowHandle window) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return 0;
  if (const Snapshot* snapshot = s.cache.enumeration()) {
    const WindowInfo& info = s.cache.Info(window);
    return !Skipped(info) && WindowCache::Visible(info, snapshot->wm_live) ? 1 : 0;
  }
  // The window and the root's check window in one round trip, then the check.
  auto cookies = s.cache.SendInfo(window);
  auto check_cookie = s.GetProperty(s.x.root(), s.atom(Atom::kNetSupportingWmCheck), 4);
  s.x.Flush();
  const WindowInfo info = s.cache.CollectInfo(cookies);
  const xcb_window_t check = FirstWindow(s.AwaitProperty(check_cookie));
  s.Drain();
  if (!info.alive) return 0;
  return WindowCache::Visible(info, s.cache.CheckWindowNamesItself(check)) ? 1 : 0;
}

void X11WindowServices::SetWindowPos(WindowHandle window, int insertAfter, unsigned) {
  // Showing is left to the window's owner, which maps it itself.
  if (insertAfter != kHwndTopmost && insertAfter != kHwndNotopmost) return;
  const State& s = *state_;
  SetNetWmStates(window, insertAfter == kHwndTopmost, s.atom(Atom::kNetWmStateAbove), 0);
}

void X11WindowServices::SetTaskbarButton(WindowHandle window, bool shown) {
  const State& s = *state_;
  SetNetWmStates(window, !shown, s.atom(Atom::kNetWmStateSkipTaskbar),
                 s.atom(Atom::kNetWmStateSkipPager));
}

// Adds or removes one or two _NET_WM_STATE atoms (second 0: none).
void X11WindowServices::SetNetWmStates(WindowHandle window, bool on, std::uint32_t first,
                                       std::uint32_t second) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return;
  const xcb_atom_t net_wm_state = s.atom(Atom::kNetWmState);

  auto state_cookie = s.GetProperty(window, net_wm_state, 4096);
  const WindowInfo info = [&] {
    auto cookies = s.cache.SendInfo(window);
    s.x.Flush();
    return s.cache.CollectInfo(cookies);
  }();
  std::vector<std::uint32_t> states = Longs(s.AwaitProperty(state_cookie), XCB_ATOM_ATOM);
  s.Drain();
  if (!info.alive) return;

  if (info.mapped || info.wm_state == x11::kNormalState || info.wm_state == x11::kIconicState) {
    // A managed window: ask the manager, which keeps the geometry.
    s.SendToRoot(window, net_wm_state, on ? kStateAdd : kStateRemove, first, second,
                 kSourceApplication);
  } else {
    // Not mapped yet: the manager reads the property when it maps the window.
    for (std::uint32_t atom : {first, second}) {
      if (atom == 0) continue;
      std::erase(states, atom);
      if (on) states.push_back(atom);
    }
    xcb_change_property(s.c(), XCB_PROP_MODE_REPLACE, window, net_wm_state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
  }
  s.Sent();
}

void X11WindowServices::SetForegroundWindow(WindowHandle window) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return;
  auto active_cookie = s.GetProperty(s.x.root(), s.atom(Atom::kNetActiveWindow), 4);
  s.x.Flush();
  const xcb_window_t active = FirstWindow(s.AwaitProperty(active_cookie));
  s.Drain();
  if (!s.x.ok()) return;
  s.SendToRoot(window, s.atom(Atom::kNetActiveWindow), kSourceApplication, XCB_CURRENT_TIME, active,
               0);
  s.Sent();
}

void X11WindowServices::OwnWindowTitle(WindowHandle window, std::string_view title) {
  State& s = *state_;
  if (window == 0) return;
  const std::string utf8 = x11::RepairUtf8(title);
  s.writes.OwnTitle(window, utf8);
  s.cache.OwnTitle(window, utf8, s.writes.Carries(window));
}

int X11WindowServices::NoticeDescriptor() const {
  const State& s = *state_;
  return s.x.ok() ? xcb_get_file_descriptor(s.c()) : -1;
}

void X11WindowServices::ReadNotices() {
  State& s = *state_;
  if (s.x.ok()) s.Drain(true);
}

void X11WindowServices::BeginStep(WindowHandle carrier) {
  State& s = *state_;
  s.writes.BeginStep(carrier);
}

void X11WindowServices::EndStep() {
  State& s = *state_;
  s.writes.EndStep();
}

WindowServices::WriteResult X11WindowServices::WriteCarriedTitle(WindowHandle window,
                                                                 std::string_view text,
                                                                 TitleLedger& ledger,
                                                                 const BeforeWrite& before_write) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return WriteResult::kGone;
  const std::string utf8 = x11::RepairUtf8(text);
  const Property net{true, s.atom(Atom::kUtf8String), 8, utf8};
  // WM_NAME as STRING where Latin-1 can hold it, for readers that know no other type.
  const auto latin1 = x11::Utf8ToLatin1(utf8);
  const Property wm = latin1 ? Property{true, XCB_ATOM_STRING, 8, *latin1} : net;
  return s.writes.WriteCarried(window, net, wm, ledger, before_write);
}

void X11WindowServices::GiveBackTitle(WindowHandle window, const TitleLedger& ledger) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return;
  s.writes.GiveBack(window, ledger);
}

}  // namespace towari
