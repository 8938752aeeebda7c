// title_writes.h: our writes of window titles, told from other clients' changes, and given back.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "server_hold.h"
#include "towari/window_services.h"
#include "title_marks.h"
#include "title_record.h"
#include "window_cache.h"
#include "window_info.h"
#include "xcb_connection.h"

namespace towari::x11 {

class TitleWrites {
 public:
  // `drain` takes in the change notices that have come; `sent` sends the
  // requests without replies, now or at the end of the running enumeration.
  TitleWrites(XcbConnection& x, WindowCache& cache, std::function<void()> drain,
              std::function<void()> sent)
      : x_(x), cache_(cache), drain_(std::move(drain)), sent_(std::move(sent)), hold_(x) {}
  TitleWrites(const TitleWrites&) = delete;
  TitleWrites& operator=(const TitleWrites&) = delete;

  // A change notice, in the order the server sent them; true when it is of
  // our own write, which changes nothing the cache keeps.
  bool Apply(const xcb_generic_event_t& e);
  // After the notices that have come are applied.
  void Drained();

  // Windows whose titles we keep a ledger of.
  bool Carries(xcb_window_t w) const { return carried_.contains(w); }
  // Our window, as we titled it: the toolkit's writes of it are not changes.
  void OwnTitle(xcb_window_t w, const std::string& utf8) { own_titles_[w] = utf8; }

  // Writes both title properties.
  void WriteTitle(xcb_window_t w, const Property& net_wm_name, const Property& wm_name);
  WindowServices::WriteResult WriteCarried(xcb_window_t w, const Property& net, const Property& wm,
                                           TitleLedger& ledger,
                                           const WindowServices::BeforeWrite& before_write);
  void GiveBack(xcb_window_t w, const TitleLedger& ledger);

  // Both title properties as the server holds them, whole; nullopt when the
  // window has gone. Notices that came before the answer are taken in first.
  struct TitleCookies {
    xcb_get_property_cookie_t net, wm;
    xcb_get_window_attributes_cookie_t attributes;
    TitleMarks::Cookies marks;
  };

  // A display step: the carrier's title is read with the stacking list, in
  // its round trip, under a grab held until the step's write is done.
  void BeginStep(xcb_window_t carrier);
  void EndStep();
  // At the start of the step's enumeration: whether the carrier is to be
  // read in its first round trip, the server then held.
  bool HoldForCarrier();
  TitleCookies SendCarrierTitle() { return SendTitleNow(step_.carrier); }
  xcb_window_t step_carrier() const { return step_.carrier; }
  void CollectCarrierTitle(const TitleCookies& cookies) {
    step_.carrier_now = CollectTitleNow(cookies);
  }

 private:
  struct Grab;
  struct TitleNow {
    Property net_wm_name, wm_name;
    std::optional<TitleRecord> own_behind;  // when it shows another copy's line
    // Longer than what is read while the server is held: only the start was read.
    bool net_wm_name_cut = false, wm_name_cut = false;
    std::uint64_t longest = 0;  // bytes of the longer property, whole
  };
  enum class LongRead { kRead, kGone, kChanged };
  struct Step {
    bool active = false;
    xcb_window_t carrier = XCB_WINDOW_NONE;
    bool grabbed = false;
    std::optional<TitleNow> carrier_now;  // as read under the grab, unless written since
  };
  // The title properties by the names the ledger knows them by.
  struct Slot {
    const char* name;
    xcb_atom_t atom;
    Property TitleNow::*now;
    bool TitleNow::*cut;
  };
  struct OwnChange {
    xcb_window_t window;
    xcb_atom_t property;
    unsigned int sequence;
  };

  bool TakeOwnChange(xcb_window_t w, xcb_atom_t property, unsigned int sequence);
  void Put(xcb_window_t w, xcb_atom_t property, const Property& p, bool existed);
  void Send(xcb_window_t w, xcb_atom_t property, const Property& p, bool ours);
  void ReleaseServer();
  // Takes what the window shows into the ledger before our write; true
  // when that changed the title the window is to get back.
  bool Record(xcb_window_t w, const TitleNow& now, const Property& net, const Property& wm,
              TitleLedger& ledger);
  LongRead ReadLongTitle(xcb_window_t w, TitleNow& whole, unsigned int& since);
  bool ChangedSince(xcb_window_t w, unsigned int since) const;
  static bool LongOwn(const TitleLedger& ledger);
  void GiveBackLong(xcb_window_t w, const PropertyLedger& p, const Slot& slot, Property own,
                    unsigned int since);
  void Rewritten(xcb_window_t w, const std::optional<Property>& net_wm_name,
                 const std::optional<Property>& wm_name);
  TitleCookies SendTitleNow(xcb_window_t w);
  std::optional<TitleNow> CollectTitleNow(const TitleCookies& cookies);
  std::optional<TitleNow> ReadTitleNow(xcb_window_t w);
  bool TakeChangedByOthers(xcb_window_t w, xcb_atom_t property);
  TitleProperty ToLedger(const Property& p);
  std::optional<Property> FromLedger(const TitleProperty& t);
  std::array<Slot, 2> Slots() const;

  XcbConnection& x_;
  WindowCache& cache_;
  const std::function<void()> drain_;
  const std::function<void()> sent_;
  ServerHold hold_;
  Step step_;
  std::vector<OwnChange> own_changes_;  // notices of our writes still to come
  std::unordered_set<xcb_window_t> carried_;  // windows whose titles we keep a ledger of
  std::unordered_map<xcb_window_t, std::string> own_titles_;  // our windows, as we titled them
  std::set<std::pair<xcb_window_t, xcb_atom_t>> changed_by_others_;  // since our last write
  TitleMarks marks_{x_};  // another copy's line is not the window's own title
  // The sequence number the newest change by someone else was stamped with.
  std::map<std::pair<xcb_window_t, xcb_atom_t>, unsigned int> last_change_by_others_;
};

}  // namespace towari::x11
