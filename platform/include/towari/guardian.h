// guardian.h: a small process, started with the program, that gives the
// window carrying a line its own title back if the program dies without
// doing so itself (a crash, kill -9). It keeps everything in memory.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "towari/carrier_observer.h"

namespace towari {

class Guardian final : public CarrierObserver {
 public:
  using Connect = std::function<std::unique_ptr<WindowServices>()>;

  // Forks the guardian. Call while the process has a single thread (before
  // the toolkit starts); `connect` runs in the guardian only when it has
  // titles to put back. nullptr when no guardian could be started.
  static std::unique_ptr<Guardian> Start(Connect connect);

  ~Guardian() override;  // without CleanExit: the guardian restores

  void Carrying(WindowHandle window, const TitleLedger& ledger) override;
  void Released(WindowHandle window) override;
  // The program has restored everything itself: the guardian does nothing.
  void CleanExit();

  int pid() const { return pid_; }

  // How long a message may wait for a guardian that does not read.
  static constexpr int kSendWaitMs = 200;

 private:
  Guardian(int fd, int pid) : fd_(fd), pid_(pid) {}
  void Send(const std::string& message);
  int fd_;
  int pid_;
  std::map<WindowHandle, TitleLedger> told_;  // what the guardian knows
};

// The guardian's side: reads messages from fd until it closes, then restores
// what still carries a line unless the program said it ended cleanly.
// Returns the number of windows it looked at.
int RunGuardian(int fd, const Guardian::Connect& connect);

}  // namespace towari
