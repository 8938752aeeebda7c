// bench_util.h: what every benchmark program shares: repeated samples and
// their median, programs run the way a shell runs them, a table printer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace towari::bench {

using Clock = std::chrono::steady_clock;

inline double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median with the extremes of a set of samples.
struct Summary {
  double median = 0, min = 0, max = 0;
  std::size_t count = 0;
};
Summary Summarize(std::vector<double> samples);

// "1.23 (1.10–1.50)", with `digits` after the point.
std::string Format(const Summary& s, int digits = 2);
std::string Fixed(double value, int digits = 2);

// A program run to its end: fork, exec, wait, as a shell does.
struct ProcessRun {
  bool ok = false;  // started and exited with status 0
  int status = -1;
  double millis = 0;
  long max_rss_kb = 0;  // its peak resident memory
};

// `env` empty: this process's environment. stdout goes to `stdout_path`
// (/dev/null by default), stdin comes from /dev/null.
ProcessRun RunProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& env = {},
                      const std::string& stdout_path = "/dev/null");

// Runs argv and returns what it wrote to stdout; empty when it failed.
std::string CaptureOutput(const std::vector<std::string>& argv);

// VmRSS / VmHWM of a process in KiB from /proc/PID/status; -1 if unknown.
long StatusKb(pid_t pid, const char* field);

// A plain-text table: a header row, then rows; columns padded to fit.
class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void Row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  // Markdown, so that a run's output pastes straight into the docs.
  void Print() const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace towari::bench
