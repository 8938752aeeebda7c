// title_writes.cpp: writing titles over a brief grab, the notices of our writes, giving back.
#include "title_writes.h"

#include <algorithm>

namespace towari::x11 {
namespace {

// What the window's own title is read as before we write over it, and given
// back as: whole, up to a size no title comes near.
constexpr std::uint32_t kWholeTitleBytes = 64 * 1024 * 1024;
// Requests carry at most this much of a property: beyond 256 KiB the server
// would need BIG-REQUESTS, and a request too long breaks the connection.
constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

bool TitleWrites::Apply(const xcb_generic_event_t& e) {
  switch (e.response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
      if (p.atom != x_.atom(Atom::kNetWmName) && p.atom != XCB_ATOM_WM_NAME) return false;
      if (TakeOwnChange(p.window, p.atom, e.full_sequence)) return true;
      // The toolkit writing our own window's title, which we were told.
      if (own_titles_.contains(p.window) && !carried_.contains(p.window)) return true;
      if (carried_.contains(p.window)) changed_by_others_.insert({p.window, p.atom});
      return false;
    }
    case XCB_DESTROY_NOTIFY: {
      const xcb_window_t w = reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window;
      carried_.erase(w);
      own_titles_.erase(w);
      std::erase_if(changed_by_others_, [&](const auto& c) { return c.first == w; });
      std::erase_if(own_changes_, [&](const OwnChange& o) { return o.window == w; });
      return false;
    }
    default:
      return false;
  }
}

void TitleWrites::Drained() {
  // Notices of our own writes older than the newest reply have all come.
  const unsigned int synced = x_.last_reply_sequence();
  std::erase_if(own_changes_, [&](const OwnChange& o) {
    return static_cast<int>(o.sequence - synced) < 0;
  });
}

// The server reports each of our writes back to us, stamped with its
// request's number. One notice per write is ours; any more (another
// client's change right after ours) counts as a change.
bool TitleWrites::TakeOwnChange(xcb_window_t w, xcb_atom_t property, unsigned int sequence) {
  auto it = std::find_if(own_changes_.begin(), own_changes_.end(), [&](const OwnChange& o) {
    return o.window == w && o.property == property && o.sequence == sequence;
  });
  if (it == own_changes_.end()) return false;
  own_changes_.erase(it);
  return true;
}

// Replaces or deletes one property; `existed` says whether it is there
// now, as far as we know. Each request that changes it is recorded, since
// the server reports it back to us and that report is not a change by
// anyone else.
void TitleWrites::Put(xcb_window_t w, xcb_atom_t property, const Property& p, bool existed) {
  auto ours = [&](unsigned int sequence) {
    if (cache_.Watches(w)) own_changes_.push_back({w, property, sequence});
  };
  if (!p.exists) {
    if (existed) ours(xcb_delete_property(x_.get(), w, property).sequence);
    return;
  }
  const std::size_t unit = p.format / 8;
  const std::size_t chunk = kChunkBytes - kChunkBytes % unit;
  std::size_t done = 0;
  do {
    const std::size_t n = std::min(chunk, p.bytes.size() - done);
    ours(xcb_change_property(x_.get(), done == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, w,
                             property, p.type, p.format,
                             /* length in units of the format */
                             static_cast<std::uint32_t>(n / unit), p.bytes.data() + done)
             .sequence);
    done += n;
  } while (done < p.bytes.size());
}

// What we wrote, for the cache and for the step's carrier as read.
void TitleWrites::Rewritten(xcb_window_t w, const std::optional<Property>& net_wm_name,
                            const std::optional<Property>& wm_name) {
  cache_.Rewritten(w, net_wm_name, wm_name);
  if (w == step_.carrier) step_.carrier_now.reset();
}

void TitleWrites::WriteTitle(xcb_window_t w, const Property& net_wm_name,
                             const Property& wm_name) {
  // A delete of a property that is not there sends no notice.
  const WindowInfo* kept = cache_.Kept(w);
  const bool net_existed = !kept || kept->net_wm_name.exists;
  const bool wm_existed = !kept || kept->wm_name.exists;
  if (!kept && (!net_wm_name.exists || !wm_name.exists)) {
    // Unknown: send the delete, but do not count on its notice.
    if (!net_wm_name.exists) xcb_delete_property(x_.get(), w, x_.atom(Atom::kNetWmName));
    if (!wm_name.exists) xcb_delete_property(x_.get(), w, XCB_ATOM_WM_NAME);
  }
  Put(w, x_.atom(Atom::kNetWmName), net_wm_name, net_existed && kept);
  Put(w, XCB_ATOM_WM_NAME, wm_name, wm_existed && kept);
  Rewritten(w, net_wm_name, wm_name);
  sent_();
}

// ---- the title of a window that carries our line ----

// Keeps every other client's requests waiting, so that what we read of a
// title is still there when we write over it. Held only across requests
// the server answers itself; released on every path.
struct TitleWrites::Grab {
  TitleWrites& s;
  const bool outer;  // a display step's grab already holds the server
  explicit Grab(TitleWrites& writes) : s(writes), outer(writes.step_.grabbed) {
    if (!outer) xcb_grab_server(s.x_.get());
  }
  ~Grab() {
    if (outer) return;
    xcb_ungrab_server(s.x_.get());
    s.x_.Flush();
    s.drain_();
  }
  Grab(const Grab&) = delete;
  Grab& operator=(const Grab&) = delete;
};

void TitleWrites::BeginStep(xcb_window_t carrier) {
  step_ = Step{};
  step_.active = true;
  step_.carrier = carried_.contains(carrier) ? carrier : xcb_window_t{XCB_WINDOW_NONE};
}

void TitleWrites::EndStep() {
  const bool grabbed = step_.grabbed;
  step_ = Step{};
  if (!grabbed || !x_.ok()) return;
  xcb_ungrab_server(x_.get());
  x_.Flush();
  drain_();
}

bool TitleWrites::HoldForCarrier() {
  if (!step_.active || step_.grabbed || step_.carrier == XCB_WINDOW_NONE) return false;
  xcb_grab_server(x_.get());
  step_.grabbed = true;
  return true;
}

TitleWrites::TitleCookies TitleWrites::SendTitleNow(xcb_window_t w) {
  return {GetProperty(x_, w, x_.atom(Atom::kNetWmName), kWholeTitleBytes),
          GetProperty(x_, w, XCB_ATOM_WM_NAME, kWholeTitleBytes),
          xcb_get_window_attributes(x_.get(), w), marks_.Send(w)};
}

std::optional<TitleWrites::TitleNow> TitleWrites::CollectTitleNow(const TitleCookies& cookies) {
  TitleNow now{AwaitProperty(x_, cookies.net), AwaitProperty(x_, cookies.wm), std::nullopt};
  const bool alive =
      x_.Await<xcb_get_window_attributes_reply_t>(cookies.attributes.sequence) != nullptr;
  now.own_behind =
      marks_.Collect(cookies.marks, TitleRecord{ToLedger(now.net_wm_name), ToLedger(now.wm_name)});
  if (!alive || !x_.ok()) return std::nullopt;
  return now;
}

std::optional<TitleWrites::TitleNow> TitleWrites::ReadTitleNow(xcb_window_t w) {
  if (step_.grabbed && w == step_.carrier && step_.carrier_now) {
    auto now = std::move(step_.carrier_now);
    step_.carrier_now.reset();
    return now;
  }
  const TitleCookies cookies = SendTitleNow(w);
  x_.Flush();
  auto now = CollectTitleNow(cookies);
  drain_();
  return now;
}

// Whether someone else changed the property since our last write; asking
// forgets it, since a write or a give-back follows.
bool TitleWrites::TakeChangedByOthers(xcb_window_t w, xcb_atom_t property) {
  return changed_by_others_.erase({w, property}) > 0;
}

TitleProperty TitleWrites::ToLedger(const Property& p) {
  if (!p.exists) return {};
  return TitleProperty{true, x_.AtomName(p.type), p.format, p.bytes};
}

std::optional<Property> TitleWrites::FromLedger(const TitleProperty& t) {
  Property p;
  if (!t.exists) return p;
  if (t.format != 8 && t.format != 16 && t.format != 32) return std::nullopt;
  if (t.bytes.size() % (t.format / 8) != 0) return std::nullopt;
  p.exists = true;
  p.type = x_.InternAtom(t.type);
  p.format = t.format;
  p.bytes = t.bytes;
  if (p.type == XCB_ATOM_NONE) return std::nullopt;
  return p;
}

std::array<TitleWrites::Slot, 2> TitleWrites::Slots() const {
  return {Slot{"_NET_WM_NAME", x_.atom(Atom::kNetWmName), &TitleNow::net_wm_name},
          Slot{"WM_NAME", XCB_ATOM_WM_NAME, &TitleNow::wm_name}};
}

WindowServices::WriteResult TitleWrites::WriteCarried(
    xcb_window_t window, const Property& net, const Property& wm, TitleLedger& ledger,
    const WindowServices::BeforeWrite& before_write) {
  using WriteResult = WindowServices::WriteResult;
  // Watched, so that its program's changes are reported to us from now on.
  cache_.Watch(window);
  bool own_changed = carried_.insert(window).second;
  Grab grab(*this);
  const auto now = ReadTitleNow(window);
  if (!now) {
    carried_.erase(window);
    return WriteResult::kGone;
  }
  TitleRecord seen{ToLedger(now->net_wm_name), ToLedger(now->wm_name)};
  if (!HoldsOurs(Entry(ledger, "_NET_WM_NAME"), seen.net_wm_name, false) ||
      !HoldsOurs(Entry(ledger, "WM_NAME"), seen.wm_name, false)) {
    // Not our line: the window's own title, unless another copy's line.
    if (now->own_behind) seen = *now->own_behind;
  }
  for (const Slot& slot : Slots()) {
    PropertyLedger& p = Entry(ledger, slot.name);
    TakeChangedByOthers(window, slot.atom);  // our write is the newest from here
    const TitleProperty own_before = p.own;
    TakeBeforeWrite(p, slot.atom == XCB_ATOM_WM_NAME ? seen.wm_name : seen.net_wm_name);
    own_changed = own_changed || p.own != own_before;
    RecordWrite(p, ToLedger(slot.atom == XCB_ATOM_WM_NAME ? wm : net));
  }
  if (before_write) before_write(ledger);
  Put(window, x_.atom(Atom::kNetWmName), net, now->net_wm_name.exists);
  Put(window, XCB_ATOM_WM_NAME, wm, now->wm_name.exists);
  const TitleRecord own{Entry(ledger, "_NET_WM_NAME").own, Entry(ledger, "WM_NAME").own};
  marks_.Mark(window, TitleRecord{ToLedger(net), ToLedger(wm)}, own_changed ? &own : nullptr);
  Rewritten(window, net, wm);
  return WriteResult::kWritten;
}

void TitleWrites::GiveBack(xcb_window_t window, const TitleLedger& ledger) {
  Grab grab(*this);
  const auto now = ReadTitleNow(window);
  carried_.erase(window);
  if (!now) return;
  std::optional<Property> put[2];
  const auto slots = Slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const bool changed = TakeChangedByOthers(window, slots[i].atom);
    for (const PropertyLedger& p : ledger.properties) {
      if (p.name != slots[i].name) continue;
      if (ShouldGiveBack(p, ToLedger((*now).*slots[i].now), changed)) put[i] = FromLedger(p.own);
    }
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (put[i]) Put(window, slots[i].atom, *put[i], ((*now).*slots[i].now).exists);
  }
  if (put[0] || put[1]) marks_.Unmark(window);
  Rewritten(window, put[0], put[1]);
}

std::optional<Property> TitleWrites::FromRecord(const PropertyRecord& r) {
  auto p = FromLedger(r);
  // kMaxTitleBytes is a multiple of 4: units stay whole.
  if (p && p->bytes.size() > kMaxTitleBytes) p->bytes.resize(kMaxTitleBytes);
  return p;
}

std::optional<SavedTitle> TitleWrites::Save(xcb_window_t window) {
  const WindowInfo& info = cache_.Info(window);
  if (!info.alive) return std::nullopt;
  const TitleRecord record{ToLedger(info.net_wm_name), ToLedger(info.wm_name)};
  if ((record.net_wm_name.exists && record.net_wm_name.type.empty()) ||
      (record.wm_name.exists && record.wm_name.type.empty()))
    return std::nullopt;  // the server did not name the type
  return SavedTitle{info.title.value_or(std::string()), FormatTitleRecord(record)};
}

bool TitleWrites::Restore(xcb_window_t w, std::string_view raw) {
  const auto record = ParseTitleRecord(raw);
  if (!record || w == XCB_WINDOW_NONE || !x_.ok()) return false;
  const auto net = FromRecord(record->net_wm_name);
  const auto wm = FromRecord(record->wm_name);
  if (!net || !wm) return false;
  WriteTitle(w, *net, *wm);
  return x_.ok();
}

}  // namespace towari::x11
