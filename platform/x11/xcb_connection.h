// xcb_connection.h: one xcb connection with bounded waits and counted flushes.
//
// Requests are queued by the caller, sent with one Flush(), and their replies
// collected with Await() against a deadline that Flush() sets. A server that
// does not answer by then is given up for good: every later call sees !ok().
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "xcb_reply.h"

namespace towari::x11 {

// Atoms interned once per connection.
enum class Atom {
  kUtf8String,
  kCompoundText,
  kNetWmName,
  kNetWmState,
  kNetWmStateAbove,
  kNetWmStateSkipTaskbar,
  kNetWmStateSkipPager,
  kNetActiveWindow,
  kNetSupportingWmCheck,
  kNetClientListStacking,
  kWmState,
  kNetWmWindowType,
  kNetWmWindowTypeDock,
  kNetWmWindowTypeDesktop,
  kCount
};

class XcbConnection {
 public:
  static constexpr std::chrono::milliseconds kReplyTimeout{2000};

  // Whether the atoms of Atom are interned on connecting (one round trip);
  // a connection that names none of them need not wait for that.
  enum class Atoms { kInterned, kNone };

  // nullptr: $DISPLAY.
  explicit XcbConnection(const char* display_name, Atoms atoms = Atoms::kInterned);
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  // Connected, not broken, and the server has kept answering in time.
  bool ok() const;
  xcb_connection_t* get() const { return conn_; }
  xcb_window_t root() const { return root_; }
  xcb_atom_t atom(Atom a) const { return atoms_[static_cast<int>(a)]; }

  // Sends everything queued and starts the deadline of its replies.
  void Flush();
  std::uint64_t flush_count() const { return flushes_; }

  // The reply to a request sent before the last Flush(); null when the request
  // failed (the window has gone), the connection broke or time ran out.
  template <typename R>
  Reply<R> Await(unsigned int sequence) {
    return Reply<R>(static_cast<R*>(AwaitRaw(sequence)));
  }

  // Sends everything queued and waits, with the bound, until the server has
  // answered all of it; false when it did not (the connection is then given up).
  bool Sync();
  // After Sync(): the error code a checked request without a reply got, 0
  // for none.
  std::uint8_t ErrorOf(unsigned int sequence);

  // Throws away what the event queue holds: errors of requests without
  // replies arrive there.
  void DiscardEvents();
  // Hands every queued event (errors included) to `handle`, in order; with
  // `read_socket`, what the server has sent since is read first. After a
  // reply, every event the server sent before it is queued already.
  void DrainEvents(const std::function<void(const xcb_generic_event_t&)>& handle,
                   bool read_socket = true);

  // The sequence number of the newest reply received: every event the server
  // stamped with an older number has arrived before it.
  unsigned int last_reply_sequence() const { return last_reply_; }

  // Name of an atom and back, cached; a lookup the cache misses costs one
  // round trip. Empty / XCB_ATOM_NONE on failure.
  std::string AtomName(xcb_atom_t atom);
  xcb_atom_t InternAtom(std::string_view name);

 private:
  void* AwaitRaw(unsigned int sequence);
  void Remember(xcb_atom_t atom, std::string_view name);

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t atoms_[static_cast<int>(Atom::kCount)] = {};
  bool given_up_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point flushed_;
  std::uint64_t flushes_ = 0;
  unsigned int last_reply_ = 0;
  std::map<xcb_atom_t, std::string> names_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_by_name_;
};

}  // namespace towari::x11
