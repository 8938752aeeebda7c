// app_fixture.h: the real program on a private desktop, and the hand that
// drives it from outside with xdotool, as the app tests share them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control_centre.h"
#include "towari/testdesk.h"

namespace towari {

// Each fixture starts the desktop in its SetUpTestSuite (into desk_, or the
// reason it could not into error_), and its program into app_ and main_.
class ProgramOnADesktop : public testing::Test {
 protected:
  using Window = testdesk::Window;

  // A fixture's SetUpTestSuite calls this, with the notification area or
  // without, on a screen of that size.
  static void StartDesktop(bool tray, const std::string& screen = "1280x800") {
    std::string error;
    desk_ =
        testdesk::Desktop::Start({.window_manager = true, .tray = tray, .screen = screen}, &error);
    error_ = error;
  }
  static void TearDownTestSuite() { desk_.reset(); }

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

  // The main window's context menu, from a label that has none of its own.
  void ContextMenuItem(const std::string& keys) {
    using namespace std::chrono_literals;
    // The menu itself, not just a second window: a box still closing counts
    // as one, and keys sent before the menu is up go to the position box,
    // where Up and Down step the line. Qt maps its menus override-redirect,
    // typed as normal windows.
    auto menu_up = [&] {
      std::istringstream in(Run(
          {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(app_->pid())}));
      for (unsigned long w; in >> w;) {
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
  testdesk::Process* app_ = nullptr;
  Window main_ = 0;
};

}  // namespace towari
