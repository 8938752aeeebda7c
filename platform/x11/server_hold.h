// server_hold.h: holding the X server, and no signal stopping us while we do.
//
// While we hold the server (GrabServer) every other client waits, the whole
// desktop with it: a process stopped in between (Ctrl+Z, a terminal's
// SIGTTOU) would freeze it until it runs again. So between Grab() and
// Ungrab() the stop signals SIGTSTP, SIGTTIN and SIGTTOU, whichever thread
// takes them, stop the process only once the ungrab has gone out; every
// other catchable signal is blocked on the holding thread and delivered
// after it. The faults of the code itself (SIGSEGV and its kin) are not:
// a crash ends the connection, and with it the grab. SIGSTOP cannot be put
// off by anyone: it stops us where we are, for as long as a grab lasts.
#pragma once

#include <signal.h>

#include "xcb_connection.h"

namespace towari::x11 {

class ServerHold {
 public:
  explicit ServerHold(XcbConnection& x) : x_(x) {}
  ServerHold(const ServerHold&) = delete;
  ServerHold& operator=(const ServerHold&) = delete;
  ~ServerHold();

  // Queues GrabServer; from here signals wait.
  void Grab();
  // Queues UngrabServer and sends it; then the signals that came meanwhile
  // are delivered, a stop among them. Returns the ungrab's sequence number:
  // another client's change made after it carries this number or a later one.
  unsigned int Ungrab();
  bool held() const { return held_; }

 private:
  XcbConnection& x_;
  bool held_ = false;
  sigset_t saved_mask_{};
};

}  // namespace towari::x11
