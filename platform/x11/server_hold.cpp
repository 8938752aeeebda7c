// server_hold.cpp: the grab of the server, and the stop signals put off until it ends.
#include "server_hold.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace towari::x11 {
namespace {

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The process's one state, shared with the handler on whatever thread
// takes a stop signal: the low bits count the grabs held (one per
// connection), one bit says a stop is under way, the rest which stop
// signal waits for the grabs to end.
constexpr unsigned kHolds = 0x7F, kStopping = 0x80, kSignalShift = 8;
std::atomic<unsigned> state{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Which stop signals we handle: only those whose action was the default
// when we came (a signal someone ignores stays ignored).
std::atomic<bool> handled[NSIG] = {};

void OnStopSignal(int sig);

void Handle(int sig) {
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// The signal's own default action, now: the process stops here, on this
// thread, and goes on when continued. As the default would, it reports the
// signal it was stopped by and leaves an orphaned process group running.
void StopNow(int sig) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);  // pending while the handler runs, since it blocks its own signal
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  Handle(sig);
}

void OnStopSignal(int sig) {
  const int saved_errno = errno;
  unsigned s = state.load();
  for (;;) {
    if (s & kHolds) {
      // Held: the signal waits for the ungrab.
      if (state.compare_exchange_weak(s, (s & kHolds) | (static_cast<unsigned>(sig) << kSignalShift)))
        break;
    } else if (s & kStopping) {
      break;  // another thread is stopping us already
    } else if (state.compare_exchange_weak(s, kStopping)) {
      StopNow(sig);
      state.store(0);
      break;
    }
  }
  errno = saved_errno;
}

void HandleStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kStopSignals) {
      struct sigaction old = {};
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
          (old.sa_flags & SA_SIGINFO))
        continue;
      handled[sig] = true;
      Handle(sig);
    }
  });
}

// Everything that can wait: not the faults of our own code, which cannot.
sigset_t Deferred() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&set, sig);
  return set;
}

}  // namespace

ServerHold::~ServerHold() {
  if (held_) Ungrab();
}

void ServerHold::Grab() {
  if (held_) return;
  HandleStopSignals();
  const sigset_t deferred = Deferred();
  pthread_sigmask(SIG_BLOCK, &deferred, &saved_mask_);
  // A stop under way on another thread finishes first (the process is
  // stopping); then the server is ours.
  for (unsigned s = state.load();;) {
    if (s & kStopping) {
      sched_yield();
      s = state.load();
    } else if (state.compare_exchange_weak(s, s + 1)) {
      break;
    }
  }
  held_ = true;
  xcb_grab_server(x_.get());
}

unsigned int ServerHold::Ungrab() {
  if (!held_) return 0;
  held_ = false;
  const unsigned int sequence = xcb_ungrab_server(x_.get()).sequence;
  x_.Flush();  // out on the socket: the server ungrabs even if we stop now
  unsigned s = state.load(), next = 0;
  do {
    next = ((s - 1) & kHolds) == 0 ? 0 : s - 1;  // the last grab takes the waiting signal
  } while (!state.compare_exchange_weak(s, next));
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  const int waiting = next == 0 ? static_cast<int>(s >> kSignalShift) : 0;
  if (waiting > 0 && waiting < NSIG && handled[waiting]) raise(waiting);
  return sequence;
}

}  // namespace towari::x11
