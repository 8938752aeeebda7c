// display_bench: the display step against xdotool and wmctrl, on a private
// Xvfb + openbox desktop with 10, 100 and 1,000 client windows.
//
// One step is a change of the position until the target's new title is on
// the server: the real Reader runs kakikomi over X11WindowServices, then the
// title is read back through the same connection, a round trip that also
// proves the write has been processed. The peers are run as processes, as a
// user would, and followed by the same read-back.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "towari/file_text_store.h"
#include "towari/reader.h"
#include "towari/testdesk.h"
#include "towari/x11_window_services.h"

namespace towari::bench {
namespace {

using namespace std::chrono_literals;

// The lines share their first seven characters with the target's title, so
// the search finds the target on every step wherever it is stacked.
const std::string kTargetTitle = "Bench: target window";
// Writes the text file and also gives the title expected back, so the two agree by construction.
// The number makes each position's title different, which lets a read-back tell a finished write
// from the title before it.
std::string LineText(int position) {
  return "Bench: line " + std::to_string(position) + " of the text shown in the title bar";
}
constexpr int kLines = 2000;

// Main raises values from the command line to a minimum. For steps it is 4, because RunCase takes
// steps / 4 enumeration samples per round and needs at least one.
struct Options {
  std::vector<int> window_counts = {10, 100, 1000};
  int rounds = 10;      // interleaved rounds per case
  int steps = 50;       // display steps per round
  int tool_calls = 6;   // xdotool and wmctrl calls per round
  int pause_us = 0;     // untimed idle time before each step
};

// A negative length becomes an empty string instead of a huge size, so a failed read shows up as a
// mismatch in RunCase.
std::string ReadBack(X11WindowServices& wm, WindowHandle w) {
  char buffer[TextStore::kLineBufferSize + 1];
  const int n = wm.GetWindowTextA(w, buffer, sizeof buffer);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// One row of the table. The summaries cover all rounds, mismatches adds up over steps and tool
// calls, and readback_flushes holds the value of the last step, as each step overwrites it.
struct CaseResult {
  int windows = 0;
  std::string where;
  Summary step_ms, readback_ms, enum_ms, xdotool_ms, wmctrl_ms;
  Summary step_flushes;
  int readback_flushes = 0;
  int mismatches = 0;
};

// Holds one connection and one loaded text for all window counts, so neither connecting nor
// loading is part of a measured step. The desktop is held by reference and must outlive this
// object. The text is read in the constructor, and a failure there ends the program.
class DisplayBench {
 public:
  DisplayBench(testdesk::Desktop& desk, const std::string& text_path, Options options)
      : desk_(desk), options_(std::move(options)), wm_(desk.display()) {
    if (!store_.LoadFile(text_path).ok()) {
      std::cerr << "display_bench: cannot load " << text_path << "\n";
      std::exit(1);
    }
  }

  bool ok() const { return wm_.connected(); }

  // Starts one client with window_count windows, then measures the topmost and the bottommost of
  // them in turn through RunCase. It returns two results, top first, and stops the client before
  // returning.
  std::vector<CaseResult> Run(int window_count) {
    std::vector<std::string> args;
    // "--next" separates the windows, so the first has none before it. The offsets wrap around to
    // stay within a fixed area: window 200 lies at x = 10 + 1400 % 900 = 510 and y = 10 + 1000 %
    // 600 = 410.
    for (int i = 0; i < window_count; ++i) {
      char title[32];
      std::snprintf(title, sizeof title, "w%04d other window", i);
      if (i) args.push_back("--next");
      args.insert(args.end(), {"--net-name", title, "--wm-name", title, "--geometry",
                               "120x40+" + std::to_string(10 + (i * 7) % 900) + "+" +
                                   std::to_string(10 + (i * 5) % 600)});
    }
    testdesk::TitleClient client = desk_.StartTitleClient(args, 300s);
    if (!client) {
      std::cerr << "display_bench: " << client.error << "\n";
      std::exit(1);
    }
    // Ours only, bottom to top.
    std::vector<WindowHandle> stacking;
    for (auto w : desk_.ClientListStacking()) {
      if (std::find(client.windows.begin(), client.windows.end(), w) != client.windows.end())
        stacking.push_back(w);
    }
    std::vector<CaseResult> results;
    for (bool top : {true, false}) {
      const WindowHandle target = top ? stacking.back() : stacking.front();
      // The title command takes the position in client.windows, which need not be the position in
      // the stacking order, so the target is looked up again here.
      const auto index = std::find(client.windows.begin(), client.windows.end(), target) -
                         client.windows.begin();
      if (!client.Ok("title " + std::to_string(index) + " " + kTargetTitle)) {
        std::cerr << "display_bench: cannot retitle the target\n";
        std::exit(1);
      }
      CaseResult r = RunCase(target);
      r.windows = window_count;
      r.where = top ? "top" : "bottom";
      results.push_back(r);
      // Takes the "Bench: " beginning away from this window. Otherwise two windows would share it
      // in the next case, and the search could settle on the wrong one.
      client.Ok("title " + std::to_string(index) + " w-back other window");
    }
    client.process->Stop();
    return results;
  }

 private:
  // Picks the target through the reader's own list, warms up, then runs the rounds. Each round
  // mixes reader steps, bare enumerations and tool calls, so that a slow spell of the machine
  // falls on all of them and not on one column.
  CaseResult RunCase(WindowHandle target) {
    CaseResult r;
    ReaderView view;
    Reader reader(wm_, store_, view);
    // This has to come before List1() is searched: the entry's index in that list is what
    // List1_Click is given.
    reader.Command6_Click();
    const auto& list = reader.List1();
    const auto entry = std::find(list.begin(), list.end(), kTargetTitle);
    if (entry == list.end()) {
      std::cerr << "display_bench: the target is not listed\n";
      std::exit(1);
    }
    reader.List1_Click(static_cast<int>(entry - list.begin()));
    // Matching the title is not proof of the window. Without this check the read-backs could look
    // at one window while the reader writes to another.
    if (reader.state().TargetHwnd != target) {
      std::cerr << "display_bench: the reader chose another window\n";
      std::exit(1);
    }

    // The tools run with the desktop's environment, so that they reach the private display and not
    // the user's.
    const std::vector<std::string> env = desk_.env();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", target);
    std::vector<double> step, readback, enumeration, xdotool, wmctrl, flushes;
    int position = 1;
    // Runs through 1 to 1999 and starts over: 1 gives 2, and 1999 gives 1999 % 1999 + 1 = 1.
    // Neighbouring positions always differ, so every step and tool call has a new title to write.
    auto next_position = [&] { return position = position % (kLines - 1) + 1; };
    // Untimed first: caches, and the window manager done with the new windows.
    for (int i = 0; i < options_.steps; ++i) reader.Text4_Change(std::to_string(next_position()));
    RunProcess({"xdotool", "set_window", "--name", LineText(next_position()), hex}, env);
    for (int round = 0; round < options_.rounds; ++round) {
      for (int i = 0; i < options_.steps; ++i) {
        // The position and the pause come before the clock starts, so neither counts towards the
        // step.
        const int p = next_position();
        if (options_.pause_us > 0)
          std::this_thread::sleep_for(std::chrono::microseconds(options_.pause_us));
        const auto start = Clock::now();
        const auto f0 = wm_.flush_count();
        reader.Text4_Change(std::to_string(p));
        // Read between the write and the read-back to split the flushes: f1 - f0 belongs to the
        // step itself, and what follows f1 belongs to the read-back.
        const auto f1 = wm_.flush_count();
        const auto written = Clock::now();
        const bool same = ReadBack(wm_, target) == LineText(p);
        // Measured from start, so step includes the read-back; readback is the part of it after
        // written. The two are not to be added.
        step.push_back(MillisSince(start));
        readback.push_back(MillisSince(written));
        flushes.push_back(static_cast<double>(f1 - f0));
        r.readback_flushes = static_cast<int>(wm_.flush_count() - f1);
        r.mismatches += !same;
      }
      // The enumeration alone, for where the step's time goes.
      for (int i = 0; i < options_.steps / 4; ++i) {
        const auto start = Clock::now();
        int seen = 0;
        // The callback always returns true, so the enumeration visits every window instead of
        // stopping early. With the default 50 steps this loop takes 12 samples per round.
        wm_.EnumWindows([&](WindowHandle) { return ++seen > 0; });
        enumeration.push_back(MillisSince(start));
      }
      for (int i = 0; i < options_.tool_calls; ++i) {
        std::string line = LineText(next_position());
        // The clock runs over the process and the read-back together, the same end point as for a
        // reader step. That is why run.millis is not used here.
        auto start = Clock::now();
        ProcessRun run = RunProcess({"xdotool", "set_window", "--name", line, hex}, env);
        // A failed run and a wrong title count as one mismatch between them, and the time is
        // recorded either way.
        r.mismatches += !run.ok || ReadBack(wm_, target) != line;
        xdotool.push_back(MillisSince(start));

        line = LineText(next_position());
        start = Clock::now();
        run = RunProcess({"wmctrl", "-i", "-r", hex, "-T", line}, env);
        r.mismatches += !run.ok || ReadBack(wm_, target) != line;
        wmctrl.push_back(MillisSince(start));
      }
    }
    // Called after the last sample, so its cost is in no figure.
    reader.RestoreOnExit();
    r.step_ms = Summarize(step);
    r.readback_ms = Summarize(readback);
    r.enum_ms = Summarize(enumeration);
    r.xdotool_ms = Summarize(xdotool);
    r.wmctrl_ms = Summarize(wmctrl);
    r.step_flushes = Summarize(flushes);
    return r;
  }

  testdesk::Desktop& desk_;
  Options options_;
  X11WindowServices wm_;
  FileTextStore store_;
};

// Parses the options, writes the text, starts the desktop, runs each window count and prints the
// table. Returns 2 for bad usage and 1 when the set-up failed or a title did not match.
int Main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A missing or non-numeric value gives 0, which the std::max at each use raises to the
    // minimum: a final "--steps" means 4 steps.
    auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (a == "--rounds") {
      options.rounds = std::max(1, value());
    } else if (a == "--steps") {
      options.steps = std::max(4, value());
    } else if (a == "--tool-calls") {
      options.tool_calls = std::max(1, value());
    } else if (a == "--pause-us") {
      options.pause_us = std::max(0, value());
    } else if (a == "--windows") {
      // Replaces the three default counts by this single one.
      options.window_counts = {std::max(1, value())};
    } else {
      std::cerr << "usage: display_bench [--rounds N] [--steps N] [--tool-calls N] "
                   "[--windows N] [--pause-us N]\n";
      return 2;
    }
  }

  // The process id keeps runs at the same time from writing to the same file.
  const auto text_path = std::filesystem::temp_directory_path() /
                         ("towari-display-bench-" + std::to_string(getpid()) + ".txt");
  {
    std::ofstream out(text_path, std::ios::binary);
    // Line p holds LineText(p), so RunCase can work out the expected title from the position
    // alone. Binary mode writes "\r\n" exactly as given.
    for (int p = 1; p <= kLines; ++p) out << LineText(p) << "\r\n";
  }
  std::string error;
  auto desk = testdesk::Desktop::Start({.window_manager = true, .tray = false}, &error);
  if (!desk) {
    // The bench that would load the file is never made on this path, so the file is removed here.
    std::filesystem::remove(text_path);
    std::cerr << "display_bench: " << error << "\n";
    return 1;
  }
  DisplayBench bench(*desk, text_path.string(), options);
  std::filesystem::remove(text_path);  // loaded: the store keeps its own copy
  if (!bench.ok()) {
    std::cerr << "display_bench: cannot connect to " << desk->display() << "\n";
    return 1;
  }

  std::vector<CaseResult> all;
  for (int n : options.window_counts) {
    for (const CaseResult& r : bench.Run(n)) all.push_back(r);
  }

  std::cout << "## Display step: one position change until the title is on the server\n\n"
            << "ms per line, median (min–max); " << options.rounds << " interleaved rounds of "
            << options.steps << " steps and " << options.tool_calls
            << " calls of each tool; Xvfb + openbox"
            << (options.pause_us > 0
                    ? "; " + std::to_string(options.pause_us) + " µs idle before each step"
                    : std::string())
            << ".\n\n";
  Table t({"windows", "target", "towari step", "of it the read-back", "flushes per step",
           "enumeration alone", "xdotool set_window", "wmctrl -T", "xdotool ÷ step",
           "wmctrl ÷ step"});
  int mismatches = 0;
  for (const CaseResult& r : all) {
    t.Row({std::to_string(r.windows), r.where, Format(r.step_ms, 3), Format(r.readback_ms, 3),
           Format(r.step_flushes, 0) + " + " + std::to_string(r.readback_flushes), Format(r.enum_ms, 3),
           Format(r.xdotool_ms), Format(r.wmctrl_ms),
           Fixed(r.xdotool_ms.median / r.step_ms.median, 1) + "×",
           Fixed(r.wmctrl_ms.median / r.step_ms.median, 1) + "×"});
    mismatches += r.mismatches;
  }
  t.Print();
  std::cout << "\nFlushes per step: the step's own (median, min–max), then the read-back's.\n"
               "Of the step's, the last carries only the title write, awaiting no reply.\n"
               "The read-back is the round trip that shows the write has been done;\n"
               "\"enumeration alone\" is EnumWindows with a callback that does nothing.\n";
  // The table is printed even then, but the exit status tells a script not to rely on it.
  if (mismatches) {
    std::cout << "\nWARNING: " << mismatches << " steps or calls did not leave the expected title\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace towari::bench

int main(int argc, char** argv) { return towari::bench::Main(argc, argv); }
