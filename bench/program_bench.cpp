// program_bench: the real program's display step, seen from outside.
//
// Rows: 10, 100 and 1,000 client windows with the target on top, and 1,000
// with the target at the bottom; each on fresh Xvfb + openbox desktops
// (several per row, so the spread between runs shows). The built towari
// reads a file into a target window. Measured, beside an anchor in the same
// rounds on the same desktop:
//   - a key press sent to the program's position box (a synthetic KeyPress)
//     until the target's new title is on the server, seen by a connection of
//     ours; in turn with the same press to a bare Qt window whose title
//     follows its line edit (bench/minimal_window --echo, Qt's defaults), to
//     a bare xcb client that reads the stacking list and writes both titles
//     (bench/xcb_floor), and an `xdotool set_window` process;
//   - a lone step (auto-advance at 1 s): system calls (perf stat), wake-ups
//     (context switches) and CPU per step of the program and its guardian,
//     beside the xcb client stepping at the same pace;
//   - auto-advance at its fastest (0.001 s): the program's own caption
//     writes and the target's changes a second, and CPU per step beside the
//     xcb client making the same requests at the same pace.
// It ends with each figure against its goal.
//
//   program_bench [--desktops N] [--presses N] [--gap-ms N] [--lone-steps N] [--no-syscalls]
//                 [--windows 10,100,1000,1000b] [--program PATH] [--strace DIR]
// --strace DIR: after the counts, each lone step's calls of every thread of
// the program, as `strace -f -tt -y` logs them, in DIR/program-N.strace.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <cstring>
#include <vector>

#include "bench_util.h"
#include "towari/testdesk.h"

namespace towari::bench {
namespace {

using namespace std::chrono_literals;
constexpr int kLines = 20000;  // more than two seconds of auto-advance at 0.001 s
const std::string kTarget = "Bench: target window";

struct Options {
  std::string program = TOWARI_BINARY;  // --program: another build to compare
  std::vector<int> window_counts = {10, 100, 1000};
  int desktops = 3;  // fresh desktops per window count
  int presses = 60;  // key presses per desktop
  int gap_ms = 20;   // the least pause before each press
  int lone_steps = 4;  // steps of auto-advance at 1 s counted, twice
  bool syscalls = true;  // count the lone step's system calls
  std::string strace_dir;  // --strace: where the lone steps' logs go
};

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// A connection of our own: watches titles, sends key presses.
class Probe {
 public:
  explicit Probe(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    net_wm_name_ = Intern("_NET_WM_NAME");
    const xcb_setup_t* setup = xcb_get_setup(c_);
    min_keycode_ = setup->min_keycode;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr));
    if (map) {
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
      const int per = map->keysyms_per_keycode;
      const int n = xcb_get_keyboard_mapping_keysyms_length(map.get());
      for (int i = 0; i < n; ++i)
        if (!keycodes_.contains(syms[i])) keycodes_[syms[i]] = static_cast<xcb_keycode_t>(min_keycode_ + i / per);
    }
  }
  ~Probe() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_) && keycodes_.contains(0x31); }

  void Watch(xcb_window_t w) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
    Sync();
  }
  void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  // Counts the changes of _NET_WM_NAME of every watched window into `counts`
  // until done() holds (checked after each event) or `limit` has passed.
  bool Count(std::map<xcb_window_t, int>& counts, const std::function<bool()>& done,
             std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
          auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
          if (p->atom == net_wm_name_) ++counts[p->window];
        }
        free(e);
        if (done()) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count() / 1000) + 1);
    }
  }
  void Drop() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) free(e);
  }

  // A key press and release of `keysym`, sent to `w` as the server would.
  void Key(xcb_window_t w, xcb_keysym_t keysym) {
    for (auto type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
      xcb_key_press_event_t e{};
      e.response_type = static_cast<std::uint8_t>(type);
      e.detail = keycodes_[keysym];
      e.time = XCB_CURRENT_TIME;
      e.root = xcb_get_setup(c_) ? xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root : 0;
      e.event = w;
      e.child = XCB_WINDOW_NONE;
      e.same_screen = 1;
      xcb_send_event(c_, 0, w, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
                     reinterpret_cast<const char*>(&e));
    }
    xcb_flush(c_);
  }

  // Waits for a change of w's _NET_WM_NAME; false after `limit`. A change of
  // `also`'s seen on the way is timed into *also_at.
  bool WaitTitleChange(xcb_window_t w, std::chrono::milliseconds limit,
                       xcb_window_t also = XCB_WINDOW_NONE, Clock::time_point* also_at = nullptr) {
    const auto end = Clock::now() + limit;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        bool hit = false;
        if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
          auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
          hit = p->window == w && p->atom == net_wm_name_;
          if (p->window == also && p->atom == net_wm_name_ && also_at && *also_at == Clock::time_point{})
            *also_at = Clock::now();
        }
        free(e);
        if (hit) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

 private:
  xcb_atom_t Intern(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  xcb_connection_t* c_;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
  int min_keycode_ = 8;
  std::map<xcb_keysym_t, xcb_keycode_t> keycodes_;
};

// What the kernel counts of a process, summed over its threads: CPU time
// (ns, from schedstat) and context switches, each a wake-up of a thread
// that slept (voluntary) or was put aside (involuntary).
struct Usage {
  double cpu_ns = 0;
  long switches = 0;
};

Usage UsageOf(pid_t pid) {
  Usage u;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return u;
  while (dirent* t = readdir(d)) {
    if (t->d_name[0] == '.') continue;
    std::ifstream sched(dir + "/" + t->d_name + "/schedstat");
    double ns = 0;
    if (sched >> ns) u.cpu_ns += ns;
    std::ifstream status(dir + "/" + t->d_name + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
        u.switches += std::atol(line.c_str() + line.find(':') + 1);
  }
  closedir(d);
  return u;
}

Usage operator-(Usage a, const Usage& b) {
  a.cpu_ns -= b.cpu_ns;
  a.switches -= b.switches;
  return a;
}

// The program's guardian: its child.
pid_t ChildOf(pid_t parent) {
  DIR* d = opendir("/proc");
  pid_t found = 0;
  while (dirent* e = d ? readdir(d) : nullptr) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream status("/proc/" + std::string(e->d_name) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("PPid:") && std::atoi(line.c_str() + 5) == parent) found = pid;
  }
  if (d) closedir(d);
  return found;
}

long TracerOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("TracerPid:")) return std::atol(line.c_str() + 10);
  return 0;
}

// The system calls counted: `perf stat -x ,` output, or the total line of
// `strace -c -U calls,name`.
long CallsIn(const std::filesystem::path& file) {
  std::ifstream in(file);
  long total = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.find("raw_syscalls:sys_enter") != std::string::npos) return std::atol(line.c_str());
    std::istringstream words(line);
    long calls = 0;
    std::string name;
    if (words >> calls >> name && name == "total") total = calls;
  }
  return total;
}

struct Case {
  int windows = 10;
  bool bottom = false;  // the target at the bottom of the stacking order
  std::string Name() const { return std::to_string(windows) + (bottom ? ", target at the bottom" : ""); }
};

struct Figures {
  std::vector<double> step_ms, caption_ms, xdotool_ms, floor_ms, qt_ms, per_qt, per_floor;
  std::vector<double> lone_calls, lone_wakeups, lone_cpu_ms, lone_guardian_calls, lone_guardian_wakeups,
      lone_guardian_cpu_ms, floor_lone_calls, floor_lone_wakeups, floor_lone_cpu_ms;
  std::vector<double> captions_per_s, target_per_s, fast_cpu_ms, floor_fast_cpu_ms, fast_per_floor;
  int caption_lost = 0, qt_lost = 0, floor_lost = 0, lost = 0;
};

void RunDesktop(const Case& c, const Options& options, Figures& f) {
  std::string error;
  auto desk = testdesk::Desktop::Start({}, &error);
  if (!desk) {
    std::cerr << "program_bench: " << error << "\n";
    std::exit(1);
  }
  // The last made is on top. The floor's target lies next to the program's,
  // so that both are found at the same depth; xdotool's in the middle.
  const int windows = c.windows;
  const int target_at = c.bottom ? 0 : windows - 1, floor_at = c.bottom ? 1 : windows - 2,
            other_at = windows / 2;
  std::vector<std::string> args;
  for (int i = 0; i < windows; ++i) {
    char title[32];
    std::snprintf(title, sizeof title, "w%04d other window", i);
    if (i) args.push_back("--next");
    const std::string name = i == target_at ? kTarget : i == floor_at ? std::string("Floor target") : title;
    args.insert(args.end(), {"--net-name", name, "--wm-name", name, "--geometry",
                             "120x40+" + std::to_string(10 + (i * 7) % 900) + "+" +
                                 std::to_string(10 + (i * 5) % 600)});
  }
  testdesk::TitleClient client = desk->StartTitleClient(args, 300s);
  if (!client) {
    std::cerr << "program_bench: " << client.error << "\n";
    std::exit(1);
  }
  const testdesk::Window target = client.windows[target_at], floor_target = client.windows[floor_at],
                         other = client.windows[other_at];

  const auto dir = std::filesystem::temp_directory_path() / ("towari-program-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto text = dir / "text.txt";
  {
    std::ofstream out(text, std::ios::binary);
    for (int i = 1; i <= kLines; ++i) out << "Bench: line " << i << " of the text shown in the title bar\r\n";
  }
  std::vector<std::string> env = {"LANG=C.UTF-8"};
  testdesk::Process* app = desk->Spawn({options.program, text.string()}, env);
  const testdesk::Window main = app ? desk->WaitForWindowOfPid(app->pid(), 20s) : 0;
  const std::string line_count = "/" + std::to_string(kLines + 1);
  if (!main || !desk->WaitUntil([&] { return desk->Title(main).value_or("").ends_with(line_count); }, 20s)) {
    std::cerr << "program_bench: the program did not come up\n" << desk->Log();
    std::exit(1);
  }
  auto run = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), "env");
    argv.insert(argv.begin() + 1, "DISPLAY=" + desk->display());
    return RunProcess(argv);
  };
  auto click_in = [&](testdesk::Window window, int twips_x, int twips_y) {
    const std::string id = std::to_string(window);
    run({"xdotool", "mousemove", "--window", id, std::to_string(twips_x / 15 + 1), std::to_string(twips_y / 15 + 1)});
    run({"xdotool", "mousemove", "--window", id, std::to_string(twips_x / 15), std::to_string(twips_y / 15), "click", "1"});
  };
  auto click = [&](int twips_x, int twips_y) { click_in(main, twips_x, twips_y); };
  // The layout's places, in twips: refresh, the list's foot, the position box.
  click(2385 + 675, 1395 + 142);
  desk->WaitUntil([] { return false; }, 300ms);  // the list is refilled
  click(135 + 1800, 1770 + 1600);
  run({"xdotool", "type", "Bench: t"});
  if (!desk->WaitUntil([&] { return desk->Title(target).value_or("").starts_with("Bench: line 1 "); }, 10s)) {
    std::cerr << "program_bench: the target was not chosen\n";
    std::exit(1);
  }
  click(120 + 800, 90 + 180);  // the position box, at its end
  run({"xdotool", "key", "End"});

  // The anchors, alive beside the program: a bare Qt window whose title
  // follows its line edit, and the bare xcb client.
  testdesk::Process* echo = desk->Spawn({MINIMAL_WINDOW_BINARY, "--echo"}, env);
  const testdesk::Window echo_window = echo ? desk->WaitForWindowOfPid(echo->pid(), 20s) : 0;
  if (!echo_window || !desk->WaitUntil([&] { return desk->Title(echo_window) == "echo:"; }, 20s)) {
    std::cerr << "program_bench: the bare Qt window did not come up\n" << desk->Log();
    std::exit(1);
  }
  click_in(echo_window, 300, 150);
  testdesk::Process* floor = desk->Spawn({XCB_FLOOR_BINARY, "--target", std::to_string(floor_target)});
  const testdesk::Window floor_window = floor ? desk->WaitForWindowOfPid(floor->pid(), 20s) : 0;
  if (!floor_window) {
    std::cerr << "program_bench: the xcb client did not come up\n" << desk->Log();
    std::exit(1);
  }

  Probe probe(desk->display());
  if (!probe.ok()) {
    std::cerr << "program_bench: no probe connection\n";
    std::exit(1);
  }
  for (testdesk::Window w : {target, other, main, echo_window, floor_target}) probe.Watch(w);
  auto gap = [&] { desk->WaitUntil([] { return false; }, std::chrono::milliseconds(options.gap_ms)); };
  // A press to `to` until `watched` has its new title, in ms; -1 when lost.
  auto press = [&](testdesk::Window to, testdesk::Window watched, xcb_keysym_t key,
                   Clock::time_point* caption_at = nullptr) {
    gap();
    probe.Drop();
    const auto start = Clock::now();
    probe.Key(to, key);
    if (!probe.WaitTitleChange(watched, 2s, caption_at ? main : xcb_window_t{XCB_WINDOW_NONE}, caption_at)) return -1.0;
    const double ms = MillisSince(start);
    if (caption_at && *caption_at == Clock::time_point{} && probe.WaitTitleChange(main, 200ms))
      *caption_at = Clock::now();
    if (caption_at && *caption_at != Clock::time_point{})
      *caption_at = Clock::time_point{} + (*caption_at - start);
    return ms;
  };
  // Rounds in turn: the program (each press changes the position, "1" <->
  // "11": one display step), the bare Qt window, the xcb client, xdotool.
  for (int i = 0; i < options.presses + 5; ++i) {
    const xcb_keysym_t key = i % 2 == 0 ? 0x31 : 0xff08;  // "1", BackSpace
    Clock::time_point caption_at{};
    const double step = press(main, target, key, &caption_at);
    const double qt = press(echo_window, echo_window, key);
    const double bare = press(floor_window, floor_target, key);
    probe.Drop();
    const auto tool_start = Clock::now();
    const auto tool = run({"xdotool", "set_window", "--name", "Bench: tool " + std::to_string(i), std::to_string(other)});
    const bool seen = probe.WaitTitleChange(other, 2s);
    const double tool_ms = MillisSince(tool_start);
    if (i < 5) continue;  // warm-up
    if (step < 0) ++f.lost;
    if (qt < 0) ++f.qt_lost;
    if (bare < 0) ++f.floor_lost;
    if (step >= 0) f.step_ms.push_back(step);
    if (qt >= 0) f.qt_ms.push_back(qt);
    if (bare >= 0) f.floor_ms.push_back(bare);
    if (step >= 0 && qt > 0) f.per_qt.push_back(step / qt);
    if (step >= 0 && bare > 0) f.per_floor.push_back(step / bare);
    if (step >= 0 && caption_at != Clock::time_point{}) {
      f.caption_ms.push_back(std::chrono::duration<double, std::milli>(caption_at - Clock::time_point{}).count());
    } else if (step >= 0) {
      ++f.caption_lost;
    }
    if (tool.ok && seen) f.xdotool_ms.push_back(tool_ms);
  }
  echo->Stop();
  floor->Stop();

  // A lone step: auto-advance at 1 s, beside the xcb client at the same pace.
  const pid_t guardian = ChildOf(app->pid());
  click(3870 + 90 + 127, 1485 + 315 + 127);    // 自動スクロール機能
  click(3870 + 2130 + 255, 1485 + 315 + 135);  // its interval box
  run({"xdotool", "key", "ctrl+a"});
  run({"xdotool", "type", "1"});
  testdesk::Process* lone_floor =
      desk->Spawn({XCB_FLOOR_BINARY, "--target", std::to_string(floor_target), "--interval-us", "1000000"});
  std::map<xcb_window_t, int> counts;
  probe.Drop();
  auto steps_of = [&](testdesk::Window w, int n) {
    counts.clear();
    return probe.Count(counts, [&] { return counts[w] >= n; }, std::chrono::milliseconds(1500 * n + 3000));
  };
  // In step; and a user reading along types nothing, so the interval box's
  // text cursor has come to rest (10 s after the last key) before the steps
  // are counted.
  steps_of(target, 12);
  const int lone = options.lone_steps;
  {
    const Usage a0 = UsageOf(app->pid()), g0 = UsageOf(guardian), b0 = UsageOf(lone_floor->pid());
    if (steps_of(target, lone)) {
      const Usage a = UsageOf(app->pid()) - a0, g = UsageOf(guardian) - g0, b = UsageOf(lone_floor->pid()) - b0;
      const int floor_steps = std::max(1, counts[floor_target]);
      f.lone_wakeups.push_back(static_cast<double>(a.switches) / lone);
      f.lone_cpu_ms.push_back(a.cpu_ns / 1e6 / lone);
      f.lone_guardian_wakeups.push_back(static_cast<double>(g.switches) / lone);
      f.lone_guardian_cpu_ms.push_back(g.cpu_ns / 1e6 / lone);
      f.floor_lone_wakeups.push_back(static_cast<double>(b.switches) / floor_steps);
      f.floor_lone_cpu_ms.push_back(b.cpu_ns / 1e6 / floor_steps);
    }
  }
  // Their system calls: counted by the kernel's tracepoint (perf stat), which
  // stops nothing; by strace, which slows every call, where perf cannot.
  if (options.syscalls) {
    const bool perf = RunProcess({"perf", "stat", "-o", "/dev/null", "-e", "raw_syscalls:sys_enter", "--", "true"}).ok;
    auto trace = [&](pid_t pid, const std::string& name) {
      const std::string out = (dir / name).string();
      return perf ? desk->Spawn({"perf", "stat", "-x", ",", "-o", out, "-e", "raw_syscalls:sys_enter", "-p",
                                 std::to_string(pid)})
                  : desk->Spawn({"strace", "-f", "-c", "-U", "calls,name", "-o", out, "-p", std::to_string(pid)});
    };
    testdesk::Process* ta = trace(app->pid(), "program.calls");
    testdesk::Process* tg = guardian ? trace(guardian, "guardian.calls") : nullptr;
    testdesk::Process* tb = trace(lone_floor->pid(), "floor.calls");
    if (!perf)
      desk->WaitUntil([&] { return TracerOf(app->pid()) && (!guardian || TracerOf(guardian)) && TracerOf(lone_floor->pid()); },
                      5s);
    steps_of(target, 1);  // from a step's end
    const bool counted = steps_of(target, lone);
    const int floor_steps = std::max(1, counts[floor_target]);
    for (testdesk::Process* t : {ta, tg, tb}) {
      if (!t) continue;
      t->Signal(SIGINT);
      desk->WaitUntil([&] { return !t->running(); }, 5s);
    }
    if (counted) {
      f.lone_calls.push_back(static_cast<double>(CallsIn(dir / "program.calls")) / lone);
      if (guardian) f.lone_guardian_calls.push_back(static_cast<double>(CallsIn(dir / "guardian.calls")) / lone);
      f.floor_lone_calls.push_back(static_cast<double>(CallsIn(dir / "floor.calls")) / floor_steps);
    }
  }
  // Which calls they are: strace slows every call, so only after the counts.
  if (!options.strace_dir.empty()) {
    static int traced = 0;
    const std::string out = options.strace_dir + "/program-" + std::to_string(++traced) + ".strace";
    testdesk::Process* t = desk->Spawn({"strace", "-f", "-tt", "-y", "-o", out, "-p", std::to_string(app->pid())});
    desk->WaitUntil([&] { return TracerOf(app->pid()) != 0; }, 5s);
    steps_of(target, 1);  // from a step's end
    steps_of(target, lone);
    t->Signal(SIGINT);
    desk->WaitUntil([&] { return !t->running(); }, 5s);
  }
  lone_floor->Stop();

  // Auto-advance at its fastest (0.001 s): the program's own caption writes
  // and the target's changes a second, CPU per line the target was given.
  click(3870 + 2130 + 255, 1485 + 315 + 135);
  run({"xdotool", "key", "ctrl+a"});
  run({"xdotool", "type", "0.001"});
  counts.clear();
  probe.Count(counts, [&] { return counts[target] >= 50; }, 3s);  // under way
  {
    const Usage a0 = UsageOf(app->pid());
    counts.clear();
    const auto start = Clock::now();
    probe.Count(counts, [] { return false; }, 2s);
    const double seconds = MillisSince(start) / 1000;
    const Usage a = UsageOf(app->pid()) - a0;
    if (counts[target] > 0) {
      f.captions_per_s.push_back(counts[main] / seconds);
      f.target_per_s.push_back(counts[target] / seconds);
      f.fast_cpu_ms.push_back(a.cpu_ns / 1e6 / counts[target]);
    }
  }
  app->Stop();
  // The xcb client at the same pace, on the same desktop.
  testdesk::Process* fast_floor =
      desk->Spawn({XCB_FLOOR_BINARY, "--target", std::to_string(floor_target), "--interval-us", "1000"});
  counts.clear();
  probe.Count(counts, [&] { return counts[floor_target] >= 50; }, 3s);
  {
    const Usage b0 = UsageOf(fast_floor->pid());
    counts.clear();
    probe.Count(counts, [] { return false; }, 2s);
    const Usage b = UsageOf(fast_floor->pid()) - b0;
    if (counts[floor_target] > 0) {
      f.floor_fast_cpu_ms.push_back(b.cpu_ns / 1e6 / counts[floor_target]);
      if (!f.fast_cpu_ms.empty()) f.fast_per_floor.push_back(f.fast_cpu_ms.back() / f.floor_fast_cpu_ms.back());
    }
  }
  fast_floor->Stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace towari::bench

int main(int argc, char* argv[]) {
  using namespace towari::bench;
  Options options;
  std::vector<Case> cases = {{10}, {100}, {1000}, {1000, true}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--desktops") {
      options.desktops = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--presses") {
      options.presses = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--gap-ms") {
      options.gap_ms = std::max(0, std::atoi(next().c_str()));
    } else if (a == "--lone-steps") {
      options.lone_steps = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--strace" && i + 1 < argc) {
      options.strace_dir = argv[++i];
    } else if (a == "--no-syscalls") {
      options.syscalls = false;
    } else if (a == "--program") {
      options.program = next();
    } else if (a == "--windows") {
      cases.clear();
      std::stringstream list(next());
      for (std::string n; std::getline(list, n, ',');) cases.push_back({std::atoi(n.c_str()), n.ends_with('b')});
    } else {
      std::cerr << "usage: program_bench [--desktops N] [--presses N] [--gap-ms N] [--lone-steps N]\n"
                   "                     [--no-syscalls] [--windows 10,100,1000,1000b] [--program PATH]\n"
                   "                     [--strace DIR]\n";
      return 2;
    }
  }
  auto ratio = [](const std::vector<double>& r) { return Fixed(Summarize(r).median, 2) + "×"; };
  auto med = [](const std::vector<double>& v, int digits) {
    return v.empty() ? std::string("–") : Fixed(Summarize(v).median, digits);
  };
  Table keys({"windows", "key press → target's title", "bare Qt window", "÷ bare Qt", "bare xcb client",
              "÷ bare xcb", "key press → own caption", "xdotool set_window", "presses lost"});
  Table steps({"windows", "lone step: calls / wake-ups / CPU ms", "of the guardian", "bare xcb client",
               "caption writes a second at 0.001 s", "target changes a second", "CPU per step at 0.001 s",
               "bare xcb client", "÷ bare xcb"});
  Table goals({"figure", "windows", "measured", "goal", "met"});
  auto goal = [&](const std::string& what, const Case& c, const std::string& measured, const std::string& limit,
                  bool met) { goals.Row({what, c.Name(), measured, limit, met ? "met" : "MISSED"}); };
  for (const Case& c : cases) {
    Figures f;
    for (int d = 0; d < options.desktops; ++d) RunDesktop(c, options, f);
    const Summary step = Summarize(f.step_ms);
    keys.Row({c.Name(), Format(step, 3) + " ms", Format(Summarize(f.qt_ms), 3) + " ms", ratio(f.per_qt),
              Format(Summarize(f.floor_ms), 3) + " ms", ratio(f.per_floor),
              Format(Summarize(f.caption_ms), 3) + " ms", Format(Summarize(f.xdotool_ms), 2) + " ms",
              std::to_string(f.lost) +
                  (f.caption_lost ? " (captions: " + std::to_string(f.caption_lost) + ")" : "") +
                  (f.qt_lost ? " (bare Qt: " + std::to_string(f.qt_lost) + ")" : "") +
                  (f.floor_lost ? " (bare xcb: " + std::to_string(f.floor_lost) + ")" : "")});
    const std::string lone = med(f.lone_calls, 0) + " / " + med(f.lone_wakeups, 1) + " / " + med(f.lone_cpu_ms, 3);
    steps.Row({c.Name(), lone,
               med(f.lone_guardian_calls, 0) + " / " + med(f.lone_guardian_wakeups, 1) + " / " +
                   med(f.lone_guardian_cpu_ms, 3),
               med(f.floor_lone_calls, 0) + " / " + med(f.floor_lone_wakeups, 1) + " / " + med(f.floor_lone_cpu_ms, 3),
               med(f.captions_per_s, 0), med(f.target_per_s, 0), Format(Summarize(f.fast_cpu_ms), 3) + " ms",
               Format(Summarize(f.floor_fast_cpu_ms), 3) + " ms", ratio(f.fast_per_floor)});
    const double per_qt = Summarize(f.per_qt).median;
    goal("key press → target's title ÷ bare Qt window", c, Fixed(per_qt, 2) + "×", "≤ 1.10×", per_qt <= 1.10);
    const double calls = Summarize(f.lone_calls).median, wakeups = Summarize(f.lone_wakeups).median,
                 cpu = Summarize(f.lone_cpu_ms).median;
    goal("lone step: system calls", c, f.lone_calls.empty() ? "–" : Fixed(calls, 0), "≤ 40",
         !f.lone_calls.empty() && calls <= 40);
    goal("lone step: wake-ups", c, Fixed(wakeups, 1), "≤ 3", wakeups <= 3);
    goal("lone step: CPU", c, Fixed(cpu, 3) + " ms", "≤ 0.25 ms", cpu <= 0.25);
    const double captions = Summarize(f.captions_per_s).median, changes = Summarize(f.target_per_s).median;
    goal("own caption writes a second at 0.001 s", c, Fixed(captions, 0), "≤ 62", captions <= 62);
    goal("target changes a second at 0.001 s", c, Fixed(changes, 0), "≥ 900", changes >= 900);
    const double per_floor = Summarize(f.fast_per_floor).median;
    goal("CPU per step at 0.001 s ÷ bare xcb client", c, Fixed(per_floor, 2) + "×", "≤ 1.3×", per_floor <= 1.3);
  }
  std::cout << "## The real program's display step, black-box\n\n"
            << "Medians (min–max) over " << options.desktops << " fresh desktops per row, "
            << options.presses << " rounds of key presses each, every press at least " << options.gap_ms
            << " ms after the last; Xvfb + openbox.\n\n";
  keys.Print();
  std::cout << "\nEach round presses a key in the program's position box (one display step),\n"
               "then in a bare Qt window whose title follows its line edit (bench/minimal_window\n"
               "--echo, Qt's defaults), then in a bare xcb client that reads the stacking list\n"
               "and writes both title properties of a window next to the target and of its own\n"
               "(bench/xcb_floor), then runs `xdotool set_window` on a third window; all alive\n"
               "on the same desktop. A press is a synthetic KeyPress; the time runs until our\n"
               "own connection sees the new title. The ratios are medians of the rounds' own.\n\n";
  steps.Print();
  std::cout << "\nA lone step: auto-advance at 1 s, " << options.lone_steps
            << " steps; the bare xcb client steps at the same pace\n"
               "alongside. System calls by `perf stat -e raw_syscalls:sys_enter` (strace -c\n"
               "where perf cannot) over other steps than the wake-ups\n"
               "(context switches of all threads, /proc/PID/task/*/status) and CPU time\n"
               "(/proc/PID/task/*/schedstat). At 0.001 s: two seconds of the program, then two\n"
               "of the xcb client at the same pace; a step is a change of the target's title.\n\n";
  std::cout << "### Against the goals\n\n";
  goals.Print();
  return 0;
}
