// x11_window_services.cpp: top-level windows, their titles and stacking, over xcb.
//
// Every step sends all its requests, flushes once and then collects the
// replies in order, so an enumeration costs a fixed number of round trips
// whatever the number of windows.
//
// Reading every window's title costs the server a few microseconds per
// request, which for a thousand windows is more than a whole xdotool run.
// So each window read is also watched (PropertyChange, StructureNotify), and
// what was read is kept while the server reports no change of it. Every
// enumeration still asks the server for the stacking list first; the change
// notices come in the stream before that reply, so the kept windows are
// exactly as the server had them at that moment, and only new or changed
// windows are read again.
#include "towari/x11_window_services.h"

#include <algorithm>
#include <array>
#include <set>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client_tree.h"
#include "window_info.h"
#include "title_codec.h"
#include "title_record.h"
#include "xcb_connection.h"

namespace towari {
namespace {

using x11::Atom;
using x11::FirstWindow;
using x11::GoneInfo;
using x11::InfoPtr;
using x11::Longs;
using x11::Property;
using x11::Reply;
using x11::Snapshot;
using x11::ToProperty;
using x11::WindowInfo;

// What an enumeration reads of each title: far beyond what a title bar shows.
constexpr std::uint32_t kMaxTitleBytes = 64 * 1024;
static_assert(kMaxTitleBytes % 4 == 0);
// What the window's own title is read as before we write over it, and given
// back as: whole, up to a size no title comes near.
constexpr std::uint32_t kWholeTitleBytes = 64 * 1024 * 1024;
// Requests carry at most this much of a property: beyond 256 KiB the server
// would need BIG-REQUESTS, and a request too long breaks the connection.
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::uint32_t kMaxWindows = 4096;  // per list and per tree level
// What a screen shows a frame for.
constexpr std::chrono::milliseconds kFrame{16};

// ICCCM WM_STATE values.
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

// _NET_WM_STATE actions and EWMH source indication.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

struct InfoCookies {
  xcb_get_property_cookie_t net_wm_name, wm_name, wm_state, window_type;
  xcb_get_window_attributes_cookie_t attributes;
};

// Windows no longer listed stay watched until there are this many more than
// twice the listed ones: letting go costs a request per window.
constexpr std::size_t kSpareWatches = 64;

}  // namespace

struct X11WindowServices::State {
  explicit State(const char* display_name) : x(display_name) {}

  xcb_connection_t* c() const { return x.get(); }
  xcb_atom_t atom(Atom a) const { return x.atom(a); }

  xcb_get_property_cookie_t GetProperty(xcb_window_t w, xcb_atom_t property,
                                        std::uint32_t max_bytes) {
    return xcb_get_property(c(), 0 /* delete: no */, w, property, XCB_GET_PROPERTY_TYPE_ANY,
                            0 /* offset */, max_bytes / 4 /* length in 32-bit units */);
  }

  Property AwaitProperty(xcb_get_property_cookie_t cookie) {
    return ToProperty(x.Await<xcb_get_property_reply_t>(cookie.sequence).get());
  }

  InfoCookies SendInfo(xcb_window_t w) {
    return {GetProperty(w, atom(Atom::kNetWmName), kMaxTitleBytes),
            GetProperty(w, XCB_ATOM_WM_NAME, kMaxTitleBytes),
            GetProperty(w, atom(Atom::kWmState), 8 /* state, icon window */),
            GetProperty(w, atom(Atom::kNetWmWindowType), 64 /* a few types */),
            xcb_get_window_attributes(c(), w)};
  }

  WindowInfo CollectInfo(const InfoCookies& cookies) {
    WindowInfo info;
    info.net_wm_name = AwaitProperty(cookies.net_wm_name);
    info.wm_name = AwaitProperty(cookies.wm_name);
    const auto state = Longs(AwaitProperty(cookies.wm_state), atom(Atom::kWmState));
    if (!state.empty()) info.wm_state = state.front();
    for (std::uint32_t type : Longs(AwaitProperty(cookies.window_type), XCB_ATOM_ATOM)) {
      if (type == atom(Atom::kNetWmWindowTypeDock) || type == atom(Atom::kNetWmWindowTypeDesktop))
        info.shell_window = true;
    }
    // Attributes exist for every window; an error means it has gone.
    auto attributes = x.Await<xcb_get_window_attributes_reply_t>(cookies.attributes.sequence);
    info.alive = attributes != nullptr;
    info.mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    info.title = DecodeTitle(info);
    return info;
  }

  // ---- windows read and kept ----

  void Watch(xcb_window_t w) {
    if (!watched.insert(w).second) return;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c(), w, XCB_CW_EVENT_MASK, &mask);
  }

  void Unwatch(xcb_window_t w) {
    watched.erase(w);
    known.erase(w);
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c(), w, XCB_CW_EVENT_MASK, &none);
  }

  InfoPtr Keep(xcb_window_t w, WindowInfo info) {
    if (!info.alive) {
      known.erase(w);
      return GoneInfo();
    }
    auto kept = std::make_shared<const WindowInfo>(std::move(info));
    known[w] = kept;
    return kept;
  }

  // The windows as the server has them: kept ones as they are, the others
  // read and watched in one round trip. With a check window that is not
  // known yet, it is read in the same round trip.
  std::vector<InfoPtr> ReadWindows(const std::vector<xcb_window_t>& windows,
                                   xcb_window_t check = XCB_WINDOW_NONE,
                                   bool* check_names_itself = nullptr) {
    std::vector<InfoPtr> infos(windows.size());
    std::vector<std::pair<std::size_t, InfoCookies>> asked;
    const bool ask_check =
        check != XCB_WINDOW_NONE && !(known_check && known_check->window == check);
    xcb_get_property_cookie_t check_cookie{};
    if (ask_check) {
      Watch(check);
      check_cookie = GetProperty(check, atom(Atom::kNetSupportingWmCheck), 4);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (auto it = known.find(windows[i]); it != known.end()) {
        infos[i] = it->second;
        continue;
      }
      Watch(windows[i]);
      asked.emplace_back(i, SendInfo(windows[i]));
    }
    if (check_names_itself) *check_names_itself = !ask_check && known_check->names_itself;
    if (!ask_check && asked.empty()) return infos;
    x.Flush();
    if (ask_check) {
      const bool names_itself = WmLive(check, AwaitProperty(check_cookie));
      if (check_names_itself) *check_names_itself = names_itself;
      if (x.ok()) known_check = CheckWindow{check, names_itself};
    }
    for (const auto& [i, cookies] : asked) infos[i] = Keep(windows[i], CollectInfo(cookies));
    // After keeping: a notice of a change since the read must undo it.
    Drain();
    return infos;
  }

  // The window as the server has it now.
  InfoPtr ReadWindow(xcb_window_t w) {
    known.erase(w);
    return ReadWindows({w}).front();
  }

  // The window as the running enumeration saw it, else as the server has it.
  // Valid until the next call into the state.
  const WindowInfo& Info(xcb_window_t w) {
    if (!snapshots.empty()) {
      if (const InfoPtr* seen = snapshots.back()->Find(w)) return **seen;
    }
    last_read = ReadWindow(w);
    return *last_read;
  }

  // Change notices, in the order the server sent them.
  void Drain() {
    x.DrainEvents([this](const xcb_generic_event_t& e) { Apply(e); });
    // Notices of our own writes older than the newest reply have all come.
    const unsigned int synced = x.last_reply_sequence();
    std::erase_if(own_changes, [&](const OwnChange& o) {
      return static_cast<int>(o.sequence - synced) < 0;
    });
  }

  void Apply(const xcb_generic_event_t& e) {
    switch (e.response_type & 0x7F) {
      case XCB_PROPERTY_NOTIFY: {
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        if (known_check && p.window == known_check->window &&
            p.atom == atom(Atom::kNetSupportingWmCheck))
          known_check.reset();
        if (p.atom != atom(Atom::kNetWmName) && p.atom != XCB_ATOM_WM_NAME &&
            p.atom != atom(Atom::kWmState))
          return;
        if (TakeOwnChange(p.window, p.atom, e.full_sequence)) return;
        // The toolkit writing our own window's title, which we were told.
        if (p.atom != atom(Atom::kWmState) && own_titles.contains(p.window) &&
            !carried.contains(p.window))
          return;
        known.erase(p.window);
        if (p.atom != atom(Atom::kWmState) && carried.contains(p.window))
          changed_by_others.insert({p.window, p.atom});
        return;
      }
      case XCB_MAP_NOTIFY:
        known.erase(reinterpret_cast<const xcb_map_notify_event_t&>(e).window);
        return;
      case XCB_UNMAP_NOTIFY:
        known.erase(reinterpret_cast<const xcb_unmap_notify_event_t&>(e).window);
        return;
      case XCB_DESTROY_NOTIFY: {
        const xcb_window_t w = reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window;
        known.erase(w);
        watched.erase(w);
        carried.erase(w);
        own_titles.erase(w);
        std::erase_if(changed_by_others, [&](const auto& c) { return c.first == w; });
        if (known_check && known_check->window == w) known_check.reset();
        std::erase_if(own_changes, [&](const OwnChange& o) { return o.window == w; });
        return;
      }
      default:  // errors of requests without replies, moves, restacking
        return;
    }
  }

  // The server reports each of our writes back to us, stamped with its
  // request's number. One notice per write is ours; any more (another
  // client's change right after ours) counts as a change.
  bool TakeOwnChange(xcb_window_t w, xcb_atom_t property, unsigned int sequence) {
    auto it = std::find_if(own_changes.begin(), own_changes.end(), [&](const OwnChange& o) {
      return o.window == w && o.property == property && o.sequence == sequence;
    });
    if (it == own_changes.end()) return false;
    own_changes.erase(it);
    return true;
  }

  // Windows that are no longer listed are let go, once they pile up.
  void Prune(Snapshot& listed) {
    if (watched.size() <= 2 * listed.windows.size() + kSpareWatches) return;
    std::vector<xcb_window_t> unlisted;
    for (xcb_window_t w : watched) {
      bool is_listed = false;
      listed.ForEach(w, [&](const InfoPtr&) { is_listed = true; });
      if (!is_listed && !carried.contains(w) && !(known_check && known_check->window == w))
        unlisted.push_back(w);
    }
    for (xcb_window_t w : unlisted) Unwatch(w);
  }

  // A live EWMH manager: the root names a check window that names itself.
  // After a manager exits its root properties stay behind, stale.
  static bool WmLive(xcb_window_t check, const Property& check_of_check) {
    return check != XCB_WINDOW_NONE && FirstWindow(check_of_check) == check;
  }

  bool CheckWindowNamesItself(xcb_window_t check) {
    if (check == XCB_WINDOW_NONE) return false;
    auto cookie = GetProperty(check, atom(Atom::kNetSupportingWmCheck), 4);
    x.Flush();
    const bool live = WmLive(check, AwaitProperty(cookie));
    Drain();
    return live;
  }

  std::optional<std::string> DecodeTitle(const WindowInfo& info) const {
    const Property& net = info.net_wm_name;
    // Only UTF8_STRING counts: some tools store _NET_WM_NAME as STRING.
    if (net.exists && net.format == 8 && net.type == atom(Atom::kUtf8String))
      return x11::RepairUtf8(net.bytes);
    const Property& wm = info.wm_name;
    if (!wm.exists || wm.format != 8) return std::nullopt;
    if (wm.type == XCB_ATOM_STRING) return x11::DecodeText(x11::TextType::kString, wm.bytes);
    if (wm.type == atom(Atom::kUtf8String)) return x11::DecodeText(x11::TextType::kUtf8, wm.bytes);
    if (wm.type == atom(Atom::kCompoundText))
      return x11::DecodeText(x11::TextType::kCompoundText, wm.bytes);
    return std::nullopt;
  }

  // Minimized counts as visible, as it does for the callers' platform.
  static bool Visible(const WindowInfo& info, bool wm_live) {
    if (!info.alive) return false;
    if (!wm_live) return info.mapped;
    return info.wm_state == kNormalState || info.wm_state == kIconicState;
  }

  // Replaces or deletes one property; `existed` says whether it is there
  // now, as far as we know. Each request that changes it is recorded, since
  // the server reports it back to us and that report is not a change by
  // anyone else.
  void Put(xcb_window_t w, xcb_atom_t property, const Property& p, bool existed) {
    auto ours = [&](unsigned int sequence) {
      if (watched.contains(w)) own_changes.push_back({w, property, sequence});
    };
    if (!p.exists) {
      if (existed) ours(xcb_delete_property(c(), w, property).sequence);
      return;
    }
    const std::size_t unit = p.format / 8;
    const std::size_t chunk = kChunkBytes - kChunkBytes % unit;
    std::size_t done = 0;
    do {
      const std::size_t n = std::min(chunk, p.bytes.size() - done);
      ours(xcb_change_property(c(), done == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, w,
                               property, p.type, p.format,
                               /* length in units of the format */
                               static_cast<std::uint32_t>(n / unit), p.bytes.data() + done)
               .sequence);
      done += n;
    } while (done < p.bytes.size());
  }

  // The running enumerations and the kept windows learn what we wrote, since
  // callers read a title back right after writing. nullopt: left as it was.
  void Rewritten(xcb_window_t w, const std::optional<Property>& net_wm_name,
                 const std::optional<Property>& wm_name) {
    auto rewritten = [&](const WindowInfo& before) {
      auto after = std::make_shared<WindowInfo>(before);
      if (net_wm_name) after->net_wm_name = *net_wm_name;
      if (wm_name) after->wm_name = *wm_name;
      after->title = DecodeTitle(*after);
      return after;
    };
    for (Snapshot* s : snapshots) {
      s->ForEach(w, [&](InfoPtr& seen) {
        if (seen->alive) seen = rewritten(*seen);
      });
    }
    if (auto it = known.find(w); it != known.end()) it->second = rewritten(*it->second);
    if (w == step.carrier) step.carrier_now.reset();
  }

  // Writes both title properties.
  void WriteTitle(xcb_window_t w, const Property& net_wm_name, const Property& wm_name) {
    // A delete of a property that is not there sends no notice.
    const auto it = known.find(w);
    const bool net_existed = it == known.end() || it->second->net_wm_name.exists;
    const bool wm_existed = it == known.end() || it->second->wm_name.exists;
    if (it == known.end() && (!net_wm_name.exists || !wm_name.exists)) {
      // Unknown: send the delete, but do not count on its notice.
      if (!net_wm_name.exists) xcb_delete_property(c(), w, atom(Atom::kNetWmName));
      if (!wm_name.exists) xcb_delete_property(c(), w, XCB_ATOM_WM_NAME);
    }
    Put(w, atom(Atom::kNetWmName), net_wm_name, net_existed && it != known.end());
    Put(w, XCB_ATOM_WM_NAME, wm_name, wm_existed && it != known.end());
    Rewritten(w, net_wm_name, wm_name);
    Sent();
  }

  // ---- the title of a window that carries our line ----

  // Keeps every other client's requests waiting, so that what we read of a
  // title is still there when we write over it. Held only across requests
  // the server answers itself; released on every path.
  struct Grab {
    State& s;
    const bool outer;  // a display step's grab already holds the server
    explicit Grab(State& state) : s(state), outer(state.step.grabbed) {
      if (!outer) xcb_grab_server(s.c());
    }
    ~Grab() {
      if (outer) return;
      xcb_ungrab_server(s.c());
      s.x.Flush();
      s.Drain();
    }
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;
  };

  struct TitleNow {
    Property net_wm_name, wm_name;
  };

  // A display step: the carrier's title is read with the stacking list, in
  // its round trip, under a grab held until the step's write is done.
  struct Step {
    bool active = false;
    xcb_window_t carrier = XCB_WINDOW_NONE;
    bool grabbed = false;
    std::optional<TitleNow> carrier_now;  // as read under the grab, unless written since
  } step;
  std::optional<std::chrono::steady_clock::time_point> last_step;

  // Both title properties as the server holds them, whole; nullopt when the
  // window has gone. Notices that came before the answer are taken in first.
  struct TitleCookies {
    xcb_get_property_cookie_t net, wm;
    xcb_get_window_attributes_cookie_t attributes;
  };
  TitleCookies SendTitleNow(xcb_window_t w) {
    return {GetProperty(w, atom(Atom::kNetWmName), kWholeTitleBytes),
            GetProperty(w, XCB_ATOM_WM_NAME, kWholeTitleBytes), xcb_get_window_attributes(c(), w)};
  }
  std::optional<TitleNow> CollectTitleNow(const TitleCookies& cookies) {
    TitleNow now{AwaitProperty(cookies.net), AwaitProperty(cookies.wm)};
    const bool alive =
        x.Await<xcb_get_window_attributes_reply_t>(cookies.attributes.sequence) != nullptr;
    if (!alive || !x.ok()) return std::nullopt;
    return now;
  }
  std::optional<TitleNow> ReadTitleNow(xcb_window_t w) {
    if (step.grabbed && w == step.carrier && step.carrier_now) {
      auto now = std::move(step.carrier_now);
      step.carrier_now.reset();
      return now;
    }
    const TitleCookies cookies = SendTitleNow(w);
    x.Flush();
    auto now = CollectTitleNow(cookies);
    Drain();
    return now;
  }

  // Whether someone else changed the property since our last write; asking
  // forgets it, since a write or a give-back follows.
  bool TakeChangedByOthers(xcb_window_t w, xcb_atom_t property) {
    return changed_by_others.erase({w, property}) > 0;
  }

  TitleProperty ToLedger(const Property& p) {
    if (!p.exists) return {};
    return TitleProperty{true, x.AtomName(p.type), p.format, p.bytes};
  }

  std::optional<Property> FromLedger(const TitleProperty& t) {
    Property p;
    if (!t.exists) return p;
    if (t.format != 8 && t.format != 16 && t.format != 32) return std::nullopt;
    if (t.bytes.size() % (t.format / 8) != 0) return std::nullopt;
    p.exists = true;
    p.type = x.InternAtom(t.type);
    p.format = t.format;
    p.bytes = t.bytes;
    if (p.type == XCB_ATOM_NONE) return std::nullopt;
    return p;
  }

  // The title properties by the names the ledger knows them by.
  struct Slot {
    const char* name;
    xcb_atom_t atom;
    Property TitleNow::*now;
  };
  std::array<Slot, 2> Slots() const {
    return {Slot{"_NET_WM_NAME", atom(Atom::kNetWmName), &TitleNow::net_wm_name},
            Slot{"WM_NAME", XCB_ATOM_WM_NAME, &TitleNow::wm_name}};
  }

  // Requests without replies: their errors come back as events, which the
  // next batch throws away. Inside an enumeration they go out with its end.
  void Sent() {
    if (!snapshots.empty()) {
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

  x11::PropertyRecord ToRecord(const Property& p) {
    x11::PropertyRecord r;
    if (!p.exists) return r;
    r.exists = true;
    r.type = x.AtomName(p.type);
    r.format = p.format;
    r.bytes = p.bytes;
    return r;
  }

  std::optional<Property> FromRecord(const x11::PropertyRecord& r) {
    Property p;
    if (!r.exists) return p;
    p.exists = true;
    p.type = x.InternAtom(r.type);
    p.format = r.format;
    p.bytes = r.bytes.substr(0, kMaxTitleBytes);  // a multiple of 4: units stay whole
    if (p.type == XCB_ATOM_NONE) return std::nullopt;
    return p;
  }

  bool Restore(xcb_window_t w, std::string_view raw) {
    const auto record = x11::ParseTitleRecord(raw);
    if (!record || w == XCB_WINDOW_NONE || !x.ok()) return false;
    const auto net = FromRecord(record->net_wm_name);
    const auto wm = FromRecord(record->wm_name);
    if (!net || !wm) return false;
    WriteTitle(w, *net, *wm);
    return x.ok();
  }

  struct CheckWindow {
    xcb_window_t window;
    bool names_itself;
  };
  struct OwnChange {
    xcb_window_t window;
    xcb_atom_t property;
    unsigned int sequence;
  };

  x11::XcbConnection x;
  std::vector<Snapshot*> snapshots;  // innermost running enumeration last
  bool writes_pending = false;
  std::unordered_set<xcb_window_t> watched;
  std::unordered_map<xcb_window_t, InfoPtr> known;  // watched, and unchanged since read
  std::optional<CheckWindow> known_check;
  std::vector<OwnChange> own_changes;  // notices of our writes still to come
  std::unordered_set<xcb_window_t> carried;  // windows whose titles we keep a ledger of
  std::unordered_map<xcb_window_t, std::string> own_titles;  // our windows, as we titled them
  std::set<std::pair<xcb_window_t, xcb_atom_t>> changed_by_others;  // since our last write
  InfoPtr last_read;                   // what Info() read outside an enumeration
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
  const bool read_carrier = s.step.active && !s.step.grabbed && s.step.carrier != XCB_WINDOW_NONE;
  if (read_carrier) {
    xcb_grab_server(s.c());
    s.step.grabbed = true;
  }
  auto check_cookie = s.GetProperty(root, s.atom(Atom::kNetSupportingWmCheck), 4);
  auto stacking_cookie = s.GetProperty(root, s.atom(Atom::kNetClientListStacking), kMaxWindows * 4);
  State::TitleCookies carrier_cookies{};
  if (read_carrier) carrier_cookies = s.SendTitleNow(s.step.carrier);
  s.x.Flush();
  const xcb_window_t check = FirstWindow(s.AwaitProperty(check_cookie));
  std::vector<xcb_window_t> windows =
      Longs(s.AwaitProperty(stacking_cookie), XCB_ATOM_WINDOW);  // bottom to top
  if (read_carrier) s.step.carrier_now = s.CollectTitleNow(carrier_cookies);
  s.Drain();
  if (!s.x.ok()) return;

  // Round 2, when anything is not known: whether the check window names
  // itself, and the listed windows that are new or have changed.
  Snapshot snapshot;
  std::vector<InfoPtr> infos;
  if (check != XCB_WINDOW_NONE) {
    const bool check_known = s.known_check && s.known_check->window == check;
    if (!check_known || s.known_check->names_itself) {
      infos = s.ReadWindows(windows, check, &snapshot.wm_live);
    } else {
      snapshot.wm_live = false;
    }
  }

  // A stale, missing or empty list: managers differ, the tree does not.
  if (!snapshot.wm_live || windows.empty()) {
    windows = x11::ClientsFromTree(s.x, kMaxWindows, [&] { s.Drain(); });
    infos = s.ReadWindows(windows);
  }
  if (!s.x.ok()) return;

  snapshot.windows.reserve(windows.size());
  for (std::size_t i = windows.size(); i-- > 0;) {
    if (!infos[i]->alive) continue;  // gone since it was listed
    if (infos[i]->shell_window) continue;
    snapshot.windows.emplace_back(windows[i], std::move(infos[i]));
  }
  snapshot.Index();
  s.Prune(snapshot);

  // The snapshot lives as long as the callbacks run, even if one throws.
  struct Scope {
    State& s;
    explicit Scope(State& state, Snapshot* snap) : s(state) { s.snapshots.push_back(snap); }
    ~Scope() {
      s.snapshots.pop_back();
      if (s.snapshots.empty() && s.writes_pending) {
        s.writes_pending = false;
        s.x.Flush();
        s.Drain();
      }
    }
  } scope(s, &snapshot);
  for (; snapshot.visiting < snapshot.windows.size(); ++snapshot.visiting) {
    if (!proc(snapshot.windows[snapshot.visiting].first)) break;
  }
}

int X11WindowServices::GetWindowTextA(WindowHandle window, char* buffer, int count) {
  if (!buffer || count < 1) return 0;
  buffer[0] = '\0';
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return 0;
  const auto& title = s.Info(window).title;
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
  s.WriteTitle(window, net, wm);
}

int X11WindowServices::IsWindowVisible(WindowHandle window) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return 0;
  if (!s.snapshots.empty()) {
    const Snapshot& snapshot = *s.snapshots.back();
    return State::Visible(s.Info(window), snapshot.wm_live) ? 1 : 0;
  }
  // The window and the root's check window in one round trip, then the check.
  auto cookies = s.SendInfo(window);
  auto check_cookie = s.GetProperty(s.x.root(), s.atom(Atom::kNetSupportingWmCheck), 4);
  s.x.Flush();
  const WindowInfo info = s.CollectInfo(cookies);
  const xcb_window_t check = FirstWindow(s.AwaitProperty(check_cookie));
  s.Drain();
  if (!info.alive) return 0;
  return State::Visible(info, s.CheckWindowNamesItself(check)) ? 1 : 0;
}

void X11WindowServices::SetWindowPos(WindowHandle window, int insertAfter, int, int, int, int,
                                     unsigned) {
  // Position and size are never touched: callers pass SWP_NOMOVE | SWP_NOSIZE.
  // SWP_SHOWWINDOW is left to the window's owner, which shows it itself.
  if (insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) return;
  const State& s = *state_;
  SetNetWmStates(window, insertAfter == HWND_TOPMOST, s.atom(Atom::kNetWmStateAbove), 0);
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
    auto cookies = s.SendInfo(window);
    s.x.Flush();
    return s.CollectInfo(cookies);
  }();
  std::vector<std::uint32_t> states = Longs(s.AwaitProperty(state_cookie), XCB_ATOM_ATOM);
  s.Drain();
  if (!info.alive) return;

  if (info.mapped || info.wm_state == kNormalState || info.wm_state == kIconicState) {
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
  s.own_titles[window] = utf8;
  // What the toolkit writes: _NET_WM_NAME as UTF8_STRING, exactly the title.
  if (auto it = s.known.find(window); it != s.known.end()) {
    auto info = std::make_shared<WindowInfo>(*it->second);
    info->net_wm_name = Property{true, s.atom(Atom::kUtf8String), 8, utf8};
    info->title = utf8;
    it->second = std::move(info);
  }
}

int X11WindowServices::NoticeDescriptor() const {
  const State& s = *state_;
  return s.x.ok() ? xcb_get_file_descriptor(s.c()) : -1;
}

void X11WindowServices::ReadNotices() {
  State& s = *state_;
  if (s.x.ok()) s.Drain();
}

std::optional<SavedTitle> X11WindowServices::SaveTitle(WindowHandle window) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return std::nullopt;
  const WindowInfo& info = s.Info(window);
  if (!info.alive) return std::nullopt;
  const x11::TitleRecord record{s.ToRecord(info.net_wm_name), s.ToRecord(info.wm_name)};
  if ((record.net_wm_name.exists && record.net_wm_name.type.empty()) ||
      (record.wm_name.exists && record.wm_name.type.empty()))
    return std::nullopt;  // the server did not name the type
  return SavedTitle{info.title.value_or(std::string()), x11::FormatTitleRecord(record)};
}

void X11WindowServices::RestoreTitle(WindowHandle window, const SavedTitle& saved) {
  if (window == 0 || !state_->x.ok()) return;
  if (!x11::ParseTitleRecord(saved.raw)) {
    SetWindowTextA(window, saved.text);
    return;
  }
  state_->Restore(window, saved.raw);
}

void X11WindowServices::BeginStep(WindowHandle carrier) {
  State& s = *state_;
  s.step = State::Step{};
  s.step.active = true;
  s.step.carrier = s.carried.contains(carrier) ? carrier : xcb_window_t{XCB_WINDOW_NONE};
  // Steps less than a frame apart (auto-advance at its fastest) are seen no
  // sooner for a faster reply, and spinning for it would take as much CPU
  // as the rest of the step: their waits sleep.
  const auto now = std::chrono::steady_clock::now();
  const bool burst = s.last_step && now - *s.last_step < kFrame;
  s.last_step = now;
  s.x.SetSpin(burst ? std::chrono::microseconds::zero() : x11::XcbConnection::kSpin);
}

void X11WindowServices::EndStep() {
  State& s = *state_;
  const bool grabbed = s.step.grabbed;
  s.step = State::Step{};
  s.x.SetSpin(x11::XcbConnection::kSpin);
  if (!grabbed || !s.x.ok()) return;
  xcb_ungrab_server(s.c());
  s.x.Flush();
  s.Drain();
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

  // Watched, so that its program's changes are reported to us from now on.
  s.Watch(window);
  s.carried.insert(window);
  State::Grab grab(s);
  const auto now = s.ReadTitleNow(window);
  if (!now) {
    s.carried.erase(window);
    return WriteResult::kGone;
  }
  for (const State::Slot& slot : s.Slots()) {
    PropertyLedger& p = Entry(ledger, slot.name);
    s.TakeChangedByOthers(window, slot.atom);  // our write is the newest from here
    TakeBeforeWrite(p, s.ToLedger((*now).*slot.now));
    RecordWrite(p, s.ToLedger(slot.atom == XCB_ATOM_WM_NAME ? wm : net));
  }
  if (before_write) before_write(ledger);
  s.Put(window, s.atom(Atom::kNetWmName), net, now->net_wm_name.exists);
  s.Put(window, XCB_ATOM_WM_NAME, wm, now->wm_name.exists);
  s.Rewritten(window, net, wm);
  return WriteResult::kWritten;
}

void X11WindowServices::GiveBackTitle(WindowHandle window, const TitleLedger& ledger) {
  State& s = *state_;
  if (window == 0 || !s.x.ok()) return;
  State::Grab grab(s);
  const auto now = s.ReadTitleNow(window);
  s.carried.erase(window);
  if (!now) return;
  std::optional<Property> put[2];
  const auto slots = s.Slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const bool changed = s.TakeChangedByOthers(window, slots[i].atom);
    for (const PropertyLedger& p : ledger.properties) {
      if (p.name != slots[i].name) continue;
      if (ShouldGiveBack(p, s.ToLedger((*now).*slots[i].now), changed)) put[i] = s.FromLedger(p.own);
    }
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (put[i]) s.Put(window, slots[i].atom, *put[i], ((*now).*slots[i].now).exists);
  }
  s.Rewritten(window, put[0], put[1]);
}

bool RestoreTitleFromRaw(X11WindowServices& services, WindowHandle window, std::string_view raw) {
  return services.state_->Restore(window, raw);
}

}  // namespace towari
