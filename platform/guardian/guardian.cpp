#include "towari/guardian.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>

namespace towari {
namespace {

// Messages are lines: "C handle text raw", "W handle line", "R handle", "Q".
// Strings go as hex, since titles may hold any byte.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2 + 1);
  out.push_back('x');  // keeps an empty string a word of its own
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

bool Unhex(const std::string& word, std::string& out) {
  if (word.empty() || word[0] != 'x' || word.size() % 2 == 0) return false;
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  out.clear();
  for (std::size_t i = 1; i + 1 < word.size(); i += 2) {
    int hi = value(word[i]), lo = value(word[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

struct Watched {
  SavedTitle own;
  std::string lines[2];  // the two latest writes: a crash may fall between
};

void Apply(const std::string& message, std::map<WindowHandle, Watched>& watched, bool& clean) {
  std::istringstream in(message);
  std::string kind, text, raw;
  WindowHandle window = 0;
  in >> kind;
  if (kind == "Q") {
    clean = true;
    return;
  }
  if (!(in >> window)) return;
  if (kind == "C" && in >> text >> raw) {
    Watched w;
    if (Unhex(text, w.own.text) && Unhex(raw, w.own.raw)) watched[window] = std::move(w);
  } else if (kind == "W" && in >> text) {
    auto it = watched.find(window);
    std::string line;
    if (it != watched.end() && Unhex(text, line)) {
      it->second.lines[1] = std::move(it->second.lines[0]);
      it->second.lines[0] = std::move(line);
    }
  } else if (kind == "R") {
    watched.erase(window);
  }
}

}  // namespace

int RunGuardian(int fd, const Guardian::Connect& connect) {
  std::map<WindowHandle, Watched> watched;
  bool clean = false;
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      Apply(pending.substr(0, nl), watched, clean);
      pending.erase(0, nl + 1);
    }
  }
  if (clean || watched.empty()) return 0;
  auto wm = connect();
  if (!wm) return 0;
  int restored = 0;
  for (const auto& [window, w] : watched) {
    // Only a window that still shows one of our lines: one that its own
    // program has retitled since keeps that newer title.
    auto now = wm->SaveTitle(window);
    if (now && (now->text == w.lines[0] || now->text == w.lines[1])) {
      wm->RestoreTitle(window, w.own);
      ++restored;
    }
  }
  return restored;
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
  signal(SIGPIPE, SIG_IGN);  // a guardian that died must not take us with it
  return std::unique_ptr<Guardian>(new Guardian(fds[1], static_cast<int>(pid)));
}

Guardian::~Guardian() {
  if (fd_ >= 0) close(fd_);
  // Reaped when it has finished; it does not outlive a clean exit by more
  // than its read of the closed pipe.
  int status = 0;
  waitpid(pid_, &status, WNOHANG);
}

void Guardian::Send(const std::string& message) {
  if (fd_ < 0) return;
  std::size_t done = 0;
  while (done < message.size()) {
    ssize_t n = write(fd_, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // the guardian is gone; carry on without it
      close(fd_);
      fd_ = -1;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void Guardian::Carrying(WindowHandle window, const SavedTitle& own) {
  Send("C " + std::to_string(window) + " " + Hex(own.text) + " " + Hex(own.raw) + "\n");
}

void Guardian::Wrote(WindowHandle window, const std::string& line) {
  Send("W " + std::to_string(window) + " " + Hex(line) + "\n");
}

void Guardian::Released(WindowHandle window) { Send("R " + std::to_string(window) + "\n"); }

void Guardian::CleanExit() { Send("Q\n"); }

}  // namespace towari
