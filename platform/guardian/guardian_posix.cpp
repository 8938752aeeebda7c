// guardian_posix.cpp: the guardian as a fork of the program, told over a pipe.
#include "towari/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "guardian_protocol.h"

namespace towari {

struct Guardian::Channel {
  int fd;
};

int RunGuardian(int fd, const Guardian::Connect& connect) {
  guardian::Watch watch;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    watch.Take({buf, static_cast<std::size_t>(n)});
  }
  return watch.GiveBack(connect);
}

std::unique_ptr<Guardian> Guardian::Start(Connect connect) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    // The guardian: out of the terminal's process group, so that Ctrl-C or a
    // signal to the group does not take it down with the program, and quiet.
    close(fds[1]);
    setsid();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_IGN);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    RunGuardian(fds[0], connect);
    _exit(0);
  }
  close(fds[0]);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);  // a guardian that died must not take us with it
  return std::unique_ptr<Guardian>(
      new Guardian(std::make_unique<Channel>(Channel{fds[1]}), static_cast<int>(pid)));
}

Guardian::Guardian(std::unique_ptr<Channel> channel, int pid)
    : channel_(std::move(channel)), pid_(pid) {}

Guardian::~Guardian() {
  if (channel_->fd >= 0) close(channel_->fd);
  // Reaped when it has finished; it does not outlive a clean exit by more
  // than its read of the closed pipe.
  int status = 0;
  waitpid(pid_, &status, WNOHANG);
}

// The program may be holding the X server while it tells the guardian of a
// write: a guardian that stops reading must not keep it waiting for long.
void Guardian::Send(const std::string& message) {
  int& fd = channel_->fd;
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < message.size()) {
    ssize_t n = write(fd, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, kSendWaitMs) > 0) continue;
    }
    if (n <= 0) {  // the guardian is gone, or stuck; carry on without it
      close(fd);
      fd = -1;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace towari
