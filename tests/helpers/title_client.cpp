// title_client.cpp: a foreign X client whose windows carry titles set exactly
// as asked, for the tests of the window services.
//
// It sets properties only when told to, never in answer to what others do to
// its windows. Every answer on stdout follows a round trip through the server
// (and, with a window manager, the manager's reaction), so a test can act on
// it at once.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses window descriptions from the command line, creates those windows over one X connection
// and then serves commands from stdin, one answer line each. ParseWindowOptions fills
// WindowOptions both for the start arguments and for the "create" command, and Client turns them
// into X requests. Requests are sent without checking each for errors. Success is judged by
// reading the server's state back, in WaitUntil for changes a window manager takes part in and by
// the round trip in Sync for the rest. Windows are addressed by their place in one list that only
// grows.
const char kUsage[] =
    "usage: towari_title_client [WINDOW] [--next WINDOW]...\n"
    "WINDOW options:\n"
    "  --net-name TEXT        _NET_WM_NAME as UTF8_STRING\n"
    "  --wm-name TEXT         WM_NAME as STRING (TEXT is UTF-8 within Latin-1)\n"
    "  --wm-name-utf8 TEXT    WM_NAME as UTF8_STRING\n"
    "  --prop NAME TYPE FORMAT HEX   any property, raw bytes in hex\n"
    "  --state normal|iconic|withdrawn   initial state (default normal)\n"
    "  --override-redirect\n"
    "  --geometry WxH+X+Y     (default 200x100+20+20)\n"
    "Prints \"ready WID...\" (decimal) once the windows are shown. Commands on\n"
    "stdin, N being a window's index in creation order; each answers \"ok\",\n"
    "\"ready WID\" or \"error TEXT\":\n"
    "  title N TEXT     set _NET_WM_NAME and WM_NAME the way applications do\n"
    "  prop N NAME TYPE FORMAT HEX | delete N NAME\n"
    "  long N NAME TYPE BYTES TEXT   a property of BYTES bytes (format 8): TEXT,\n"
    "                   then \" 0 1 2 ...\", cut to BYTES; written in pieces\n"
    "  map N | unmap N (withdraw) | iconify N | destroy N\n"
    "  create WINDOW-OPTIONS   (tokens split at spaces, %XX escapes allowed)\n"
    "  quit\n";

// Below the tests' own timeout of 5 s, so that they see our answer.
constexpr auto kWaitLimit = std::chrono::seconds(4);
// The ICCCM numbers for window states. The same values serve as initial state in WM_HINTS, as the
// content of WM_STATE and as the argument of WM_CHANGE_STATE.
constexpr std::uint32_t kWithdrawnState = 0, kNormalState = 1, kIconicState = 3;

// xcb hands out replies from malloc, so they must go back through free() and not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// Null when the request failed, for example because the window is gone; test it before reading.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The bytes are in this machine's byte order and their count must be a multiple of format / 8,
// which both parsers check before a value gets here. On a little-endian machine a format 32 value
// of 1 is written 01000000 in hex.
struct RawProperty {
  std::string name, type;
  std::uint8_t format = 8;
  std::string bytes;
};

// Properties are set in the order given, each replacing an earlier one of the same name: --wm-name
// followed by --wm-name-utf8 leaves only the UTF8_STRING value.
struct WindowOptions {
  std::vector<RawProperty> properties;
  std::uint32_t state = kNormalState;
  bool override_redirect = false;
  std::int16_t x = 20, y = 20;
  std::uint16_t width = 200, height = 100;
};

// Takes two digits at a time: "41ff" gives the bytes 0x41 0xFF. An odd length is refused, while an
// empty string is valid and gives an empty value.
std::optional<std::string> FromHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    // strtol stops at the first character that is no digit, so for "4g" end points at the g
    // instead of the terminator.
    if (*end) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

// Lets a token of the "create" command hold spaces: "a%20b" becomes "a b". A percent sign without
// two hex digits after it stays as it is, as in "100%", and decoded text is not scanned again, so
// "%2541" gives "%41".
std::string Unescape(const std::string& token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '%' && i + 2 < token.size()) {
      if (auto byte = FromHex(token.substr(i + 1, 2))) {
        out += *byte;
        i += 2;
        continue;
      }
    }
    out += token[i];
  }
  return out;
}

// UTF-8 to Latin-1; characters above U+00FF have no place in a STRING.
std::optional<std::string> Latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
      // Lead bytes C2 and C3 cover U+0080 to U+00FF. For é, C3 89, the lead gives 3 << 6 = 0xC0
      // and the second byte 0x09, together 0xE9 less 0x20, that is 0xC9 for É; é itself is C3 A9
      // and gives 0xE9.
      out += static_cast<char>(((b & 0x03) << 6) | (utf8[++i] & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The value of "long": TEXT, then " 0 1 2 ..." up to BYTES, cut there.
std::string LongText(const std::string& text, std::size_t bytes) {
  std::string out = text;
  out.reserve(bytes + 16);
  // With text "ab" and 7 bytes this grows to "ab 0 1 2", 8 bytes, and the resize cuts it to "ab 0
  // 1 ". A text already longer than the limit skips the loop and is only cut.
  for (std::size_t i = 0; out.size() < bytes; ++i) out += " " + std::to_string(i);
  out.resize(bytes);
  return out;
}

// Parses WINDOW options from args[i...] up to "--next" or the end.
bool ParseWindowOptions(const std::vector<std::string>& args, std::size_t& i,
                        WindowOptions& options, std::string& error) {
  // The number of values each option takes, so that a single bounds check covers the reads in all
  // the branches below. A new option needs an entry here as well as a branch.
  static const std::vector<std::pair<std::string, std::size_t>> kArity = {
      {"--net-name", 1}, {"--wm-name", 1},           {"--wm-name-utf8", 1}, {"--prop", 4},
      {"--state", 1},    {"--override-redirect", 0}, {"--geometry", 1}};
  // Each branch leaves i on the last value it used, and the loop's own step then moves to the next
  // option.
  for (; i < args.size() && args[i] != "--next"; ++i) {
    const std::string& a = args[i];
    const auto known =
        std::find_if(kArity.begin(), kArity.end(), [&](const auto& e) { return e.first == a; });
    if (known == kArity.end()) {
      error = "unknown option " + a;
      return false;
    }
    // For "--prop A B 8" at i = 0 there are 4 arguments, and 0 + 4 >= 4 reports the missing hex
    // value.
    if (i + known->second >= args.size()) {
      error = "missing value after " + a;
      return false;
    }
    if (a == "--net-name") {
      options.properties.push_back({"_NET_WM_NAME", "UTF8_STRING", 8, args[++i]});
    } else if (a == "--wm-name") {
      auto latin1 = Latin1(args[++i]);
      if (!latin1) {
        error = "not Latin-1: " + args[i];
        return false;
      }
      options.properties.push_back({"WM_NAME", "STRING", 8, *latin1});
    } else if (a == "--wm-name-utf8") {
      options.properties.push_back({"WM_NAME", "UTF8_STRING", 8, args[++i]});
    } else if (a == "--prop") {
      RawProperty p{args[i + 1], args[i + 2], 8, {}};
      const int format = std::atoi(args[i + 3].c_str());
      auto bytes = FromHex(args[i + 4]);
      i += 4;
      // The format is tested first, so the division by 8 gives 1, 2 or 4 and the remainder never
      // has a zero divisor. Text that is no number becomes 0 in atoi and is refused here too.
      if ((format != 8 && format != 16 && format != 32) || !bytes || bytes->size() % (format / 8)) {
        error = "bad property " + p.name;
        return false;
      }
      p.format = static_cast<std::uint8_t>(format);
      p.bytes = *bytes;
      options.properties.push_back(p);
    } else if (a == "--state") {
      const std::string& s = args[++i];
      if (s == "normal") {
        options.state = kNormalState;
      } else if (s == "iconic") {
        options.state = kIconicState;
      } else if (s == "withdrawn") {
        options.state = kWithdrawnState;
      } else {
        error = "bad state " + s;
        return false;
      }
    } else if (a == "--override-redirect") {
      options.override_redirect = true;
    } else if (a == "--geometry") {
      unsigned w = 0, h = 0;
      int x = 0, y = 0;
      // The plus signs are literal and the sign of an offset comes after them: "200x100+-5+20"
      // puts the window at x = -5. X carries sizes and positions in 16 bits, hence the narrowing
      // below.
      if (std::sscanf(args[++i].c_str(), "%ux%u+%d+%d", &w, &h, &x, &y) != 4) {
        error = "bad geometry " + args[i];
        return false;
      }
      options.width = static_cast<std::uint16_t>(w);
      options.height = static_cast<std::uint16_t>(h);
      options.x = static_cast<std::int16_t>(x);
      options.y = static_cast<std::int16_t>(y);
    }
  }
  return true;
}

// Works on a connection that main opens and closes. Whether a manager runs is asked once, in the
// constructor, and decides from then on what the waits look for; a manager started later is not
// noticed.
class Client {
 public:
  explicit Client(xcb_connection_t* c) : c_(c) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Root property changes tell when the manager has listed a window.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Without this a client list updated after the window's own events would not wake the poll in
    // WaitUntil.
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
    wm_live_ = WindowManagerLive();
  }

  // Creates the window and waits until it shows as asked.
  std::optional<xcb_window_t> Create(const WindowOptions& options) {
    const xcb_window_t w = xcb_generate_id(c_);
    // The values must follow the order of the mask bits: background, override-redirect, event
    // mask. The selected events are what wakes WaitUntil when the window is mapped or its WM_STATE
    // changes.
    const std::uint32_t values[] = {
        screen_->white_pixel, options.override_redirect ? 1u : 0u,
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, options.x, options.y,
                      options.width, options.height, 0 /* border */, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // WM_HINTS: flags InputHint | StateHint, input True, the initial state.
    const std::uint32_t hints[9] = {1 | 2, 1,
                                    options.state == kIconicState ? kIconicState : kNormalState};
    // A window created withdrawn gets the normal state as its hint, since the "map" command that
    // may show it later waits for that state.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                        hints);
    // WM_NORMAL_HINTS: USPosition | USSize, so the manager keeps the place.
    std::uint32_t size_hints[18] = {1 | 2, static_cast<std::uint32_t>(options.x),
                                    static_cast<std::uint32_t>(options.y), options.width,
                                    options.height};
    // A negative position survives the unsigned cast: -5 is sent as 0xFFFFFFFB, which reads as -5
    // in a signed 32-bit field.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);
    // WM_CLASS is two strings, instance and class, each ended by a zero byte. The inner \0 ends
    // the first, and sizeof counts the terminator of the second.
    const char wm_class[] = "towari_title_client\0TowariTitleClient";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wm_class, wm_class);
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    // The properties go out before the map request. The server handles a connection's requests in
    // order, so a manager that looks at the window when it is mapped finds the titles in place.
    for (const RawProperty& p : options.properties) Put(w, p);
    // Added before the wait, so a window that fails to show still takes an index.
    windows_.push_back(w);
    if (options.state == kWithdrawnState) {
      Sync();
      return w;
    }
    xcb_map_window(c_, w);
    if (!WaitShown(w, options.state, options.override_redirect)) return std::nullopt;
    return w;
  }

  // The length in the request counts items, not bytes: 8 bytes at format 32 are 2 items. Each call
  // waits for two replies, since atoms are looked up afresh. True means only that the request was
  // queued.
  bool Put(xcb_window_t w, const RawProperty& p) {
    const xcb_atom_t name = Atom(p.name), type = Atom(p.type);
    if (name == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return false;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, name, type, p.format,
                        static_cast<std::uint32_t>(p.bytes.size() / (p.format / 8)),
                        p.bytes.data());
    return true;
  }

  // One command line; returns what to print.
  std::string Command(const std::string& line) {
    // The verb, the window index and the verb's own arguments are read from the same stream in
    // turn. Failures return at once; a branch that succeeds falls through to the final Sync and
    // "ok".
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "create") {
      std::vector<std::string> args;
      // Splitting comes before unescaping; the other way round, an escaped space would break its
      // value in two.
      for (std::string token; in >> token;) args.push_back(Unescape(token));
      WindowOptions options;
      std::string error;
      std::size_t i = 0;
      // Parsing also stops at "--next", which leaves i short of the end. It is refused, since one
      // command creates one window.
      if (!ParseWindowOptions(args, i, options, error) || i != args.size()) return "error " + error;
      auto w = Create(options);
      return w ? "ready " + std::to_string(*w) : "error window not shown";
    }
    std::size_t index = 0;
    // Indexes are not reused: a destroyed window keeps its place, so those after it do not shift.
    if (!(in >> index) || index >= windows_.size()) return "error bad window index";
    const xcb_window_t w = windows_[index];
    if (verb == "title") {
      std::string text;
      // Spaces before the text are skipped, those inside and after it are kept. With no text at
      // all the title is set to the empty string.
      std::getline(in >> std::ws, text);
      Put(w, {"_NET_WM_NAME", "UTF8_STRING", 8, text});
      auto latin1 = Latin1(text);
      Put(w, latin1 ? RawProperty{"WM_NAME", "STRING", 8, *latin1}
                    : RawProperty{"WM_NAME", "UTF8_STRING", 8, text});
    } else if (verb == "prop") {
      std::string name, type, hex;
      int format = 0;
      in >> name >> type >> format >> hex;
      // A missing hex argument leaves the string empty, which sets a property of length zero.
      auto bytes = FromHex(hex);
      if ((format != 8 && format != 16 && format != 32) || !bytes || bytes->size() % (format / 8))
        return "error bad property";
      if (!Put(w, {name, type, static_cast<std::uint8_t>(format), *bytes})) return "error bad atom";
    } else if (verb == "long") {
      std::string name, type, text;
      std::size_t bytes = 0;
      in >> name >> type >> bytes;
      std::getline(in >> std::ws, text);
      const xcb_atom_t property = Atom(name), type_atom = Atom(type);
      if (property == XCB_ATOM_NONE || type_atom == XCB_ATOM_NONE) return "error bad atom";
      const std::string value = LongText(text, bytes);
      // As few pieces as the server takes: each append copies the whole value.
      const std::size_t kPiece =
          std::min<std::size_t>(std::size_t{xcb_get_maximum_request_length(c_)} * 4 - 64,
                                8u << 20) &
          ~std::size_t{3};
      // The first piece replaces the old value and the rest are appended: 20 MiB in pieces of 8
      // MiB goes as 8, 8 and 4. The test for at == 0 sends one request even for an empty value, so
      // that the property exists. Other clients may see the value while it is still short.
      for (std::size_t at = 0; at == 0 || at < value.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, value.size() - at);
        xcb_change_property(c_, at == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, w, property,
                            type_atom, 8, static_cast<std::uint32_t>(n), value.data() + at);
      }
    } else if (verb == "delete") {
      std::string name;
      in >> name;
      xcb_delete_property(c_, w, Atom(name));
    } else if (verb == "map") {
      xcb_map_window(c_, w);
      if (!WaitShown(w, kNormalState, false)) return "error window not shown";
    } else if (verb == "unmap") {
      Withdraw(w);
      // With no manager both tests are false from the start and the wait ends at once.
      if (!WaitUntil([&] { return !Listed(w) && !Managed(w); }))
        return "error window not withdrawn";
    } else if (verb == "iconify") {
      SendToRoot(w, Atom("WM_CHANGE_STATE"), kIconicState);
      // Without a manager there is nothing to carry out the request, so the answer does not wait
      // for a state change.
      if (!WaitUntil([&] { return !wm_live_ || WmState(w) == kIconicState; }))
        return "error window not iconic";
    } else if (verb == "destroy") {
      xcb_destroy_window(c_, w);
      if (!WaitUntil([&] { return !Listed(w); })) return "error window still listed";
    } else {
      return "error unknown command " + verb;
    }
    Sync();
    return "ok";
  }

  std::vector<xcb_window_t> windows() const { return windows_; }

 private:
  // The 0 asks the server to create the atom if it does not exist yet, so a property may have a
  // name no one has used before.
  xcb_atom_t Atom(const std::string& name) {
    auto cookie = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c_, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // Reads up to 4096 values of 32 bits. The result is empty if the window is gone, or the property
  // is absent, empty or of another format, so callers test for that before taking the first
  // element. The values are copied because the reply is freed on return.
  std::vector<std::uint32_t> Longs(xcb_window_t w, const std::string& property) {
    auto cookie = xcb_get_property(c_, 0, w, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c_, cookie, nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get()) / 4};
  }

  // The root property names a window which must name itself in the same property. A manager that
  // has exited may leave the root property behind, but the window it names is then gone and the
  // second read comes back empty.
  bool WindowManagerLive() {
    const auto check = Longs(screen_->root, "_NET_SUPPORTING_WM_CHECK");
    if (check.empty()) return false;
    const auto self = Longs(check[0], "_NET_SUPPORTING_WM_CHECK");
    return !self.empty() && self[0] == check[0];
  }

  std::optional<std::uint32_t> WmState(xcb_window_t w) {
    const auto state = Longs(w, "WM_STATE");
    if (state.empty()) return std::nullopt;
    return state[0];
  }

  bool Listed(xcb_window_t w) {
    if (!wm_live_) return false;
    for (std::uint32_t listed : Longs(screen_->root, "_NET_CLIENT_LIST_STACKING"))
      if (listed == w) return true;
    return false;
  }

  // A missing WM_STATE and the withdrawn state both count as not managed.
  bool Managed(xcb_window_t w) {
    const auto state = WmState(w);
    return wm_live_ && (state == kNormalState || state == kIconicState);
  }

  bool Mapped(xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    // A window that is mapped inside an unmapped parent counts as mapped too.
    return a && a->map_state != XCB_MAP_STATE_UNMAPPED;
  }

  // Shown: mapped, or with a manager, managed in that state and listed.
  bool WaitShown(xcb_window_t w, std::uint32_t state, bool override_redirect) {
    return WaitUntil([&] {
      // Managers leave override-redirect windows alone, so WM_STATE and the client list would
      // never tell of them. For an iconic window the map state is not asked, since it is normally
      // unmapped.
      if (!wm_live_ || override_redirect) return Mapped(w);
      return WmState(w) == state && Listed(w) && (state == kIconicState || Mapped(w));
    });
  }

  // ICCCM withdrawal: unmap, and tell the manager, which matters for an
  // iconic window that is unmapped already.
  void Withdraw(xcb_window_t w) {
    xcb_unmap_window(c_, w);
    xcb_unmap_notify_event_t event{};
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = screen_->root;
    event.window = w;
    xcb_send_event(c_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }

  // Sends a request to the manager by way of the root window, where managers select these two
  // event masks. The window meant is named inside the event, and the data words after the first
  // stay zero.
  void SendToRoot(xcb_window_t w, xcb_atom_t type, std::uint32_t l0) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = type;
    event.data.data32[0] = l0;
    xcb_send_event(c_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  }

  // A round trip; errors of what went before (a window gone) are dropped.
  void Sync() {
    // The server answers in order, so this reply shows that it has handled the requests before it.
    // Throwing away the queued events loses nothing, because WaitUntil asks for the state itself
    // and uses events only as a reason to look again.
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
  }

  // Rechecks after every event until the condition holds or time runs out.
  bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    for (;;) {
      // Requests may still sit in xcb's buffer; without the flush the poll below could wait for
      // the effect of something not yet sent.
      xcb_flush(c_);
      if (done()) return true;
      // Events read in while done() waited for its replies may tell of the
      // change already, and would not wake poll(): look again first.
      bool woke = false;
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        std::free(e);
        woke = true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || xcb_connection_has_error(c_)) {
        if (!windows_.empty()) {  // for the desktop's log
          const xcb_window_t w = windows_.back();
          std::cerr << "towari_title_client: gave up waiting on window " << w << ": manager "
                    << wm_live_ << ", WM_STATE " << WmState(w).value_or(99) << ", listed "
                    << Listed(w) << ", mapped " << Mapped(w) << "\n";
        }
        return false;
      }
      if (woke) continue;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      // At least 1 ms is left here, which matters because a negative timeout would make poll wait
      // without end. Its result is not needed: event, timeout and interruption all lead back to
      // the check at the top.
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  bool wm_live_ = false;
  std::vector<xcb_window_t> windows_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  // Starts with one entry, so that a call without arguments shows one default window.
  std::vector<WindowOptions> windows(1);
  std::string error;
  // For "--net-name A --next --net-name B" the first round stops at i = 2, the step moves to 3 and
  // the second round ends at 5. A "--next" at the very end adds a window with the defaults.
  for (std::size_t i = 0;; ++i) {  // ++i steps over "--next"
    if (!ParseWindowOptions(args, i, windows.back(), error)) {
      std::cerr << "towari_title_client: " << error << "\n" << kUsage;
      return 2;
    }
    if (i >= args.size()) break;
    windows.emplace_back();
  }

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns a connection object even on failure, so the error has to be asked for.
  if (xcb_connection_has_error(c)) {
    std::cerr << "towari_title_client: cannot connect to the X server\n";
    return 1;
  }
  Client client(c);
  std::string ready = "ready";
  for (const WindowOptions& options : windows) {
    auto w = client.Create(options);
    if (!w) {
      std::cout << "error window not shown" << std::endl;
      return 1;
    }
    ready += " " + std::to_string(*w);
  }
  // std::endl flushes, which a test reading through a pipe depends on before it sends its first
  // command.
  std::cout << ready << std::endl;

  // The end of stdin stops the program as "quit" does.
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "quit") break;
    if (line.empty()) continue;
    std::cout << client.Command(line) << std::endl;
    if (xcb_connection_has_error(c)) return 1;
  }
  // Closing the connection makes the server destroy the windows that are left.
  xcb_disconnect(c);
  return 0;
}
