// title_writes.cpp: writing titles over a brief grab, the notices of our writes, giving back.
#include "title_writes.h"

#include <algorithm>

namespace towari::x11 {
namespace {

// What the window's own title is read as before we write over it, and given
// back as: whole, up to a size no title comes near. A window with a longer
// title is not borrowed.
constexpr std::uint64_t kWholeTitleBytes = 64 * 1024 * 1024;
// While the server is held we read and write at most this much of each
// property (a millisecond or so of the server's time). A longer title is
// read in pieces of this size and given back without holding the server.
constexpr std::uint32_t kHeldTitleBytes = 1024 * 1024;
static_assert(kHeldTitleBytes % 4 == 0);
// Requests carry at most this much of a property: beyond 256 KiB the server
// would need BIG-REQUESTS, and a request too long breaks the connection.
constexpr std::size_t kChunkBytes = 64 * 1024;
// How often a long title is read again when its program changes it while
// we read: after that the line waits for the next step.
constexpr int kLongReadAttempts = 3;
// Where a long title is put together before it takes the title's place;
// the window's own, for a moment.
constexpr std::string_view kAsideName = "_TOWARI_TITLE_ASIDE";

// A part of a property, and how many bytes of it were left unread.
Property AwaitPart(XcbConnection& x, xcb_get_property_cookie_t cookie, std::uint32_t& left) {
  auto reply = x.Await<xcb_get_property_reply_t>(cookie.sequence);
  left = reply && reply->type != XCB_ATOM_NONE ? reply->bytes_after : 0;
  return ToProperty(reply.get());
}

xcb_get_property_cookie_t GetPart(XcbConnection& x, xcb_window_t w, xcb_atom_t property,
                                  std::uint64_t offset, std::uint32_t bytes) {
  return xcb_get_property(x.get(), 0 /* delete: no */, w, property, XCB_GET_PROPERTY_TYPE_ANY,
                          static_cast<std::uint32_t>(offset / 4) /* in 32-bit units */,
                          bytes / 4 /* length in 32-bit units */);
}

}  // namespace

bool TitleWrites::Apply(const xcb_generic_event_t& e) {
  switch (e.response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
      if (p.atom != x_.atom(Atom::kNetWmName) && p.atom != XCB_ATOM_WM_NAME) return false;
      if (TakeOwnChange(p.window, p.atom, e.full_sequence)) return true;
      // The toolkit writing our own window's title, which we were told.
      if (own_titles_.contains(p.window) && !carried_.contains(p.window)) return true;
      if (carried_.contains(p.window)) {
        changed_by_others_.insert({p.window, p.atom});
        last_change_by_others_[{p.window, p.atom}] = e.full_sequence;
      }
      return false;
    }
    case XCB_DESTROY_NOTIFY: {
      const xcb_window_t w = reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window;
      carried_.erase(w);
      own_titles_.erase(w);
      std::erase_if(changed_by_others_, [&](const auto& c) { return c.first == w; });
      std::erase_if(last_change_by_others_, [&](const auto& c) { return c.first.first == w; });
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
  if (!p.exists) {
    if (!existed) return;
    const unsigned int sequence = xcb_delete_property(x_.get(), w, property).sequence;
    if (cache_.Watches(w)) own_changes_.push_back({w, property, sequence});
    return;
  }
  Send(w, property, p, true);
}

// The property's value in requests of a bounded size; `ours`: the notices
// they bring are of our own writes.
void TitleWrites::Send(xcb_window_t w, xcb_atom_t property, const Property& p, bool ours) {
  const std::size_t unit = p.format / 8;
  // A long value goes in pieces as large as the server takes, up to the
  // bound of what we hold it for: each append copies the whole value there.
  std::size_t piece = kChunkBytes;
  if (p.bytes.size() > kHeldTitleBytes) {
    piece = std::clamp<std::size_t>(std::size_t{xcb_get_maximum_request_length(x_.get())} * 4,
                                    kChunkBytes + 64, kHeldTitleBytes + 64) - 64;
  }
  const std::size_t chunk = piece - piece % 4;
  std::size_t done = 0;
  do {
    const std::size_t n = std::min(chunk, p.bytes.size() - done);
    const unsigned int sequence =
        xcb_change_property(x_.get(), done == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, w,
                            property, p.type, p.format,
                            /* length in units of the format */
                            static_cast<std::uint32_t>(n / unit), p.bytes.data() + done)
            .sequence;
    if (ours && cache_.Watches(w)) own_changes_.push_back({w, property, sequence});
    done += n;
  } while (done < p.bytes.size());
}

// What we wrote, for the cache and for the step's carrier as read.
void TitleWrites::Rewritten(xcb_window_t w, const std::optional<Property>& net_wm_name,
                            const std::optional<Property>& wm_name) {
  // The cache keeps what an enumeration reads of a title: its start.
  auto start = [](const std::optional<Property>& p) -> std::optional<Property> {
    if (!p || p->bytes.size() <= kMaxTitleBytes) return p;
    Property cut{p->exists, p->type, p->format, p->bytes.substr(0, kMaxTitleBytes)};
    return cut;
  };
  if ((net_wm_name && net_wm_name->bytes.size() > kMaxTitleBytes) ||
      (wm_name && wm_name->bytes.size() > kMaxTitleBytes)) {
    cache_.Rewritten(w, start(net_wm_name), start(wm_name));
  } else {
    cache_.Rewritten(w, net_wm_name, wm_name);
  }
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
// the server answers itself, each of a bounded size; released on every path.
struct TitleWrites::Grab {
  TitleWrites& s;
  bool own = false;  // else a display step's grab holds the server, or none does
  explicit Grab(TitleWrites& writes) : s(writes) { Take(); }
  ~Grab() {
    if (own) s.ReleaseServer();
  }
  void Take() {
    if (s.hold_.held()) return;
    s.hold_.Grab();
    own = true;
  }
  // Lets the server go, the step's hold too, for what is too long to hold it
  // for. Returns the sequence number changes made from here on are stamped with.
  unsigned int Release() {
    own = false;
    s.step_.grabbed = false;
    s.step_.carrier_now.reset();
    if (!s.hold_.held()) return 0;
    const unsigned int sequence = s.hold_.Ungrab();
    s.drain_();
    return sequence;
  }
  Grab(const Grab&) = delete;
  Grab& operator=(const Grab&) = delete;
};

void TitleWrites::ReleaseServer() {
  if (!hold_.held()) return;
  hold_.Ungrab();
  drain_();
}

void TitleWrites::BeginStep(xcb_window_t carrier) {
  step_ = Step{};
  step_.active = true;
  step_.carrier = carried_.contains(carrier) ? carrier : xcb_window_t{XCB_WINDOW_NONE};
}

void TitleWrites::EndStep() {
  const bool grabbed = step_.grabbed;
  step_ = Step{};
  if (!grabbed) return;
  // The notices of the step's writes are read with the next request, or
  // when they wake us: reading for them now finds none yet, in vain.
  hold_.Ungrab();
}

bool TitleWrites::HoldForCarrier() {
  if (!step_.active || step_.grabbed || step_.carrier == XCB_WINDOW_NONE || hold_.held())
    return false;
  hold_.Grab();
  step_.grabbed = true;
  return true;
}

TitleWrites::TitleCookies TitleWrites::SendTitleNow(xcb_window_t w) {
  return {GetProperty(x_, w, x_.atom(Atom::kNetWmName), kHeldTitleBytes),
          GetProperty(x_, w, XCB_ATOM_WM_NAME, kHeldTitleBytes),
          xcb_get_window_attributes(x_.get(), w), marks_.Send(w)};
}

std::optional<TitleWrites::TitleNow> TitleWrites::CollectTitleNow(const TitleCookies& cookies) {
  std::uint32_t net_left = 0, wm_left = 0;
  TitleNow now;
  now.net_wm_name = AwaitPart(x_, cookies.net, net_left);
  now.wm_name = AwaitPart(x_, cookies.wm, wm_left);
  now.net_wm_name_cut = net_left > 0;
  now.wm_name_cut = wm_left > 0;
  now.longest = std::max(now.net_wm_name.bytes.size() + std::uint64_t{net_left},
                         now.wm_name.bytes.size() + std::uint64_t{wm_left});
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
  return {Slot{"_NET_WM_NAME", x_.atom(Atom::kNetWmName), &TitleNow::net_wm_name,
               &TitleNow::net_wm_name_cut},
          Slot{"WM_NAME", XCB_ATOM_WM_NAME, &TitleNow::wm_name, &TitleNow::wm_name_cut}};
}

// Both title properties whole, read in pieces without holding the server.
// `since` is the number of the first read: a change by someone else
// stamped with it or a later number may have come in the middle.
TitleWrites::LongRead TitleWrites::ReadLongTitle(xcb_window_t w, TitleNow& whole,
                                                 unsigned int& since) {
  whole = TitleNow{};
  const auto slots = Slots();
  std::uint32_t left[2] = {};
  {
    xcb_get_property_cookie_t first[2];
    for (std::size_t i = 0; i < slots.size(); ++i)
      first[i] = GetPart(x_, w, slots[i].atom, 0, kHeldTitleBytes);
    since = first[0].sequence;
    const auto attributes = xcb_get_window_attributes(x_.get(), w);
    x_.Flush();
    for (std::size_t i = 0; i < slots.size(); ++i)
      whole.*slots[i].now = AwaitPart(x_, first[i], left[i]);
    const bool alive = x_.Await<xcb_get_window_attributes_reply_t>(attributes.sequence) != nullptr;
    drain_();
    if (!alive || !x_.ok()) return LongRead::kGone;
  }
  // The rest, all asked for at once, each piece of a bounded size.
  std::vector<std::pair<std::size_t, xcb_get_property_cookie_t>> pieces;
  std::uint64_t total[2] = {};
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Property& p = whole.*slots[i].now;
    total[i] = p.bytes.size() + std::uint64_t{left[i]};
    if (total[i] > kWholeTitleBytes) return LongRead::kChanged;
    for (std::uint64_t at = p.bytes.size(); at < total[i]; at += kHeldTitleBytes)
      pieces.emplace_back(i, GetPart(x_, w, slots[i].atom, at, kHeldTitleBytes));
    p.bytes.reserve(static_cast<std::size_t>(total[i]));
  }
  if (pieces.empty()) return LongRead::kRead;
  x_.Flush();
  bool same = true;
  for (const auto& [i, cookie] : pieces) {
    std::uint32_t after = 0;
    const Property piece = AwaitPart(x_, cookie, after);
    Property& p = whole.*slots[i].now;
    // Another type, or another length than the first piece said: changed meanwhile.
    if (!piece.exists || piece.type != p.type || piece.format != p.format ||
        p.bytes.size() + piece.bytes.size() + after != total[i])
      same = false;
    if (same) p.bytes += piece.bytes;
  }
  drain_();
  if (!x_.ok()) return LongRead::kGone;
  return same ? LongRead::kRead : LongRead::kChanged;
}

// Whether the window's own program has a title the guardian takes long to be told of.
bool TitleWrites::LongOwn(const TitleLedger& ledger) {
  return std::any_of(ledger.properties.begin(), ledger.properties.end(),
                     [](const PropertyLedger& p) { return p.own.bytes.size() > kHeldTitleBytes; });
}

bool TitleWrites::ChangedSince(xcb_window_t w, unsigned int since) const {
  for (const Slot& slot : Slots()) {
    const auto it = last_change_by_others_.find({w, slot.atom});
    if (it != last_change_by_others_.end() && static_cast<int>(it->second - since) >= 0)
      return true;
  }
  return false;
}

// The ledger learns what the write replaces, and what it writes.
bool TitleWrites::Record(xcb_window_t window, const TitleNow& now, const Property& net,
                         const Property& wm, TitleLedger& ledger) {
  TitleRecord seen{ToLedger(now.net_wm_name), ToLedger(now.wm_name)};
  if (!HoldsOurs(Entry(ledger, "_NET_WM_NAME"), seen.net_wm_name, false) ||
      !HoldsOurs(Entry(ledger, "WM_NAME"), seen.wm_name, false)) {
    // Not our line: the window's own title, unless another copy's line.
    if (now.own_behind) seen = *now.own_behind;
  }
  bool own_changed = false;
  for (const Slot& slot : Slots()) {
    PropertyLedger& p = Entry(ledger, slot.name);
    TakeChangedByOthers(window, slot.atom);  // our write is the newest from here
    const TitleProperty own_before = p.own;
    TakeBeforeWrite(p, slot.atom == XCB_ATOM_WM_NAME ? seen.wm_name : seen.net_wm_name);
    own_changed = own_changed || p.own != own_before;
    RecordWrite(p, ToLedger(slot.atom == XCB_ATOM_WM_NAME ? wm : net));
  }
  return own_changed;
}

WindowServices::WriteResult TitleWrites::WriteCarried(
    xcb_window_t window, const Property& net, const Property& wm, TitleLedger& ledger,
    const WindowServices::BeforeWrite& before_write) {
  using WriteResult = WindowServices::WriteResult;
  // Watched, so that its program's changes are reported to us from now on.
  cache_.Watch(window);
  bool own_changed = carried_.insert(window).second;
  Grab grab(*this);
  // What takes time in proportion to a long title is done without holding
  // the server: a title too long to read while it is held is read whole in
  // pieces, and the guardian is told of a long title of the window's own
  // program. Then, held again, the title is written over only if nobody
  // has changed it since it was read.
  std::optional<TitleNow> told;  // what the ledger and the guardian know, read unheld
  unsigned int since = 0;
  std::optional<TitleNow> now;
  for (int attempt = 0;; ++attempt) {
    now = ReadTitleNow(window);
    if (!now) {
      carried_.erase(window);
      return WriteResult::kGone;
    }
    if (told && !ChangedSince(window, since)) {
      now = std::move(told);
      break;
    }
    told.reset();
    const bool cut = now->net_wm_name_cut || now->wm_name_cut;
    if (!cut) {
      own_changed = Record(window, *now, net, wm, ledger) || own_changed;
      if (!LongOwn(ledger)) {
        if (before_write) before_write(ledger);
        break;
      }
    }
    if ((cut && now->longest > kWholeTitleBytes) || attempt == kLongReadAttempts) {
      // Too long to give back whole, or changing all the time: not written.
      if (ledger.empty()) carried_.erase(window);
      return WriteResult::kFailed;
    }
    since = grab.Release();
    if (!cut) {
      told = std::move(now);
    } else {
      TitleNow read;
      switch (ReadLongTitle(window, read, since)) {
        case LongRead::kGone:
          carried_.erase(window);
          return WriteResult::kGone;
        case LongRead::kChanged:
          break;
        case LongRead::kRead:
          own_changed = Record(window, read, net, wm, ledger) || own_changed;
          told = std::move(read);
          break;
      }
    }
    if (told && before_write) before_write(ledger);
    grab.Take();
  }
  Put(window, x_.atom(Atom::kNetWmName), net, now->net_wm_name.exists);
  Put(window, XCB_ATOM_WM_NAME, wm, now->wm_name.exists);
  std::optional<TitleRecord> own;  // a copy only when it changed: it may be long
  if (own_changed) own = TitleRecord{Entry(ledger, "_NET_WM_NAME").own, Entry(ledger, "WM_NAME").own};
  marks_.Mark(window, TitleRecord{ToLedger(net), ToLedger(wm)}, own ? &*own : nullptr);
  Rewritten(window, net, wm);
  return WriteResult::kWritten;
}

void TitleWrites::GiveBack(xcb_window_t window, const TitleLedger& ledger) {
  Grab grab(*this);
  const auto now = ReadTitleNow(window);
  if (!now) {
    carried_.erase(window);
    return;
  }
  std::optional<Property> put[2];
  const PropertyLedger* long_own[2] = {};  // given back once the server is let go
  const auto slots = Slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // A title longer than we read is none of our lines.
    const bool changed = TakeChangedByOthers(window, slots[i].atom) || (*now).*slots[i].cut;
    for (const PropertyLedger& p : ledger.properties) {
      if (p.name != slots[i].name) continue;
      if (!ShouldGiveBack(p, ToLedger((*now).*slots[i].now), changed)) continue;
      if (p.own.bytes.size() > kHeldTitleBytes) {
        long_own[i] = &p;
      } else {
        put[i] = FromLedger(p.own);
      }
    }
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (put[i]) Put(window, slots[i].atom, *put[i], ((*now).*slots[i].now).exists);
  }
  if (put[0] || put[1]) marks_.Unmark(window);
  Rewritten(window, put[0], put[1]);
  if (long_own[0] || long_own[1]) {
    // Its changes are reported to us while the server is not held.
    cache_.Watch(window);
    carried_.insert(window);
    const unsigned int since = grab.Release();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!long_own[i]) continue;
      if (auto own = FromLedger(long_own[i]->own))
        GiveBackLong(window, *long_own[i], slots[i], std::move(*own), since);
    }
  }
  carried_.erase(window);
  std::erase_if(last_change_by_others_, [&](const auto& c) { return c.first.first == window; });
}

// A title too long to write while the server is held is written aside, on
// the window itself, without holding it; then, held again, the window's
// title is looked at once more, and only if it still shows our line and
// nobody has changed it since `since` does the title take the value set
// aside, in one request that swaps the two properties.
void TitleWrites::GiveBackLong(xcb_window_t w, const PropertyLedger& p, const Slot& slot,
                               Property own, unsigned int since) {
  const xcb_atom_t aside = x_.InternAtom(kAsideName);
  if (aside == XCB_ATOM_NONE) return;
  Send(w, aside, own, false);
  x_.Flush();
  Grab grab(*this);
  const TitleCookies cookies = SendTitleNow(w);
  const auto aside_cookie = GetPart(x_, w, aside, 0, 0 /* its type and length only */);
  x_.Flush();
  const auto now = CollectTitleNow(cookies);
  auto set_aside = x_.Await<xcb_get_property_reply_t>(aside_cookie.sequence);
  drain_();
  if (!now) return;  // gone, and what was set aside with it
  const bool whole = set_aside && set_aside->type == own.type && set_aside->format == own.format &&
                     set_aside->bytes_after == own.bytes.size();
  const bool changed =
      ChangedSince(w, since) || TakeChangedByOthers(w, slot.atom) || (*now).*slot.cut;
  if (whole && ShouldGiveBack(p, ToLedger((*now).*slot.now), changed)) {
    const xcb_atom_t swapped[] = {slot.atom, aside};
    const unsigned int sequence = xcb_rotate_properties(x_.get(), w, 2, 1, swapped).sequence;
    if (cache_.Watches(w)) own_changes_.push_back({w, slot.atom, sequence});
    if (slot.atom == x_.atom(Atom::kNetWmName)) {
      Rewritten(w, own, std::nullopt);
    } else {
      Rewritten(w, std::nullopt, own);
    }
  }
  xcb_delete_property(x_.get(), w, aside);
}

}  // namespace towari::x11
