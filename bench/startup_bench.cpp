// startup_bench: the real towari binary on a private Xvfb + openbox desktop.
//
//   startup_bench [--rounds N] [--baseline PROGRAM] [FILE...]
//
// --baseline starts another build of the program in each round too (before
// and after a change, side by side on the same desktop).
//
// Start-up: from the spawn until the main window is in the manager's
// _NET_CLIENT_LIST, in turn with a fixed-size Qt Widgets window with one
// Japanese label (bench/minimal_window), and its VmRSS at rest. Then, for each FILE, a fresh
// program loads it through its dialog (the "参 照" button at (440,69), the
// path typed, Return) and its VmRSS is measured again with the text shown.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "towari/text_decode.h"
#include "towari/testdesk.h"

namespace towari::bench {
namespace {

using namespace std::chrono_literals;
using testdesk::Desktop;
using testdesk::Window;

constexpr int kBrowseX = 440, kBrowseY = 69;  // "参 照" in the main window's client area

// VmRSS once it has stopped moving (three readings 100 ms apart within
// 1 %), or the last reading after 5 s.
long SettledRssKb(pid_t pid) {
  long last = StatusKb(pid, "VmRSS");
  int steady = 0;
  for (int i = 0; i < 50 && steady < 3; ++i) {
    std::this_thread::sleep_for(100ms);
    const long now = StatusKb(pid, "VmRSS");
    steady = std::labs(now - last) * 100 <= last ? steady + 1 : 0;
    last = now;
  }
  return last;
}

// The size of the text the program will hold, decoded by its own decoder.
double DecodedMiB(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return static_cast<double>(DecodeText(bytes).text.size()) / (1024.0 * 1024.0);
}

class Program {
 public:
  Program(Desktop& desk, const std::string& binary) : desk_(desk) {
    start_ = Clock::now();
    process_ = desk.Spawn({binary}, {"LANG=C.UTF-8"});
    if (process_) window_ = desk.WaitForWindowOfPid(process_->pid(), 30s);
    mapped_ms_ = MillisSince(start_);
  }
  ~Program() {
    if (process_) process_->Stop();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool ok() const { return process_ && window_ != 0; }
  pid_t pid() const { return process_->pid(); }
  double mapped_ms() const { return mapped_ms_; }

  // Runs a tool to its end.
  bool Run(const std::vector<std::string>& argv) {
    testdesk::Process* p = desk_.Spawn(argv);
    return p && desk_.WaitUntil([&] { return !p->running(); }, 30s);
  }

  // Through the dialog; the time from Return until the caption shows the
  // new text's line count (put in `lines`), or a negative number.
  double Load(const std::string& path, long* lines) {
    const auto owned = [&](Window w) {
      auto p = desk_.ReadProperty(w, "_NET_WM_PID");
      return w != window_ && p.exists && p.bytes.size() == 4 &&
             *reinterpret_cast<const std::uint32_t*>(p.bytes.data()) ==
                 static_cast<std::uint32_t>(pid());
    };
    Run({"xdotool", "mousemove", "--sync", "--window", std::to_string(window_),
         std::to_string(kBrowseX), std::to_string(kBrowseY), "click", "1"});
    const Window dialog = desk_.WaitForWindow(owned, 30s);
    if (dialog == 0) return -1;
    Run({"xdotool", "windowactivate", "--sync", std::to_string(dialog)});
    Run({"xdotool", "type", "--delay", "10", path});
    const auto start = Clock::now();
    Run({"xdotool", "key", "Return"});
    const std::regex loaded("1/([0-9]+)");
    std::smatch count;
    std::string caption;
    const bool shown = desk_.WaitUntil(
        [&] {
          auto title = desk_.Title(window_);
          if (!title || *title == "1/1") return false;
          caption = *title;
          return std::regex_match(caption, count, loaded);
        },
        120s);
    if (!shown) return -1;
    const double ms = MillisSince(start);
    *lines = std::atol(count[1].str().c_str());
    return ms;
  }

 private:
  Desktop& desk_;
  testdesk::Process* process_ = nullptr;
  Window window_ = 0;
  Clock::time_point start_;
  double mapped_ms_ = 0;
};

int Main(int argc, char** argv) {
  int rounds = 10;
  std::vector<std::string> files;
  std::string baseline;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--baseline" && i + 1 < argc) {
      baseline = argv[++i];
    } else if (a.starts_with("--")) {
      std::cerr << "usage: startup_bench [--rounds N] [--baseline PROGRAM] [FILE...]\n";
      return 2;
    } else {
      files.push_back(a);
    }
  }

  std::string error;
  auto desk = Desktop::Start({.window_manager = true, .tray = false}, &error);
  if (!desk) {
    std::cerr << "startup_bench: " << error << "\n";
    return 1;
  }

  // The program and the reference in turns, each started as a user would.
  std::vector<double> mapped, reference, rest, ratios, base_mapped, base_ratios;
  for (int round = 0; round < rounds; ++round) {
    {
      Program program(*desk, TOWARI_BINARY);
      if (!program.ok()) {
        std::cerr << "startup_bench: the main window did not appear\n" << desk->Log();
        return 1;
      }
      mapped.push_back(program.mapped_ms());
      if (round < 3) rest.push_back(static_cast<double>(SettledRssKb(program.pid())) / 1024);
    }
    Program minimal(*desk, MINIMAL_WINDOW_BINARY);
    if (!minimal.ok()) {
      std::cerr << "startup_bench: the reference window did not appear\n" << desk->Log();
      return 1;
    }
    reference.push_back(minimal.mapped_ms());
    ratios.push_back(mapped.back() / std::max(reference.back(), 1e-9));
    if (!baseline.empty()) {
      Program base(*desk, baseline);
      if (!base.ok()) {
        std::cerr << "startup_bench: the baseline's window did not appear\n" << desk->Log();
        return 1;
      }
      base_mapped.push_back(base.mapped_ms());
      base_ratios.push_back(mapped.back() / std::max(base_mapped.back(), 1e-9));
    }
  }
  const Summary rest_mib = Summarize(rest);
  const Summary ours = Summarize(mapped), theirs = Summarize(reference);

  std::cout << "## Start-up of the towari binary\n\n";
  Table t({"measure", "median (min–max)", "runs"});
  t.Row({"towari: spawn until the main window is in _NET_CLIENT_LIST, ms", Format(ours, 1),
         std::to_string(mapped.size())});
  t.Row({"a fixed-size Qt Widgets window with one Japanese label, the same way, ms", Format(theirs, 1),
         std::to_string(reference.size())});
  t.Row({"towari ÷ that window (median of the rounds' ratios)", Fixed(Summarize(ratios).median, 2) + "×",
         std::to_string(ratios.size())});
  if (!baseline.empty()) {
    t.Row({"baseline: the same, ms", Format(Summarize(base_mapped), 1), std::to_string(base_mapped.size())});
    t.Row({"towari ÷ baseline (median of the rounds' ratios)", Fixed(Summarize(base_ratios).median, 2) + "×",
           std::to_string(base_ratios.size())});
    std::vector<double> base_vs_minimal;
    for (std::size_t i = 0; i < base_mapped.size(); ++i) {
      base_vs_minimal.push_back(base_mapped[i] / std::max(reference[i], 1e-9));
    }
    t.Row({"baseline ÷ that window (median of the rounds' ratios)",
           Fixed(Summarize(base_vs_minimal).median, 2) + "×", std::to_string(base_vs_minimal.size())});
  }
  t.Row({"VmRSS at rest, MiB", Format(rest_mib, 1), std::to_string(rest.size())});
  t.Print();
  const double ratio = Summarize(ratios).median;
  std::cout << "\nAgainst the goal: start-up ÷ the fixed-size window " << Fixed(ratio, 2) << "× (≤ 1.3×: "
            << (ratio <= 1.3 ? "met" : "MISSED") << ")\n";
  if (files.empty()) return 0;

  std::cout << "\n## The towari binary with a text loaded through its dialog\n\n"
            << "Limit: 1.3 × decoded text + 16 bytes per line + VmRSS at rest (of the same run).\n\n";
  Table m({"file", "decoded MiB", "VmRSS at rest", "VmRSS with the text", "above rest",
           "limit", "met", "Return until 1/N shown, ms"});
  for (const std::string& path : files) {
    const double decoded_mib = DecodedMiB(path);
    Program program(*desk, TOWARI_BINARY);
    if (!program.ok()) return 1;
    const double at_rest = static_cast<double>(SettledRssKb(program.pid())) / 1024;
    long lines = 0;
    const double load_ms = program.Load(path, &lines);
    if (load_ms < 0) {
      std::cerr << "startup_bench: " << path << " was not shown\n" << desk->Log();
      return 1;
    }
    const double loaded = static_cast<double>(SettledRssKb(program.pid())) / 1024;
    const double limit = 1.3 * decoded_mib + 16.0 * static_cast<double>(lines) / (1024 * 1024) + at_rest;
    m.Row({path.substr(path.find_last_of('/') + 1), Fixed(decoded_mib, 1), Fixed(at_rest, 1),
           Fixed(loaded, 1), Fixed(loaded - at_rest, 1), Fixed(limit, 1),
           loaded <= limit ? "yes" : "NO", Fixed(load_ms, 0)});
  }
  m.Print();
  return 0;
}

}  // namespace
}  // namespace towari::bench

int main(int argc, char** argv) { return towari::bench::Main(argc, argv); }
