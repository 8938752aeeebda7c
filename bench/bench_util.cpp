// bench_util.cpp: medians, child processes timed as a shell runs them, tables.
#include "bench_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

// Reduces timing samples to a median with extremes, runs child processes and prints aligned
// Markdown tables. RunProcess and CaptureOutput both start their child through Spawn: the first
// sends its stdout to a file and times it until it is reaped, the second reads its stdout through
// a pipe to the end and then waits for it. A child that fails is reported in the return value, as
// ok false or an empty string.
extern char** environ;

namespace towari::bench {

Summary Summarize(std::vector<double> samples) {
  Summary s;
  s.count = samples.size();
  // front() and back() need at least one element, so an empty set keeps the zeros of Summary.
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  // Sorted samples 1, 2, 4, 9 have the middle pair at indexes 1 and 2, so the median is (2 + 4) /
  // 2 = 3.
  s.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  s.min = samples.front();
  s.max = samples.back();
  return s;
}

std::string Fixed(double value, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, value);
  return buf;
}

std::string Format(const Summary& s, int digits) {
  return Fixed(s.median, digits) + " (" + Fixed(s.min, digits) + "–" + Fixed(s.max, digits) + ")";
}

namespace {

// The pointers borrow from the strings in v, which must outlive this object; the null at the end
// is how exec finds the end of the array.
struct CStrings {
  explicit CStrings(const std::vector<std::string>& v) {
    for (const auto& s : v) ptrs.push_back(const_cast<char*>(s.c_str()));
    ptrs.push_back(nullptr);
  }
  std::vector<char*> ptrs;
};

// fork and exec, not posix_spawn: a child made with vfork inherits the
// parent's peak resident size as its own ru_maxrss.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stdout_fd) {
  // Built before the fork, so that the child allocates nothing between fork and exec.
  CStrings args(argv), vars(env);
  char** const envp = env.empty() ? environ : vars.ptrs.data();
  const pid_t pid = fork();
  if (pid != 0) return pid;  // the parent, or -1
  const int in = ::open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
  if (stdout_fd >= 0) dup2(stdout_fd, 1);
  execvpe(args.ptrs[0], args.ptrs.data(), envp);
  // Reached when exec failed: 127 is what a shell reports for a command not found, and _exit
  // leaves the parent's buffered output, copied by the fork, unwritten.
  _exit(127);
}

}  // namespace

ProcessRun RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& stdout_path) {
  ProcessRun run;
  // O_CLOEXEC closes this descriptor at exec, while the copy that dup2 puts on 1 stays open. The
  // file is opened before the clock starts.
  const int out = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return run;
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv, env, out);
  ::close(out);
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  // A signal can interrupt the wait, which is then repeated. wait4 also gives the resource usage
  // of this one child.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.millis = MillisSince(start);
  // The raw wait status, not the exit code: exit code 1 is stored as 256.
  run.status = status;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.max_rss_kb = usage.ru_maxrss;
  return run;
}

std::string CaptureOutput(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = Spawn(argv, {}, fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // The pipe is drained before waitpid, since a child that fills it would block and never exit.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  return out;
}

long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    // Matches at the start of the line only; strtol then skips the blanks and stops before the
    // unit.
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

namespace {
// Counts UTF-8 code points by leaving out continuation bytes (10xxxxxx): "µs" is 3 bytes but width
// 2. A double-width character counts as 1.
std::size_t Width(const std::string& s) {
  std::size_t w = 0;
  for (unsigned char c : s) w += (c & 0xC0) != 0x80;
  return w;
}
}  // namespace

void Table::Print() const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    // Rows may differ in length: the widest sets the column count, and print_row fills the missing
    // cells with blanks.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  auto print_row = [&](const std::vector<std::string>& row) {
    std::string line = "|";
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const std::string cell = i < row.size() ? row[i] : "";
      line += " " + cell + std::string(widths[i] - Width(cell), ' ') + " |";
    }
    std::cout << line << "\n";
  };
  print_row(rows_.front());
  std::string rule = "|";
  for (std::size_t w : widths) rule += std::string(w + 2, '-') + "|";
  std::cout << rule << "\n";
  for (std::size_t i = 1; i < rows_.size(); ++i) print_row(rows_[i]);
  std::cout << std::flush;
}

}  // namespace towari::bench
