// app_fixture.h: the real program on a private desktop, and the hand that
// drives it from outside with xdotool, as the app tests share them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control_centre.h"
#include "layout.h"
#include "towari/testdesk.h"

namespace towari {

// Each fixture starts the desktop in its SetUpTestSuite (into desk_, or the
// reason it could not into error_), and its program into app_ and main_.
class ProgramOnADesktop : public testing::Test {
 protected:
  using Window = testdesk::Window;
  using Timeout = testdesk::Timeout;

  // A fixture's SetUpTestSuite calls this, with the notification area or
  // without, on a screen of that size.
  static void StartDesktop(bool tray, const std::string& screen = "1280x800") {
    std::string error;
    desk_ =
        testdesk::Desktop::Start({.window_manager = true, .tray = tray, .screen = screen}, &error);
    error_ = error;
  }
  static void TearDownTestSuite() { desk_.reset(); }

  // Every program the test started ends, and its folder goes.
  void TearDown() override {
    for (testdesk::Process* p : programs_) p->Stop();
    if (app_ && std::find(programs_.begin(), programs_.end(), app_) == programs_.end())
      app_->Stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // The test's own folder, empty, named for the fixture and the test; the
  // settings folder inside it stays to be made.
  void MakeDir(const std::string& prefix) {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a table's rows are named "Row/0"
    dir_ = std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // A text file in the test's folder, CRLF after each line.
  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
    return path;
  }
  std::filesystem::path ConfigHome() const { return dir_ / "config"; }
  std::filesystem::path Config() const { return ConfigHome() / "towari"; }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(Config());
    std::ofstream(Config() / "towari.conf") << text;
  }
  // The global keys ticked in the settings box, as a user who wants them has them.
  void KeysOn() { WriteSettings("[General]\nformat=1\n\n[keys]\nenabled=true\n"); }

  // The program with the test's own settings folder; its main window, not a
  // box it may show at start, in main_.
  void StartProgram(const std::vector<std::string>& arguments = {},
                    const std::vector<std::string>& extra_env = {},
                    const std::string& binary = TOWARI_BINARY) {
    app_ = StartAnother(arguments, extra_env, binary);
    ASSERT_NE(app_, nullptr);
    main_ = WaitForMainWindow();
    ASSERT_NE(main_, 0u) << desk_->Log();
  }
  // One more start of the program, with the same settings folder.
  testdesk::Process* StartAnother(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& extra_env = {},
                                  const std::string& binary = TOWARI_BINARY) {
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"LANG=C.UTF-8", "XDG_CONFIG_HOME=" + ConfigHome().string()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    testdesk::Process* p = desk_->Spawn(argv, env);
    if (p) programs_.push_back(p);
    return p;
  }
  // The main window is the utility window of app_.
  Window WaitForMainWindow() {
    using namespace std::chrono_literals;
    return desk_->WaitForWindow(
        [&](Window w) {
          const auto types = desk_->AtomList(w, "_NET_WM_WINDOW_TYPE");
          return Owned(w) && !types.empty() && types[0] == "_NET_WM_WINDOW_TYPE_UTILITY";
        },
        20s);
  }
  bool Owned(Window w) {
    auto pid = desk_->ReadProperty(w, "_NET_WM_PID");
    return pid.exists && pid.bytes.size() == 4 &&
           *reinterpret_cast<const std::uint32_t*>(pid.bytes.data()) ==
               static_cast<std::uint32_t>(app_->pid());
  }
  bool WaitMainTitle(const std::string& want, Timeout t = std::chrono::seconds(10)) {
    return desk_->WaitUntil([&] { return desk_->Title(main_) == want; }, t);
  }
  bool Mapped(Window w) {
    auto list = desk_->ClientListStacking();
    return std::find(list.begin(), list.end(), w) != list.end();
  }
  bool Active(Window w) {
    const testdesk::RawProperty a = desk_->ReadProperty(desk_->root(), "_NET_ACTIVE_WINDOW");
    return a.bytes.size() == 4 && *reinterpret_cast<const std::uint32_t*>(a.bytes.data()) == w;
  }
  Window WaitForOwnWindow(const std::string& title) {
    return desk_->WaitForWindowTitled(title, std::chrono::seconds(15));
  }
  // A box of ours, once it has the keyboard: what is typed next goes there.
  // A box opened again may come up behind the main window the click on it
  // activated; the user then clicks the box.
  Window WaitForActiveBox(const std::string& title) {
    using namespace std::chrono_literals;
    const Window w = WaitForOwnWindow(title);
    if (w == 0) return 0;
    Run({"xdotool", "windowactivate", "--sync", std::to_string(w)});
    return desk_->WaitUntil([&] { return Active(w); }, 10s) ? w : 0;
  }
  // What the close box does: the window manager asks the window to close.
  void Close() { Run({"wmctrl", "-i", "-c", std::to_string(main_)}); }
  bool WaitForExit() {
    using namespace std::chrono_literals;
    return desk_->WaitUntil([&] { return !app_->running(); }, 15s);
  }

  // A command's standard output, once it has finished.
  std::string Run(const std::vector<std::string>& argv) {
    using namespace std::chrono_literals;
    testdesk::Process* p = desk_->Spawn(argv);
    if (!p) return {};
    std::string out;
    while (auto line = p->ReadLine(10s)) out += *line + "\n";
    desk_->WaitUntil([&] { return !p->running(); }, 10s);
    return out;
  }
  void Click(Window w, int x, int y, int button = 1) {
    Run({"xdotool", "mousemove", "--window", std::to_string(w), std::to_string(x + 1),
         std::to_string(y), "mousemove", "--sync", "--window", std::to_string(w), std::to_string(x),
         std::to_string(y), "click", std::to_string(button)});
  }
  void ClickControl(const char* name) {
    auto [x, y] = Centre(name);
    Click(main_, x, y);
  }
  // A fixture whose keys are given one after another overrides this.
  virtual void Key(const std::string& keys) { Run({"xdotool", "key", "--clearmodifiers", keys}); }
  // A global key, pressed as a hand does while another window has the focus.
  void GlobalKey(const std::string& keys) { Run({"xdotool", "key", keys}); }
  void Type(const std::string& text) { Run({"xdotool", "type", "--delay", "15", text}); }

  // A window with its frame, from the manager's frame extents.
  struct Rect {
    int left, top, right, bottom;
    bool Intersects(const Rect& o) const {
      return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
  };
  Rect Outer(Window w) {
    desk_->WaitForProperty(w, "_NET_FRAME_EXTENTS",
                           [](const testdesk::RawProperty& p) { return p.bytes.size() == 16; });
    const auto g = desk_->GetGeometry(w);
    const testdesk::RawProperty e = desk_->ReadProperty(w, "_NET_FRAME_EXTENTS");
    if (!g || e.bytes.size() != 16) return Rect{};
    const auto* x =
        reinterpret_cast<const std::uint32_t*>(e.bytes.data());  // left, right, top, bottom
    return Rect{g->x - static_cast<int>(x[0]), g->y - static_cast<int>(x[2]),
                g->x + static_cast<int>(g->width + x[1]),
                g->y + static_cast<int>(g->height + x[3])};
  }

  // Windows of the program anywhere in the tree, mapped ones only.
  std::vector<Window> VisibleWindowsOfProgram() {
    std::vector<Window> found;
    std::istringstream in(
        Run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(app_->pid())}));
    for (unsigned long w; in >> w;) found.push_back(static_cast<Window>(w));
    return found;
  }

  // The main window's context menu, from a label that has none of its own.
  void ContextMenuItem(const std::string& keys) {
    using namespace std::chrono_literals;
    // The menu itself, not just a second window: a box still closing counts
    // as one, and keys sent before the menu is up go to the position box,
    // where Up and Down step the line. Qt maps its menus override-redirect,
    // typed as normal windows.
    auto menu_up = [&] {
      for (Window w : VisibleWindowsOfProgram()) {
        if (Run({"xwininfo", "-id", std::to_string(w)}).find("Override Redirect State: yes") !=
            std::string::npos)
          return true;
      }
      return false;
    };
    // Right after a box closes Qt may take the first click for the box's end
    // (seen with the settings box), so a second click is what a user gives.
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt) {
      Click(main_, 300, 44, 3);
      up = desk_->WaitUntil(menu_up, 3s);
    }
    ASSERT_TRUE(up);
    Key(keys);
  }

  static inline std::unique_ptr<testdesk::Desktop> desk_;
  static inline std::string error_;
  std::filesystem::path dir_;
  std::vector<testdesk::Process*> programs_;
  testdesk::Process* app_ = nullptr;
  Window main_ = 0;
};

// The program and another program's window it reads into, the window a
// title_client with its own two titles.
class ProgramAndAForeignWindow : public ProgramOnADesktop {
 protected:
  void TearDown() override {
    ProgramOnADesktop::TearDown();
    if (foreign_.process) foreign_.process->Stop();
  }

  // The foreign window mapped where `geometry` puts it, its titles kept to
  // compare with what it has once the program lets it go.
  void StartForeign(const std::string& geometry = "300x200+700+450") {
    foreign_ = desk_->StartTitleClient({"--net-name", "Foreign notes window", "--wm-name",
                                        "Foreign notes window", "--geometry", geometry});
    ASSERT_TRUE(foreign_) << foreign_.error;
    foreign_window_ = foreign_.windows.at(0);
    own_net_ = desk_->ReadProperty(foreign_window_, "_NET_WM_NAME");
    own_wm_ = desk_->ReadProperty(foreign_window_, "WM_NAME");
  }
  std::optional<std::string> ForeignTitle() { return desk_->Title(foreign_window_); }
  bool WaitForeignTitle(const std::string& want, Timeout t = std::chrono::seconds(10)) {
    return desk_->WaitUntil([&] { return ForeignTitle() == want; }, t);
  }
  bool OwnTitleBack() {
    return desk_->ReadProperty(foreign_window_, "_NET_WM_NAME") == own_net_ &&
           desk_->ReadProperty(foreign_window_, "WM_NAME") == own_wm_;
  }
  void FocusForeign() {
    Run({"xdotool", "windowactivate", "--sync", std::to_string(foreign_window_)});
  }

  // The foreign window picked in the main window's list, as a user picks it;
  // done once its title is `shown`, the line the position is at.
  void ChooseForeignWindow(const std::string& shown) {
    ChooseForeignWindow([&](const std::string& title) { return title == shown; },
                        "\"" + shown + "\"");
  }
  // Done once `shown` holds for its title; `wanted` says what it waits for.
  void ChooseForeignWindow(const std::function<bool(const std::string&)>& shown,
                           const std::string& wanted = "the line") {
    using namespace std::chrono_literals;
    ClickControl("Command6");  // refresh, then pick the entry by typing its start
    auto [x, y] = Centre("List1");
    Click(main_, x, y + shell::Px(1680) / 2 - 6);  // empty space at the list's foot: focus only
    Type("Foreign");
    ASSERT_TRUE(
        desk_->WaitUntil([&] { return ForeignTitle().has_value() && shown(*ForeignTitle()); }, 10s))
        << "the foreign window's title is " << ForeignTitle().value_or("<none>") << ", not "
        << wanted;
  }

  testdesk::TitleClient foreign_;
  Window foreign_window_ = 0;
  testdesk::RawProperty own_net_, own_wm_;
};

}  // namespace towari
