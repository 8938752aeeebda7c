// x11_global_keys.cpp: global keys as passive grabs of the root window.
//
// Each chord is grabbed on every keycode that carries its keysym, once for
// each combination of the lock modifiers (CapsLock, NumLock, ScrollLock), so
// that it works whatever locks are on. A grab another client holds fails
// with BadAccess: that chord is let go whole and reported. The grabs are
// taken again when the keyboard mapping changes (MappingNotify), and the
// server drops them when the connection closes, however the program ends.
#include "towari/x11_global_keys.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace towari {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr std::chrono::milliseconds kReplyTimeout{2000};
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
  xcb_connection_t* conn = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_key_symbols_t* syms = nullptr;
  bool broken = false;

  // Which modifier bits this keyboard uses for what.
  std::uint16_t alt = XCB_MOD_MASK_1, super = XCB_MOD_MASK_4;
  std::uint16_t num_lock = 0, scroll_lock = 0;

  std::vector<KeyBinding> wanted;
  std::vector<Held> held;
  std::vector<Grab> grabs;  // every grab held, locks included
  bool remap = false;

  xcb_keycode_t last_release_code = 0;
  xcb_timestamp_t last_release_time = 0;

  bool ok() const { return conn && !broken && !xcb_connection_has_error(conn); }

  // Waits, with a bound, until the server has answered everything sent so
  // far; a server that stops answering is given up.
  bool Sync() {
    if (!ok()) return false;
    const auto cookie = xcb_get_input_focus(conn);
    xcb_flush(conn);
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    while (ok()) {
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(conn, cookie.sequence, &reply, &error)) {
        std::free(reply);
        std::free(error);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
    broken = true;
    return false;
  }

  // After Sync(): the error a checked request got, if any.
  std::uint8_t ErrorOf(unsigned int sequence) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    std::uint8_t code = 0;
    if (xcb_poll_for_reply(conn, sequence, &reply, &error) && error) code = error->error_code;
    std::free(reply);
    std::free(error);
    return code;
  }

  // A fresh keysym table whose mapping has arrived before anyone asks it:
  // its lookups then never wait on the server.
  void LoadKeysyms() {
    if (syms) xcb_key_symbols_free(syms);
    syms = xcb_key_symbols_alloc(conn);  // asks for the mapping at once
    Sync();
  }

  // Finds the bits of Alt, Super, NumLock and ScrollLock in the modifier map.
  void LearnModifiers() {
    num_lock = scroll_lock = 0;
    alt = XCB_MOD_MASK_1;
    super = XCB_MOD_MASK_4;
    if (!ok() || !syms) return;
    const auto cookie = xcb_get_modifier_mapping(conn);
    if (!Sync()) return;
    xcb_generic_error_t* error = nullptr;
    void* raw = nullptr;
    if (!xcb_poll_for_reply(conn, cookie.sequence, &raw, &error) || !raw) {
      std::free(error);
      return;
    }
    Reply<xcb_get_modifier_mapping_reply_t> reply(static_cast<xcb_get_modifier_mapping_reply_t*>(raw));
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    bool alt_found = false, super_found = false;
    for (int m = 0; m < 8; ++m) {
      const auto bit = static_cast<std::uint16_t>(1 << m);
      for (int k = 0; k < per; ++k) {
        const xcb_keycode_t code = codes[m * per + k];
        if (code == 0) continue;
        for (int col = 0; col < 4; ++col) {
          const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms, code, col);
          if (sym == kKeysymNumLock) num_lock = bit;
          if (sym == kKeysymScrollLock) scroll_lock = bit;
          if (!alt_found && (sym == kKeysymAltL || sym == kKeysymAltR)) alt = bit, alt_found = true;
          if (!alt_found && (sym == kKeysymMetaL || sym == kKeysymMetaR)) alt = bit;
          if (!super_found && (sym == kKeysymSuperL || sym == kKeysymSuperR)) super = bit, super_found = true;
        }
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

  // Grabs what `wanted` asks for, in one round trip, and lets go of the
  // grabs no longer wanted afterwards (never before: a press between the
  // two would be lost). Returns each binding's outcome.
  std::vector<KeyOutcome> GrabWanted() {
    std::vector<KeyOutcome> outcomes;
    std::vector<Held> new_held;
    std::vector<Grab> new_grabs;
    if (!ok()) {
      for (const KeyBinding& b : wanted) outcomes.push_back({b.action, b.chord, KeyStatus::kNotAvailable, {}});
      return outcomes;
    }
    struct Pending {
      Held held;
      std::vector<std::pair<Grab, unsigned int>> requests;
      bool no_key = false;
    };
    std::vector<Pending> pending;
    for (const KeyBinding& b : wanted) {
      Pending p{Held{b, {}, ModsOf(b.chord.modifiers)}, {}, false};
      const xcb_keysym_t sym = KeysymOf(b.chord.key);
      Reply<xcb_keycode_t> codes(sym == XCB_NO_SYMBOL || !syms ? nullptr
                                                               : xcb_key_symbols_get_keycode(syms, sym));
      for (const xcb_keycode_t* c = codes.get(); c && *c; ++c) {
        if (std::find(p.held.codes.begin(), p.held.codes.end(), *c) == p.held.codes.end()) {
          p.held.codes.push_back(*c);
        }
      }
      p.no_key = p.held.codes.empty();
      for (xcb_keycode_t code : p.held.codes) {
        for (std::uint16_t locks : LockCombinations(p.held.mods)) {
          const Grab g{code, static_cast<std::uint16_t>(p.held.mods | locks)};
          const auto cookie = xcb_grab_key_checked(conn, 1 /* owner_events */, root, g.mods, g.code,
                                                   XCB_GRAB_MODE_ASYNC /* pointer */,
                                                   XCB_GRAB_MODE_ASYNC /* keyboard */);
          p.requests.emplace_back(g, cookie.sequence);
        }
      }
      pending.push_back(std::move(p));
    }
    const bool answered = Sync();
    std::vector<Grab> release;
    for (Pending& p : pending) {
      KeyStatus status = p.no_key ? KeyStatus::kNoSuchKey : KeyStatus::kHeld;
      std::vector<Grab> got;
      for (const auto& [g, sequence] : p.requests) {
        const std::uint8_t error = answered ? ErrorOf(sequence) : 0;
        if (!answered) {
          status = KeyStatus::kNotAvailable;
        } else if (error == kBadAccess) {
          status = KeyStatus::kHeldElsewhere;
        } else if (error != 0) {
          if (status == KeyStatus::kHeld) status = KeyStatus::kNoSuchKey;
        } else {
          got.push_back(g);
        }
      }
      if (status == KeyStatus::kHeld) {
        new_grabs.insert(new_grabs.end(), got.begin(), got.end());
        new_held.push_back(std::move(p.held));
      } else {
        // Half a key would work only with some locks: none of it.
        release.insert(release.end(), got.begin(), got.end());
      }
      outcomes.push_back({p.held.binding.action, p.held.binding.chord, status, {}});
    }
    for (const Grab& g : grabs) {
      if (std::find(new_grabs.begin(), new_grabs.end(), g) == new_grabs.end()) release.push_back(g);
    }
    for (const Grab& g : release) {
      if (std::find(new_grabs.begin(), new_grabs.end(), g) != new_grabs.end()) continue;
      xcb_ungrab_key(conn, g.code, root, g.mods);
    }
    // Errors of these (a key gone from the map) come as events, dropped.
    if (!release.empty()) Sync();
    held = std::move(new_held);
    grabs = std::move(new_grabs);
    return outcomes;
  }

  void ReleaseEverything() {
    if (ok()) {
      for (const Grab& g : grabs) xcb_ungrab_key(conn, g.code, root, g.mods);
      Sync();
    }
    grabs.clear();
    held.clear();
  }
};

X11GlobalKeys::X11GlobalKeys(const char* display_name) : s_(std::make_unique<State>()) {
  int screen = 0;
  s_->conn = xcb_connect(display_name, &screen);
  if (xcb_connection_has_error(s_->conn)) return;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(s_->conn));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    s_->broken = true;
    return;
  }
  s_->root = it.data->root;
  s_->LoadKeysyms();
  s_->LearnModifiers();
}

X11GlobalKeys::~X11GlobalKeys() {
  s_->ReleaseEverything();
  if (s_->syms) xcb_key_symbols_free(s_->syms);
  if (s_->conn) xcb_disconnect(s_->conn);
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
  s_->ReleaseEverything();
}

int X11GlobalKeys::NoticeDescriptor() const {
  return s_->ok() ? xcb_get_file_descriptor(s_->conn) : -1;
}

void X11GlobalKeys::ReadNotices() {
  if (!s_->ok()) return;
  struct Press {
    KeyAction action;
    bool repeat;
  };
  std::vector<Press> presses;
  while (xcb_generic_event_t* event = xcb_poll_for_event(s_->conn)) {
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_PRESS) {
      const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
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
      const auto* e = reinterpret_cast<const xcb_key_release_event_t*>(event);
      s_->last_release_code = e->detail;
      s_->last_release_time = e->time;
    } else if (type == XCB_MAPPING_NOTIFY) {
      auto* e = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
      if (e->request == XCB_MAPPING_KEYBOARD || e->request == XCB_MAPPING_MODIFIER) s_->remap = true;
    }
    std::free(event);
  }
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
