// x11_display_instance.cpp: the display's one program, as a manager selection
// that later starts convert to hand their requests over.
#include "towari/x11_display_instance.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/res.h>

#include <array>
#include <chrono>
#include <cstring>

#include "xcb_connection.h"

namespace towari {
namespace {

using x11::Reply;
using Clock = std::chrono::steady_clock;

// The running program may be busy for a moment (loading a large file) before
// it reads our request; past this it is taken not to answer.
constexpr std::chrono::milliseconds kAnswerTimeout{5000};

// "UID HOST": who wrote a window, for a server that cannot name the process
// behind a connection (a client over TCP, an old server).
std::string UserMark() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return std::to_string(getuid()) + " " + host;
}

}  // namespace

struct X11DisplayInstance::State {
  explicit State(const char* display_name) : x(display_name) {}

  x11::XcbConnection x;
  xcb_window_t window = XCB_WINDOW_NONE;  // ours: owner or requestor
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  bool resources = false;  // the server names each client's process (X-Resource 1.2)
  xcb_atom_t selection = XCB_ATOM_NONE, open = XCB_ATOM_NONE, request = XCB_ATOM_NONE,
             user = XCB_ATOM_NONE, pid = XCB_ATOM_NONE, manager = XCB_ATOM_NONE,
             targets = XCB_ATOM_NONE;

  // The first event `match` takes before the deadline; others are dropped,
  // since this connection selects nothing it would miss.
  template <typename Match>
  Reply<xcb_generic_event_t> WaitForEvent(const Match& match, Clock::time_point deadline) {
    while (x.ok()) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(x.get())) {
        Reply<xcb_generic_event_t> event(e);
        if (match(*event)) return event;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !x.ok()) break;
      pollfd fd{xcb_get_file_descriptor(x.get()), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
    return nullptr;
  }

  // The user whose client made `w`. The server knows the process behind a
  // local connection, which no client can pretend; failing that, the mark the
  // window carries, when it was made on this host.
  std::optional<std::uint32_t> UserOf(xcb_window_t w) {
    if (resources) {
      // X-Resource's own type for "which client, which of its ids".
      const xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
      const auto cookie = xcb_res_query_client_ids(x.get(), 1, &wanted);
      x.Flush();
      auto reply = x.Await<xcb_res_query_client_ids_reply_t>(cookie.sequence);
      if (reply) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
          // Only the pid was asked for, so each value is one: a pid is one unit.
          if (xcb_res_client_id_value_value_length(it.data) != 1) continue;
          const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
          struct stat st {};
          const std::string proc = "/proc/" + std::to_string(pid);
          if (stat(proc.c_str(), &st) == 0) return st.st_uid;
        }
      }
    }
    const auto cookie = xcb_get_property(x.get(), 0, w, user, XCB_ATOM_STRING, 0, 64);
    x.Flush();
    auto reply = x.Await<xcb_get_property_reply_t>(cookie.sequence);
    if (!reply || reply->format != 8 || reply->bytes_after != 0) return std::nullopt;
    const std::string mark(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const std::string ours = UserMark();
    const auto space = mark.find(' ');
    if (space == std::string::npos || mark.substr(space) != ours.substr(ours.find(' ')))
      return std::nullopt;  // another host's, or not a mark at all
    std::uint32_t uid = 0;
    for (char c : mark.substr(0, space)) {
      if (c < '0' || c > '9' || uid > 100'000'000) return std::nullopt;
      uid = uid * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return uid;
  }

  // The request a later start left on its window: whole, of our type, and
  // no longer than we take.
  std::optional<std::string> ReadRequest(xcb_window_t requestor, xcb_atom_t property) {
    const auto cookie = xcb_get_property(x.get(), 1 /* delete: it has been read */, requestor,
                                         property, open, 0,
                                         /* in 32-bit units, one more to see a longer one */
                                         kMaxRequestBytes / 4 + 1);
    x.Flush();
    auto reply = x.Await<xcb_get_property_reply_t>(cookie.sequence);
    if (!reply || reply->type != open || reply->format != 8 || reply->bytes_after != 0) return std::nullopt;
    const auto n = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    if (n > kMaxRequestBytes) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), n);
  }
};

X11DisplayInstance::X11DisplayInstance(const char* display_name)
    : s_(std::make_unique<State>(display_name)) {
  if (!s_->x.ok()) return;
  xcb_connection_t* c = s_->x.get();
  s_->selection = s_->x.InternAtom("_TOWARI_INSTANCE");
  s_->open = s_->x.InternAtom("_TOWARI_OPEN");
  s_->request = s_->x.InternAtom("_TOWARI_REQUEST");
  s_->user = s_->x.InternAtom("_TOWARI_USER");
  s_->pid = s_->x.InternAtom("_NET_WM_PID");
  s_->manager = s_->x.InternAtom("MANAGER");
  s_->targets = s_->x.InternAtom("TARGETS");
  if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
      ext && ext->present) {
    const auto cookie = xcb_res_query_version(c, 1, 2);
    s_->x.Flush();
    auto version = s_->x.Await<xcb_res_query_version_reply_t>(cookie.sequence);
    s_->resources = version && (version->server_major > 1 ||
                                (version->server_major == 1 && version->server_minor >= 2));
  }
}

X11DisplayInstance::~X11DisplayInstance() = default;

bool X11DisplayInstance::connected() const {
  return s_->x.ok() && s_->selection != XCB_ATOM_NONE && s_->open != XCB_ATOM_NONE &&
         s_->request != XCB_ATOM_NONE && s_->user != XCB_ATOM_NONE;
}

DisplayInstance::Claim X11DisplayInstance::ClaimDisplay() {
  if (!connected()) return Claim::kFailed;
  State& s = *s_;
  xcb_connection_t* c = s.x.get();

  // A window nobody sees, named as a client's is, that reports its own
  // property changes: the last one gives us the server's time to claim with.
  s.window = xcb_generate_id(c);
  const std::uint32_t values[] = {1 /* override-redirect */, XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, s.window, s.x.root(), -1, -1, 1, 1,
                    0 /* border */, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 6,
                      "towari");
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.window, s.pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
  const std::string mark = UserMark();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.window, s.user, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(mark.size()), mark.data());
  s.x.Flush();
  auto stamped = s.WaitForEvent(
      [&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        return p.window == s.window && p.atom == s.user;
      },
      Clock::now() + x11::XcbConnection::kReplyTimeout);
  if (!stamped) return Claim::kFailed;
  s.time = reinterpret_cast<const xcb_property_notify_event_t&>(*stamped).time;

  // Looking and taking under a grab: two starts at once cannot both see
  // no owner and both take it. The grab waits only on the server itself.
  xcb_grab_server(c);
  auto cookie = xcb_get_selection_owner(c, s.selection);
  s.x.Flush();
  auto owner = s.x.Await<xcb_get_selection_owner_reply_t>(cookie.sequence);
  if (owner && owner->owner == XCB_WINDOW_NONE) {
    xcb_set_selection_owner(c, s.window, s.selection, s.time);
    cookie = xcb_get_selection_owner(c, s.selection);  // a timestamp too old is ignored
    s.x.Flush();
    owner = s.x.Await<xcb_get_selection_owner_reply_t>(cookie.sequence);
  }
  xcb_ungrab_server(c);
  s.x.Flush();
  if (!owner || !s.x.ok()) return Claim::kFailed;

  if (owner->owner == s.window) {
    // As ICCCM asks of a manager: tell the screen's clients who holds it.
    std::array<char, 32> raw{};
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = s.x.root();
    m.type = s.manager;
    m.data.data32[0] = s.time;
    m.data.data32[1] = s.selection;
    m.data.data32[2] = s.window;
    std::memcpy(raw.data(), &m, sizeof m);
    xcb_send_event(c, 0, s.x.root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, raw.data());
    s.x.Flush();
    return Claim::kOurs;
  }
  owner_uid_ = s.UserOf(owner->owner);
  return owner_uid_ == getuid() ? Claim::kRunning : Claim::kOtherUser;
}

DisplayInstance::Handed X11DisplayInstance::Hand(std::string_view request) {
  State& s = *s_;
  if (s.window == XCB_WINDOW_NONE || request.size() > kMaxRequestBytes || !s.x.ok())
    return Handed::kRefused;
  xcb_connection_t* c = s.x.get();
  // The parameters of the conversion, in a property of our window; 64 KiB
  // is far below the smallest request length a server must take.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.window, s.request, s.open, 8,
                      static_cast<std::uint32_t>(request.size()), request.data());
  xcb_convert_selection(c, s.window, s.selection, s.open, s.request, s.time);
  s.x.Flush();
  auto answer = s.WaitForEvent(
      [&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
        const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
        return n.requestor == s.window && n.selection == s.selection;
      },
      Clock::now() + kAnswerTimeout);
  if (!answer) return Handed::kNoAnswer;
  const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(*answer);
  return n.property == s.request ? Handed::kDone : Handed::kRefused;
}

int X11DisplayInstance::descriptor() const {
  return s_->x.ok() ? xcb_get_file_descriptor(s_->x.get()) : -1;
}

void X11DisplayInstance::Serve(const RequestHandler& handler) {
  State& s = *s_;
  if (!s.x.ok()) return;
  xcb_connection_t* c = s.x.get();
  // Waits for replies below may queue further events: the loop takes them too.
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    Reply<xcb_generic_event_t> event(e);
    if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST) continue;
    const auto r = *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = XCB_ATOM_NONE;  // refused, unless taken below
    std::optional<std::string> taken;
    if (r.owner == s.window && r.selection == s.selection && r.property != XCB_ATOM_NONE) {
      if (r.target == s.targets) {
        const xcb_atom_t offered[] = {s.targets, s.open};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, r.property, XCB_ATOM_ATOM, 32,
                            2, offered);
        n.property = r.property;
      } else if (r.target == s.open && s.UserOf(r.requestor) == getuid()) {
        // Only our own user's starts: another's file is not ours to open.
        taken = s.ReadRequest(r.requestor, r.property);
        if (taken) n.property = r.property;
      }
    }
    std::array<char, 32> raw{};
    std::memcpy(raw.data(), &n, sizeof n);
    xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, raw.data());
    s.x.Flush();
    // Answered first: the start ends while we open its file.
    if (taken && handler) handler(*taken);
    if (!s.x.ok()) return;
  }
}

}  // namespace towari
