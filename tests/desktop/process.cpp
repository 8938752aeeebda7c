// process.cpp: child processes in their own process groups, ended by PID.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "towari/testdesk.h"

namespace towari::testdesk {

Process::Process(pid_t pid, int stdin_fd, int stdout_fd, std::string name)
    : pid_(pid), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd), name_(std::move(name)) {}

Process::~Process() {
  Stop();
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

bool Process::running() {
  if (reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) Reaped(status);
  return !reaped_;
}

std::optional<std::string> Process::ReadLine(Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One look at the pipe even with no time left: 0 takes what has come.
  for (bool looked = false;; looked = true) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (stdout_fd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && looked) return std::nullopt;
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return std::nullopt;  // EOF: the process has closed its stdout
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool Process::WriteLine(std::string_view line) {
  if (stdin_fd_ < 0) return false;
  std::string data(line);
  data += '\n';
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t n = send(stdin_fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Process::Signal(int signal) {
  if (!reaped_) kill(-pid_, signal);
}

void Process::Stop(Timeout grace) {
  if (reaped_) return;
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);  // some children end on EOF by themselves
    stdin_fd_ = -1;
  }
  kill(-pid_, SIGTERM);
  kill(-pid_, SIGCONT);  // a stopped process would never see SIGTERM
  // Wait for the leader's exit without reaping it: while it is a zombie its
  // PID, and so the group's ID, cannot be taken by another process.
  // (glibc 2.36 declares pidfd_open without C linkage for C++.)
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd fd{pidfd, POLLIN, 0};  // readable once the process has exited
    poll(&fd, 1, static_cast<int>(grace.count()));
    close(pidfd);
  }
  kill(-pid_, SIGKILL);  // the leader if it lingers, and anything left in its group
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  Reaped(status);
}

void Process::Reaped(int status) {
  reaped_ = true;
  if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
}

}  // namespace towari::testdesk
