// x11_global_keys.cpp: global keys as passive grabs of the root window.
//
// Each chord is grabbed on every keycode that carries its keysym, once for
// each combination of the lock modifiers (CapsLock, NumLock, ScrollLock), so
// that it works whatever locks are on. A grab another client holds fails
// with BadAccess: that chord is let go whole and reported. The grabs are
// taken again when the keyboard mapping changes (MappingNotify), and the
// server drops them when the connection closes, however the program ends.
#include "towari/x11_global_keys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include "xcb_connection.h"
#include "xcb_reply.h"

namespace towari {
namespace {

using x11::Reply;
using x11::XcbConnection;

constexpr std::uint8_t kBadAccess = 10;

// Keysyms (the X protocol's key names) of the portable keys.
constexpr xcb_keysym_t kKeysymSpace = 0x0020;
constexpr xcb_keysym_t kKeysymPause = 0xff13;
constexpr xcb_keysym_t kKeysymScrollLock = 0xff14;
constexpr xcb_keysym_t kKeysymHome = 0xff50;
constexpr xcb_keysym_t kKeysymLeft = 0xff51;
constexpr xcb_keysym_t kKeysymUp = 0xff52;
constexpr xcb_keysym_t kKeysymRight = 0xff53;
constexpr xcb_keysym_t kKeysymDown = 0xff54;
constexpr xcb_keysym_t kKeysymPrior = 0xff55;  // Page Up
constexpr xcb_keysym_t kKeysymNext = 0xff56;   // Page Down
constexpr xcb_keysym_t kKeysymEnd = 0xff57;
constexpr xcb_keysym_t kKeysymInsert = 0xff63;
constexpr xcb_keysym_t kKeysymNumLock = 0xff7f;
constexpr xcb_keysym_t kKeysymF1 = 0xffbe;  // F2..F35 follow it
constexpr xcb_keysym_t kKeysymMetaL = 0xffe7;
constexpr xcb_keysym_t kKeysymMetaR = 0xffe8;
constexpr xcb_keysym_t kKeysymAltL = 0xffe9;
constexpr xcb_keysym_t kKeysymAltR = 0xffea;
constexpr xcb_keysym_t kKeysymSuperL = 0xffeb;
constexpr xcb_keysym_t kKeysymSuperR = 0xffec;
constexpr xcb_keysym_t kKeysymDelete = 0xffff;

xcb_keysym_t KeysymOf(const std::string& key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'A' && c <= 'Z') return static_cast<xcb_keysym_t>(c - 'A' + 'a');  // the unshifted letter
    if (c >= '0' && c <= '9') return static_cast<xcb_keysym_t>(c);
    return XCB_NO_SYMBOL;
  }
  if (key[0] == 'F') {
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) return kKeysymF1 + static_cast<xcb_keysym_t>(n - 1);
  }
  const std::pair<const char*, xcb_keysym_t> named[] = {
      {"Up", kKeysymUp},       {"Down", kKeysymDown},   {"Left", kKeysymLeft},
      {"Right", kKeysymRight}, {"PgUp", kKeysymPrior},  {"PgDown", kKeysymNext},
      {"Home", kKeysymHome},   {"End", kKeysymEnd},     {"Ins", kKeysymInsert},
      {"Del", kKeysymDelete},  {"Space", kKeysymSpace}, {"Pause", kKeysymPause},
  };
  for (const auto& [name, sym] : named) {
    if (key == name) return sym;
  }
  return XCB_NO_SYMBOL;
}

struct Grab {
  xcb_keycode_t code;
  std::uint16_t mods;
  friend bool operator==(const Grab&, const Grab&) = default;
};

struct Held {
  KeyBinding binding;
  std::vector<xcb_keycode_t> codes;
  std::uint16_t mods;  // without the locks
};

}  // namespace

struct X11GlobalKeys::State {
  explicit State(const char* display_name) : x(display_name, XcbConnection::Atoms::kNone) {}

  XcbConnection x;
  xcb_key_symbols_t* syms = nullptr;

  // Which modifier bits this keyboard uses for what.
  std::uint16_t alt = XCB_MOD_MASK_1, super = XCB_MOD_MASK_4;
  std::uint16_t num_lock = 0, scroll_lock = 0;

  std::vector<KeyBinding> wanted;
  std::vector<Held> held;
  std::vector<Grab> grabs;  // every grab held, locks included
  bool remap = false;

  xcb_keycode_t last_release_code = 0;
  xcb_timestamp_t last_release_time = 0;

  bool ok() const { return x.ok(); }
  xcb_connection_t* conn() const { return x.get(); }

  // A fresh keysym table whose mapping has arrived before anyone asks it:
  // its lookups then never wait on the server.
  void LoadKeysyms() {
    if (syms) xcb_key_symbols_free(syms);
    syms = xcb_key_symbols_alloc(conn());  // asks for the mapping at once
    x.Sync();
  }

  // What one keysym on a modifier's key says that modifier is.
  struct Found {
    bool alt = false, super = false;
  };
  void Learn(xcb_keysym_t sym, std::uint16_t bit, Found& found) {
    if (sym == kKeysymNumLock) num_lock = bit;
    if (sym == kKeysymScrollLock) scroll_lock = bit;
    if (!found.alt && (sym == kKeysymAltL || sym == kKeysymAltR)) alt = bit, found.alt = true;
    if (!found.alt && (sym == kKeysymMetaL || sym == kKeysymMetaR)) alt = bit;
    if (!found.super && (sym == kKeysymSuperL || sym == kKeysymSuperR)) super = bit, found.super = true;
  }

  // Finds the bits of Alt, Super, NumLock and ScrollLock in the modifier map.
  void LearnModifiers() {
    num_lock = scroll_lock = 0;
    alt = XCB_MOD_MASK_1;
    super = XCB_MOD_MASK_4;
    if (!ok() || !syms) return;
    const auto cookie = xcb_get_modifier_mapping(conn());
    x.Flush();
    const auto reply = x.Await<xcb_get_modifier_mapping_reply_t>(cookie.sequence);
    if (!reply) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    Found found;
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < per; ++k) {
        const xcb_keycode_t code = codes[m * per + k];
        if (code == 0) continue;
        for (int col = 0; col < 4; ++col)
          Learn(xcb_key_symbols_get_keysym(syms, code, col), static_cast<std::uint16_t>(1 << m), found);
      }
    }
  }

  std::uint16_t ModsOf(unsigned modifiers) const {
    std::uint16_t m = 0;
    if (modifiers & kModShift) m |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kModControl) m |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModAlt) m |= alt;
    if (modifiers & kModSuper) m |= super;
    return m;
  }

  // The lock bits a press may carry besides the chord's own.
  std::vector<std::uint16_t> LockCombinations(std::uint16_t mods) const {
    std::vector<std::uint16_t> locks;
    for (std::uint16_t l : {static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK), num_lock, scroll_lock}) {
      if (l && !(l & mods) && std::find(locks.begin(), locks.end(), l) == locks.end()) locks.push_back(l);
    }
    std::vector<std::uint16_t> combos;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
      std::uint16_t c = 0;
      for (std::size_t i = 0; i < locks.size(); ++i) {
        if (subset & (1u << i)) c |= locks[i];
      }
      combos.push_back(c);
    }
    return combos;
  }

  // The modifiers of a press that a chord can name.
  std::uint16_t Relevant() const {
    return static_cast<std::uint16_t>(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | alt | super);
  }

  // ---- taking the grabs ----

  // A binding's grabs, sent and not yet answered.
  struct Pending {
    Held held;
    std::vector<std::pair<Grab, unsigned int>> requests;  // with their sequence numbers
  };

  // Every keycode that carries the key's keysym, each once.
  std::vector<xcb_keycode_t> CodesOf(const std::string& key) const {
    std::vector<xcb_keycode_t> found;
    const xcb_keysym_t sym = KeysymOf(key);
    if (sym == XCB_NO_SYMBOL || !syms) return found;
    const Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(syms, sym));
    for (const xcb_keycode_t* c = codes.get(); c && *c; ++c) {
      if (std::find(found.begin(), found.end(), *c) == found.end()) found.push_back(*c);
    }
    return found;
  }

  // Sends the grabs of one binding: each keycode with each lock combination.
  Pending Send(const KeyBinding& b) {
    Pending p{Held{b, CodesOf(b.chord.key), ModsOf(b.chord.modifiers)}, {}};
    for (xcb_keycode_t code : p.held.codes) {
      for (std::uint16_t locks : LockCombinations(p.held.mods)) {
        const Grab g{code, static_cast<std::uint16_t>(p.held.mods | locks)};
        const auto cookie = xcb_grab_key_checked(conn(), 1 /* owner_events */, x.root(), g.mods,
                                                 g.code, XCB_GRAB_MODE_ASYNC /* pointer */,
                                                 XCB_GRAB_MODE_ASYNC /* keyboard */);
        p.requests.emplace_back(g, cookie.sequence);
      }
    }
    return p;
  }

  // How the server answered a binding's grabs; those it took go to `got`.
  KeyStatus Settle(const Pending& p, bool answered, std::vector<Grab>& got) {
    if (p.held.codes.empty()) return KeyStatus::kNoSuchKey;
    if (!answered) return KeyStatus::kNotAvailable;
    KeyStatus status = KeyStatus::kHeld;
    for (const auto& [g, sequence] : p.requests) {
      const std::uint8_t error = x.ErrorOf(sequence);
      if (error == kBadAccess) {
        status = KeyStatus::kHeldElsewhere;
      } else if (error != 0) {
        if (status == KeyStatus::kHeld) status = KeyStatus::kNoSuchKey;
      } else {
        got.push_back(g);
      }
    }
    return status;
  }

  // Lets go of the grabs in `release` that are not also in `keep`. Errors
  // of these (a key gone from the map) come as events, dropped.
  void Ungrab(const std::vector<Grab>& release, const std::vector<Grab>& keep = {}) {
    for (const Grab& g : release) {
      if (std::find(keep.begin(), keep.end(), g) != keep.end()) continue;
      xcb_ungrab_key(conn(), g.code, x.root(), g.mods);
    }
  }

  // Grabs what `wanted` asks for, in one round trip, and lets go of the
  // grabs no longer wanted afterwards (never before: a press between the
  // two would be lost). Returns each binding's outcome.
  std::vector<KeyOutcome> GrabWanted() {
    std::vector<KeyOutcome> outcomes;
    if (!ok()) {
      for (const KeyBinding& b : wanted) outcomes.push_back({b.action, b.chord, KeyStatus::kNotAvailable, {}});
      return outcomes;
    }
    std::vector<Pending> pending;
    for (const KeyBinding& b : wanted) pending.push_back(Send(b));
    const bool answered = x.Sync();

    std::vector<Held> new_held;
    std::vector<Grab> new_grabs, release;
    for (Pending& p : pending) {
      std::vector<Grab> got;
      const KeyStatus status = Settle(p, answered, got);
      // Half a key would work only with some locks: none of it.
      auto& into = status == KeyStatus::kHeld ? new_grabs : release;
      into.insert(into.end(), got.begin(), got.end());
      outcomes.push_back({p.held.binding.action, p.held.binding.chord, status, {}});
      if (status == KeyStatus::kHeld) new_held.push_back(std::move(p.held));
    }
    for (const Grab& g : grabs) {
      if (std::find(new_grabs.begin(), new_grabs.end(), g) == new_grabs.end()) release.push_back(g);
    }
    Ungrab(release, new_grabs);
    if (!release.empty()) x.Sync();
    held = std::move(new_held);
    grabs = std::move(new_grabs);
    return outcomes;
  }

  // `wait`: until the server has done it.
  void ReleaseEverything(bool wait) {
    if (ok()) {
      Ungrab(grabs);
      if (wait) x.Sync();
    }
    grabs.clear();
    held.clear();
  }
};

X11GlobalKeys::X11GlobalKeys(const char* display_name)
    : s_(std::make_unique<State>(display_name)) {
  if (!s_->ok()) return;
  s_->LoadKeysyms();
  s_->LearnModifiers();
}

X11GlobalKeys::~X11GlobalKeys() {
  // The connection's last round trip, as it closes, sees the ungrabs done.
  s_->ReleaseEverything(false);
  if (s_->syms) xcb_key_symbols_free(s_->syms);
}

bool X11GlobalKeys::connected() const { return s_->ok(); }

bool X11GlobalKeys::Available(std::string* why) const {
  if (connected()) return true;
  if (why) *why = "X サーバーにつながらないため、グローバルキーは使えません。";
  return false;
}

void X11GlobalKeys::Take(const std::vector<KeyBinding>& bindings) {
  s_->wanted = bindings;
  Report(s_->GrabWanted());
}

void X11GlobalKeys::ReleaseAll() {
  s_->wanted.clear();
  s_->ReleaseEverything(true);
}

int X11GlobalKeys::NoticeDescriptor() const {
  return s_->ok() ? xcb_get_file_descriptor(s_->conn()) : -1;
}

void X11GlobalKeys::ReadNotices() {
  if (!s_->ok()) return;
  struct Press {
    KeyAction action;
    bool repeat;
  };
  std::vector<Press> presses;
  s_->x.DrainEvents([&](const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7F;
    if (type == XCB_KEY_PRESS) {
      const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(&event);
      const std::uint16_t mods = e->state & s_->Relevant();
      // The keyboard's own repetition sends a release and a press at one time.
      const bool repeat = s_->last_release_code == e->detail && s_->last_release_time == e->time;
      for (const Held& h : s_->held) {
        if (h.mods == mods &&
            std::find(h.codes.begin(), h.codes.end(), e->detail) != h.codes.end()) {
          presses.push_back({h.binding.action, repeat});
        }
      }
    } else if (type == XCB_KEY_RELEASE) {
      const auto* e = reinterpret_cast<const xcb_key_release_event_t*>(&event);
      s_->last_release_code = e->detail;
      s_->last_release_time = e->time;
    } else if (type == XCB_MAPPING_NOTIFY) {
      const auto* e = reinterpret_cast<const xcb_mapping_notify_event_t*>(&event);
      if (e->request == XCB_MAPPING_KEYBOARD || e->request == XCB_MAPPING_MODIFIER) s_->remap = true;
    }
  });
  // A burst of mapping changes (xmodmap sends several) is one regrab.
  if (s_->remap && s_->ok()) {
    s_->remap = false;
    s_->LoadKeysyms();
    s_->LearnModifiers();
    Report(s_->GrabWanted());
  }
  for (const Press& p : presses) Pressed(p.action, p.repeat);
}

std::size_t X11GlobalKeys::grab_count() const { return s_->grabs.size(); }

}  // namespace towari
