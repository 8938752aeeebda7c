// guardian.h: a small process, started with the program, that gives the
// window carrying a line its own title back if the program dies without
// doing so itself (a crash, kill -9, Task Manager's "End task", taskkill /F).
// It keeps everything in memory.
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

  // POSIX: forks the guardian. Call while the process has a single thread
  // (before the toolkit starts); `connect` runs in the guardian only when it
  // has titles to put back.
  // Windows: starts kProgramName from the folder of the running program; it
  // makes its own connection, so `connect` is not used.
  // nullptr when no guardian could be started.
  static std::unique_ptr<Guardian> Start(Connect connect);

  ~Guardian() override;  // without CleanExit: the guardian restores

  void Carrying(WindowHandle window, const TitleLedger& ledger) override;
  void Released(WindowHandle window) override;
  // The program has restored everything itself: the guardian does nothing.
  void CleanExit();

  // The guardian's process id.
  int pid() const { return pid_; }

  // How long a message may wait for a guardian that does not read.
  static constexpr int kSendWaitMs = 200;

#ifdef _WIN32
  // The guardian's executable, beside the program's.
  static constexpr const wchar_t* kProgramName = L"towari-guardian.exe";
#endif

 private:
  struct Channel;  // this platform's end of the pipe to the guardian
  Guardian(std::unique_ptr<Channel> channel, int pid);
  void Send(const std::string& message);
  std::unique_ptr<Channel> channel_;
  int pid_;
  std::map<WindowHandle, TitleLedger> told_;  // what the guardian knows
};

// The guardian's side: reads messages until the program's end of the pipe
// closes (POSIX: from fd; Windows: from the pipe, or until the program's
// process, given by its handle, has ended), then restores what still carries
// a line unless the program said it ended cleanly. Returns the number of
// windows it looked at.
#ifdef _WIN32
int RunGuardian(void* pipe, void* program, const Guardian::Connect& connect);
#else
int RunGuardian(int fd, const Guardian::Connect& connect);
#endif

}  // namespace towari
