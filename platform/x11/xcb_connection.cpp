// xcb_connection.cpp: connecting, interning atoms, and waiting with a bound.
#include "xcb_connection.h"

#include <poll.h>
#include <xcb/xcbext.h>

namespace towari::x11 {
namespace {

constexpr std::string_view kAtomNames[] = {
    "UTF8_STRING",
    "COMPOUND_TEXT",
    "_NET_WM_NAME",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST_STACKING",
    "WM_STATE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
};
static_assert(std::size(kAtomNames) == static_cast<std::size_t>(Atom::kCount));

}  // namespace

XcbConnection::XcbConnection(const char* display_name, Atoms atoms) {
  int screen = 0;
  conn_ = xcb_connect(display_name, &screen);  // never null; may be in error
  if (xcb_connection_has_error(conn_)) return;

  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    given_up_ = true;
    return;
  }
  root_ = it.data->root;
  if (atoms == Atoms::kNone) return;

  // All atoms in one round trip.
  xcb_intern_atom_cookie_t cookies[std::size(kAtomNames)];
  for (std::size_t i = 0; i < std::size(kAtomNames); ++i)
    cookies[i] =
        xcb_intern_atom(conn_, 0 /* create if missing */,
                        static_cast<std::uint16_t>(kAtomNames[i].size()), kAtomNames[i].data());
  Flush();
  for (std::size_t i = 0; i < std::size(kAtomNames); ++i) {
    auto reply = Await<xcb_intern_atom_reply_t>(cookies[i].sequence);
    if (!reply) {
      given_up_ = true;
      continue;
    }
    atoms_[i] = reply->atom;
    Remember(reply->atom, kAtomNames[i]);
  }
  Remember(XCB_ATOM_STRING, "STRING");
  Remember(XCB_ATOM_WM_NAME, "WM_NAME");
  Remember(XCB_ATOM_ATOM, "ATOM");
  Remember(XCB_ATOM_WINDOW, "WINDOW");
  Remember(XCB_ATOM_CARDINAL, "CARDINAL");
  DiscardEvents();
}

XcbConnection::~XcbConnection() {
  // A last round trip before closing: a socket closed while unread events
  // sit in it is reset, and the server then drops the requests it had not
  // read yet — such as the title put back just before the program ends.
  Sync();
  if (conn_) xcb_disconnect(conn_);
}

bool XcbConnection::Sync() {
  if (!ok()) return false;
  const auto cookie = xcb_get_input_focus(conn_);
  Flush();
  std::free(AwaitRaw(cookie.sequence));
  return ok();
}

std::uint8_t XcbConnection::ErrorOf(unsigned int sequence) {
  if (!conn_ || xcb_connection_has_error(conn_)) return 0;
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  std::uint8_t code = 0;
  if (xcb_poll_for_reply(conn_, sequence, &reply, &error) && error) code = error->error_code;
  std::free(reply);
  std::free(error);
  return code;
}

bool XcbConnection::ok() const { return conn_ && !given_up_ && !xcb_connection_has_error(conn_); }

void XcbConnection::Flush() {
  ++flushes_;
  if (ok()) xcb_flush(conn_);
  flushed_ = std::chrono::steady_clock::now();
  deadline_ = flushed_ + kReplyTimeout;
}

void* XcbConnection::AwaitRaw(unsigned int sequence) {
  while (ok()) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Reads what the socket has without blocking.
    if (xcb_poll_for_reply(conn_, sequence, &reply, &error)) {
      // An error is an answer too: it arrived in the stream's order.
      if (static_cast<int>(sequence - last_reply_) > 0) last_reply_ = sequence;
      std::free(error);
      return reply;
    }
    // Nothing yet: sleep on the socket. Spinning here cost a lone step some
    // 180 system calls for no reply seen sooner.
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
    if (left.count() <= 0) {
      // A server that stops answering would block us for ever otherwise.
      given_up_ = true;
      break;
    }
    pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
  if (conn_ && !xcb_connection_has_error(conn_)) xcb_discard_reply(conn_, sequence);
  return nullptr;
}

void XcbConnection::DiscardEvents() {
  if (!ok()) return;
  while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) std::free(event);
}

void XcbConnection::DrainEvents(const std::function<void(const xcb_generic_event_t&)>& handle,
                                bool read_socket) {
  if (!ok()) return;
  while (xcb_generic_event_t* event =
             read_socket ? xcb_poll_for_event(conn_) : xcb_poll_for_queued_event(conn_)) {
    handle(*event);
    std::free(event);
  }
}

void XcbConnection::Remember(xcb_atom_t atom, std::string_view name) {
  names_[atom] = std::string(name);
  atoms_by_name_.emplace(std::string(name), atom);
}

std::string XcbConnection::AtomName(xcb_atom_t atom) {
  if (auto it = names_.find(atom); it != names_.end()) return it->second;
  if (!ok() || atom == XCB_ATOM_NONE) return {};
  auto cookie = xcb_get_atom_name(conn_, atom);
  Flush();
  auto reply = Await<xcb_get_atom_name_reply_t>(cookie.sequence);
  if (!reply) return {};
  std::string name(xcb_get_atom_name_name(reply.get()),
                   static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
  Remember(atom, name);
  return name;
}

xcb_atom_t XcbConnection::InternAtom(std::string_view name) {
  if (auto it = atoms_by_name_.find(name); it != atoms_by_name_.end()) return it->second;
  if (!ok() || name.empty() || name.size() > 0xFFFF) return XCB_ATOM_NONE;
  auto cookie = xcb_intern_atom(conn_, 0 /* create if missing */,
                                static_cast<std::uint16_t>(name.size()), name.data());
  Flush();
  auto reply = Await<xcb_intern_atom_reply_t>(cookie.sequence);
  if (!reply) return XCB_ATOM_NONE;
  Remember(reply->atom, name);
  return reply->atom;
}

}  // namespace towari::x11
