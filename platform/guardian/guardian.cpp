// guardian.cpp: the process that gives titles back when the program dies, and its pipe.
#include "towari/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>

namespace towari {
namespace {

// Messages are lines: "O handle property value" (the program's own value of
// a title property), "W handle property value" (one of our writes),
// "R handle" (given back), "Q" (a clean exit). Strings go as hex, since
// titles may hold any byte.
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

// A title property as one word: "-" when absent, else type,format,bytes.
std::string Word(const TitleProperty& p) {
  if (!p.exists) return "-";
  return Hex(p.type) + "," + std::to_string(p.format) + "," + Hex(p.bytes);
}

bool FromWord(const std::string& word, TitleProperty& p) {
  p = TitleProperty{};
  if (word == "-") return true;
  const auto first = word.find(',');
  const auto second = first == std::string::npos ? first : word.find(',', first + 1);
  if (second == std::string::npos) return false;
  const std::string format = word.substr(first + 1, second - first - 1);
  if (format != "8" && format != "16" && format != "32") return false;
  p.exists = true;
  p.format = static_cast<std::uint8_t>(std::stoi(format));
  return Unhex(word.substr(0, first), p.type) && Unhex(word.substr(second + 1), p.bytes);
}

void Apply(const std::string& message, std::map<WindowHandle, TitleLedger>& watched, bool& clean) {
  std::istringstream in(message);
  std::string kind, name_word, value_word, name;
  WindowHandle window = 0;
  in >> kind;
  if (kind == "Q") {
    clean = true;
    return;
  }
  if (!(in >> window)) return;
  if (kind == "R") {
    watched.erase(window);
    return;
  }
  TitleProperty value;
  if (!(in >> name_word >> value_word) || !Unhex(name_word, name) || !FromWord(value_word, value))
    return;
  if (kind == "O") {
    Entry(watched[window], name).own = std::move(value);
  } else if (kind == "W") {
    RecordWrite(Entry(watched[window], name), value);
  }
}

}  // namespace

int RunGuardian(int fd, const Guardian::Connect& connect) {
  std::map<WindowHandle, TitleLedger> watched;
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
  // Only where a property still shows one of our writes: one that the
  // window's program wrote since keeps that newer value.
  for (const auto& [window, ledger] : watched) wm->GiveBackTitle(window, ledger);
  return static_cast<int>(watched.size());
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
  return std::unique_ptr<Guardian>(new Guardian(fds[1], static_cast<int>(pid)));
}

Guardian::~Guardian() {
  if (fd_ >= 0) close(fd_);
  // Reaped when it has finished; it does not outlive a clean exit by more
  // than its read of the closed pipe.
  int status = 0;
  waitpid(pid_, &status, WNOHANG);
}

// The program may be holding the X server while it tells the guardian of a
// write: a guardian that stops reading must not keep it waiting for long.
void Guardian::Send(const std::string& message) {
  if (fd_ < 0) return;
  std::size_t done = 0;
  while (done < message.size()) {
    ssize_t n = write(fd_, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd out{fd_, POLLOUT, 0};
      if (poll(&out, 1, kSendWaitMs) > 0) continue;
    }
    if (n <= 0) {  // the guardian is gone, or stuck; carry on without it
      close(fd_);
      fd_ = -1;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// Only what changed travels: a program's own title once, each line once.
void Guardian::Carrying(WindowHandle window, const TitleLedger& ledger) {
  TitleLedger& told = told_[window];
  std::string message;
  for (const PropertyLedger& p : ledger.properties) {
    PropertyLedger& t = Entry(told, p.name);
    const std::string head = " " + std::to_string(window) + " " + Hex(p.name) + " ";
    if (t.ours.empty() || p.own != t.own) message += "O" + head + Word(p.own) + "\n";
    if (!p.ours.empty() && (t.ours.empty() || p.ours.front() != t.ours.front()))
      message += "W" + head + Word(p.ours.front()) + "\n";
    t = p;
  }
  Send(message);
}

void Guardian::Released(WindowHandle window) {
  told_.erase(window);
  Send("R " + std::to_string(window) + "\n");
}

void Guardian::CleanExit() { Send("Q\n"); }

}  // namespace towari
