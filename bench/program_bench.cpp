// program_bench: the real program's display step, seen from outside.
//
// For 10, 100 and 1,000 client windows, each on a fresh Xvfb + openbox
// desktop (several desktops per figure, so the spread between runs shows),
// the built towari reads a file into a target window. Measured:
//   - latency: a key press sent to the program's position box (a synthetic
//     KeyPress, as a keyboard would send it) until the target's new title is
//     on the server, seen by a connection of ours, and until the program's
//     own new caption is; beside it an `xdotool set_window` process on
//     another window, until its title is on the server, in the same rounds;
//     and, once the program has ended, the same presses to a bare Qt window
//     whose title follows its line edit (bench/minimal_window --echo): the
//     toolkit's own share of a key press;
//   - CPU per step: the program's user + system time over two seconds of
//     auto-advance at its fastest (0.001 s), divided by the steps made (the
//     lines the target was given: the program's own display may show fewer).
//
// Key presses come --gap-ms apart at least (20 ms by default, besides the
// xdotool run between them), as a fast hand's; auto-advance is the burst.
//
//   program_bench [--desktops N] [--presses N] [--gap-ms N] [--windows 10,100,1000]
//                 [--program PATH]
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream in(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; in >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return utime + stime;
}

struct Figures {
  std::vector<double> step_ms, caption_ms, xdotool_ms, cpu_ms, floor_ms;
  int caption_lost = 0;
  int floor_lost = 0;
  int lost = 0;
};

void RunDesktop(int windows, const Options& options, Figures& f) {
  std::string error;
  auto desk = testdesk::Desktop::Start({}, &error);
  if (!desk) {
    std::cerr << "program_bench: " << error << "\n";
    std::exit(1);
  }
  std::vector<std::string> args;
  for (int i = 0; i < windows; ++i) {
    char title[32];
    std::snprintf(title, sizeof title, "w%04d other window", i);
    if (i) args.push_back("--next");
    const std::string name = i == windows - 1 ? kTarget : title;  // the last made is on top
    args.insert(args.end(), {"--net-name", name, "--wm-name", name, "--geometry",
                             "120x40+" + std::to_string(10 + (i * 7) % 900) + "+" +
                                 std::to_string(10 + (i * 5) % 600)});
  }
  testdesk::TitleClient client = desk->StartTitleClient(args, 300s);
  if (!client) {
    std::cerr << "program_bench: " << client.error << "\n";
    std::exit(1);
  }
  const testdesk::Window target = client.windows.back(), other = client.windows.front();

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

  Probe probe(desk->display());
  if (!probe.ok()) {
    std::cerr << "program_bench: no probe connection\n";
    std::exit(1);
  }
  probe.Watch(target);
  probe.Watch(other);
  probe.Watch(main);
  // Each press changes the position ("1" <-> "11"), which is one display step.
  for (int i = 0; i < options.presses + 5; ++i) {
    desk->WaitUntil([] { return false; }, std::chrono::milliseconds(options.gap_ms));
    probe.Drop();
    const auto start = Clock::now();
    Clock::time_point caption_at{};
    probe.Key(main, i % 2 == 0 ? 0x31 : 0xff08);  // "1", BackSpace
    if (!probe.WaitTitleChange(target, 2s, main, &caption_at)) {
      ++f.lost;
      continue;
    }
    const double step = MillisSince(start);
    // The caption may come before the target's title or after it.
    if (caption_at == Clock::time_point{} && probe.WaitTitleChange(main, 200ms))
      caption_at = Clock::now();
    const double caption = caption_at == Clock::time_point{}
                               ? -1
                               : std::chrono::duration<double, std::milli>(caption_at - start).count();
    probe.Drop();
    const auto tool_start = Clock::now();
    const auto tool = run({"xdotool", "set_window", "--name", "Bench: tool " + std::to_string(i), std::to_string(other)});
    const bool seen = probe.WaitTitleChange(other, 2s);
    const double tool_ms = MillisSince(tool_start);
    if (i < 5) continue;  // warm-up
    f.step_ms.push_back(step);
    if (caption >= 0) {
      f.caption_ms.push_back(caption);
    } else {
      ++f.caption_lost;
    }
    if (tool.ok && seen) f.xdotool_ms.push_back(tool_ms);
  }

  // Auto-advance at its fastest: CPU and round trips per step.
  click(3870 + 90 + 127, 1485 + 315 + 127);  // 自動スクロール機能
  click(3870 + 2130 + 255, 1485 + 315 + 135);  // its interval box
  run({"xdotool", "key", "ctrl+a"});
  run({"xdotool", "type", "0.001"});
  desk->WaitUntil([] { return false; }, 500ms);
  // Steps are counted by the lines the target got.
  auto position = [&] {
    const std::string title = desk->Title(target).value_or("");
    const std::string head = "Bench: line ";
    return title.starts_with(head) ? std::atol(title.c_str() + head.size()) : 0L;
  };
  const long p0 = position(), c0 = CpuTicks(app->pid());
  desk->WaitUntil([] { return false; }, 2s);
  const long p1 = position(), c1 = CpuTicks(app->pid());
  if (p1 > p0) f.cpu_ms.push_back((c1 - c0) * 1000.0 / sysconf(_SC_CLK_TCK) / (p1 - p0));
  app->Stop();

  // The floor on the same desktop: a bare Qt window whose title follows its
  // line edit, after the same key presses. No program of this toolkit shows
  // a key press in a title bar sooner.
  testdesk::Process* echo = desk->Spawn({MINIMAL_WINDOW_BINARY, "--echo"}, env);
  const testdesk::Window echo_window = echo ? desk->WaitForWindowOfPid(echo->pid(), 20s) : 0;
  if (!echo_window || !desk->WaitUntil([&] { return desk->Title(echo_window) == "echo:"; }, 20s)) {
    std::cerr << "program_bench: the bare Qt window did not come up\n" << desk->Log();
    std::exit(1);
  }
  click_in(echo_window, 300, 150);
  probe.Watch(echo_window);
  for (int i = 0; i < options.presses + 5; ++i) {
    desk->WaitUntil([] { return false; }, std::chrono::milliseconds(options.gap_ms));
    probe.Drop();
    const auto start = Clock::now();
    probe.Key(echo_window, i % 2 == 0 ? 0x31 : 0xff08);
    if (!probe.WaitTitleChange(echo_window, 2s)) {
      ++f.floor_lost;
      continue;
    }
    if (i >= 5) f.floor_ms.push_back(MillisSince(start));
  }
  echo->Stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace towari::bench

int main(int argc, char* argv[]) {
  using namespace towari::bench;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--desktops") {
      options.desktops = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--presses") {
      options.presses = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--gap-ms") {
      options.gap_ms = std::max(0, std::atoi(next().c_str()));
    } else if (a == "--program") {
      options.program = next();
    } else if (a == "--windows") {
      options.window_counts.clear();
      std::stringstream list(next());
      for (std::string n; std::getline(list, n, ',');) options.window_counts.push_back(std::atoi(n.c_str()));
    } else {
      std::cerr << "usage: program_bench [--desktops N] [--presses N] [--gap-ms N] "
                   "[--windows 10,100,1000] [--program PATH]\n";
      return 2;
    }
  }
  Table t({"windows", "key press to the target's new title", "key press to the program's new caption",
           "key press to a bare Qt window's new title", "target ÷ bare Qt window", "xdotool set_window",
           "xdotool ÷ key press", "CPU per step at 0.001 s", "presses lost"});
  for (int windows : options.window_counts) {
    Figures f;
    for (int d = 0; d < options.desktops; ++d) RunDesktop(windows, options, f);
    const Summary step = Summarize(f.step_ms), caption = Summarize(f.caption_ms),
                  tool = Summarize(f.xdotool_ms), floor = Summarize(f.floor_ms);
    t.Row({std::to_string(windows), Format(step, 3) + " ms", Format(caption, 3) + " ms",
           Format(floor, 3) + " ms", Fixed(step.median / std::max(floor.median, 1e-9), 2) + "×",
           Format(tool, 2) + " ms", Fixed(tool.median / std::max(step.median, 1e-9), 1) + "×",
           Format(Summarize(f.cpu_ms), 3) + " ms",
           std::to_string(f.lost) +
               (f.caption_lost ? " (captions: " + std::to_string(f.caption_lost) + ")" : "") +
               (f.floor_lost ? " (bare Qt window: " + std::to_string(f.floor_lost) + ")" : "")});
  }
  std::cout << "## The real program's display step, black-box\n\n"
            << "Medians (min–max) over " << options.desktops << " fresh desktops per row, "
            << options.presses << " key presses each, at least " << options.gap_ms
            << " ms apart; Xvfb + openbox.\n\n";
  t.Print();
  std::cout << "\nA key press goes to the position box as a synthetic KeyPress; the time runs\n"
               "until our own connection sees the target's new title, and the program's own\n"
               "new caption. The bare Qt window (bench/minimal_window --echo) gets the same\n"
               "presses on the same desktop once the program has ended: its title follows\n"
               "its line edit, the least a key press can take to reach a title bar through\n"
               "this toolkit. xdotool runs as a process on another window, timed the same\n"
               "way. CPU is taken while auto-advance runs at 0.001 s, per line the target\n"
               "was given.\n";
  return 0;
}
