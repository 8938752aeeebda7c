// accessibility_app_test.cpp: the main window as a screen reader and a user
// with a mouse and keys meet it: the real program on a private desktop, its
// controls read over AT-SPI from outside, driven with xdotool.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app_fixture.h"
#include "atspi.h"
#include "control_centre.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using testdesk::Desktop;
using testdesk::Window;
using namespace std::chrono_literals;

const std::vector<std::string> kLines = {"吾輩は猫である。", "名前はまだ無い。",
                                         "どこで生れたかとんと見当がつかぬ。", "何でも薄暗い所で",
                                         "ニャーニャー泣いていた事だけは記憶している。"};

class AccessibilityAppTest : public ProgramAndAForeignWindow {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "accessibility_app_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    StartDesktop(false);
    if (desk_) spi_ = AtSpi::Connect(*desk_, &error_);
  }
  static void TearDownTestSuite() {
    spi_.reset();
    ProgramAndAForeignWindow::TearDownTestSuite();
  }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    ASSERT_NE(spi_, nullptr) << error_;
    MakeDir("towari-a11y");
    novel_ = Write("novel.txt", kLines);
  }

  // The program with the file loaded, reading into a foreign window, its
  // accessible tree up.
  void StartReading() {
    StartForeign("300x200+600+400");
    // Without a screen reader running, Qt tells AT-SPI nothing unless asked.
    app_ = desk_->Spawn({TOWARI_BINARY, novel_}, {"LANG=C.UTF-8", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"});
    ASSERT_NE(app_, nullptr);
    main_ = desk_->WaitForWindowOfPid(app_->pid(), 20s);
    ASSERT_NE(main_, 0u) << desk_->Log();
    ASSERT_TRUE(desk_->WaitUntil([&] { return desk_->Title(main_) == "1/6"; }, 10s));
    ASSERT_TRUE(desk_->WaitUntil([&] { return At("Check1", "check box").has_value(); }, 15s))
        << "no accessible tree; " << desk_->Log();
    ChooseForeignWindow(kLines[0]);
  }

  // Clicks in the main window, at a point or on a control.
  void Click(int x, int y, int button = 1) { ProgramOnADesktop::Click(main_, x, y, button); }
  void Click(const char* control, int button = 1) {
    auto [x, y] = Centre(control);
    Click(x, y, button);
  }

  // The object of that role under the middle of a control, read afresh; the
  // smallest, when several hold the point.
  std::optional<Node> At(const char* control, const std::string& role) {
    auto geometry = desk_->GetGeometry(main_);
    if (!geometry) return std::nullopt;
    auto [x, y] = Centre(control);
    const QPoint point(geometry->x + x, geometry->y + y);
    std::optional<Node> found;
    for (Node& n : spi_->TreeOf(app_->pid())) {
      if (n.role != role || !n.extents.contains(point)) continue;
      if (!found || n.extents.width() * n.extents.height() < found->extents.width() * found->extents.height())
        found = n;
    }
    return found;
  }
  // Where every named object is, to see that nothing moved.
  std::map<std::string, QRect> Places() {
    std::map<std::string, QRect> places;
    for (const Node& n : spi_->TreeOf(app_->pid()))
      // The frame's name is the caption, which says the line.
      if (!n.name.empty() && n.role != "list item" && n.role != "frame") places[n.role + " " + n.name] = n.extents;
    return places;
  }

  static inline std::unique_ptr<AtSpi> spi_;
  std::string novel_;
};

// What a screen reader says for each control: its label's words, or the
// words of its tooltip, never the captions the layout carries ("Check2").
TEST_F(AccessibilityAppTest, EveryControlHasANameAndADescription) {
  ASSERT_NO_FATAL_FAILURE(StartReading());
  struct Row {
    const char* control;
    const char* role;
    const char* name;
  };
  const Row rows[] = {
      {"Text4", "text", "行番号"},
      {"VScroll1", "scroll bar", "行番号のスクロールバー"},
      {"Command3", "push button", "元の大きさに戻す"},
      {"Command8", "push button", "タスクトレイ"},
      {"Command7", "push button", "About"},
      {"Text3", "text", "読みたい（txt）ファイルの指定"},
      {"Command5", "push button", "参照"},
      {"Command6", "push button", "更新"},
      {"List1", "list", "変更するウィンドウの選択"},
      {"Check2", "check box", "自動スクロール機能"},
      {"Text5", "text", "自動スクロールの間隔（秒）"},
      {"Check1", "check box", "常に手前に表示する。"},
      {"Command4", "push button", "縮小表示"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    auto node = At(row.control, row.role);
    ASSERT_TRUE(node) << "no " << row.role << " there";
    EXPECT_EQ(node->name, row.name);
    EXPECT_NE(node->description, "");
  }
}

// A click on a check box's words ticks it, as on any desktop; nothing moves.
TEST_F(AccessibilityAppTest, AClickOnACheckBoxsLabelTicksIt) {
  ASSERT_NO_FATAL_FAILURE(StartReading());
  const auto window = desk_->GetGeometry(main_);
  const auto places = Places();
  ASSERT_FALSE(At("Check2", "check box")->Has(kStateChecked));
  ASSERT_FALSE(At("Text5", "text")->Has(kStateSensitive));

  Click("Label3");  // 「自動スクロール機能」: the reading goes on by itself
  EXPECT_TRUE(WaitForeignTitle(kLines[1])) << ForeignTitle().value_or("<none>");
  EXPECT_TRUE(At("Check2", "check box")->Has(kStateChecked));
  EXPECT_TRUE(At("Text5", "text")->Has(kStateSensitive));
  Click("Label3");
  EXPECT_TRUE(desk_->WaitUntil([&] { return !At("Check2", "check box")->Has(kStateChecked); }, 10s));

  Click("Label2");  // 「常に手前に表示する。」
  EXPECT_TRUE(desk_->WaitUntil([&] {
    auto states = desk_->AtomList(main_, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
  }, 10s));
  EXPECT_TRUE(At("Check1", "check box")->Has(kStateChecked));

  EXPECT_EQ(desk_->GetGeometry(main_), window);
  EXPECT_EQ(Places(), places);
}

// Up and Down in the position box, and the wheel over it, step one line.
TEST_F(AccessibilityAppTest, ArrowKeysAndTheWheelInThePositionBoxStepOneLine) {
  ASSERT_NO_FATAL_FAILURE(StartReading());
  const auto window = desk_->GetGeometry(main_);
  const auto places = Places();
  Click("Text4");
  struct Step {
    const char* how;
    int line;  // from 1
  };
  const Step steps[] = {{"Down", 2}, {"Down", 3}, {"Up", 2}, {"wheel down", 3}, {"wheel down", 4},
                        {"wheel up", 3}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.how);
    const std::string how = step.how;
    if (how == "Down" || how == "Up") Key(how);
    else Click("Text4", how == "wheel up" ? 4 : 5);
    ASSERT_TRUE(WaitForeignTitle(kLines[step.line - 1])) << ForeignTitle().value_or("<none>");
    EXPECT_TRUE(desk_->WaitUntil(
        [&] { return desk_->Title(main_) == std::to_string(step.line) + "/6"; }, 10s));
  }
  EXPECT_EQ(desk_->GetGeometry(main_), window);
  EXPECT_EQ(Places(), places);
}

// A Wayland session: weston with Xwayland, nested in the desktop's X server.
class WaylandAppTest : public testing::Test {
 protected:
  static constexpr const char* kSocket = "towari-test-wayland";
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "accessibility_app_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    std::string error;
    desk_ = Desktop::Start({.window_manager = false, .tray = false}, &error);
    error_ = error;
    if (!desk_) return;
    std::string runtime;
    for (const auto& e : desk_->env())
      if (e.starts_with("XDG_RUNTIME_DIR=")) runtime = e.substr(16);
    weston_ = desk_->Spawn({"weston", "--backend=x11-backend.so", "--xwayland", std::string("--socket=") + kSocket,
                            "--width=1000", "--height=700", "--idle-time=0"});
    const auto socket = std::filesystem::path(runtime) / kSocket;
    if (!weston_ || !desk_->WaitUntil([&] { return std::filesystem::exists(socket); }, 15s)) {
      error_ = "no weston: " + desk_->Log();
      return;
    }
    spi_ = AtSpi::Connect(*desk_, &error_);
  }
  static void TearDownTestSuite() {
    spi_.reset();
    desk_.reset();
  }
  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    ASSERT_NE(spi_, nullptr) << error_;
  }
  void TearDown() override {
    if (app_) app_->Stop();
  }

  // The object of that role and name in the program's tree.
  std::optional<Node> Named(const std::string& role, const std::string& name) {
    for (Node& n : spi_->TreeOf(app_->pid()))
      if (n.role == role && n.name == name) return n;
    return std::nullopt;
  }

  static inline std::unique_ptr<Desktop> desk_;
  static inline std::unique_ptr<AtSpi> spi_;
  static inline std::string error_;
  static inline testdesk::Process* weston_ = nullptr;
  testdesk::Process* app_ = nullptr;
};

// Forced onto native Wayland the program cannot see X11 windows nor keep
// itself on top: the empty list says why, and the check box is off limits.
TEST_F(WaylandAppTest, AsANativeWaylandWindowItSaysWhatCannotWork) {
  std::vector<std::string> env = {"LANG=C.UTF-8", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_QPA_PLATFORM=wayland",
                                   std::string("WAYLAND_DISPLAY=") + kSocket, "DISPLAY=",
                                   "XDG_SESSION_TYPE=wayland"};
  // Under the sanitizers: libwayland-client and a library Qt's Wayland
  // plugin unloads before the end leave allocations at exit, none of ours,
  // and the second cannot be named in a suppression once it is unloaded.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
  app_ = desk_->Spawn({TOWARI_BINARY}, env);
  ASSERT_NE(app_, nullptr);
  std::optional<Node> on_top;
  ASSERT_TRUE(desk_->WaitUntil([&] { return (on_top = Named("check box", "常に手前に表示する。")).has_value(); }, 20s))
      << desk_->Log();
  EXPECT_FALSE(on_top->Has(kStateSensitive));
  EXPECT_NE(on_top->description.find("QT_QPA_PLATFORM=xcb"), std::string::npos) << on_top->description;
  auto list = Named("list", "変更するウィンドウの選択");
  ASSERT_TRUE(list);
  // A screen reader hears the note the empty list shows.
  EXPECT_NE(list->description.find("Xwayland"), std::string::npos) << list->description;
  EXPECT_TRUE(list->Has(kStateSensitive));
}

// With no X display in a Wayland session, the program says where to look.
TEST_F(WaylandAppTest, WithoutADisplayItNamesXwayland) {
  app_ = desk_->Spawn({"sh", "-c", "\"$0\" 2>&1; echo \"status $?\"", TOWARI_BINARY},
                      {"LANG=C.UTF-8", std::string("WAYLAND_DISPLAY=") + kSocket, "DISPLAY=",
                       "XDG_SESSION_TYPE=wayland"});
  ASSERT_NE(app_, nullptr);
  std::string said;
  while (auto line = app_->ReadLine(20s)) {
    said += *line + "\n";
    if (line->starts_with("status ")) break;
  }
  EXPECT_NE(said.find("Xwayland"), std::string::npos) << said;
  EXPECT_NE(said.find("status 1"), std::string::npos) << said;
}

}  // namespace
}  // namespace towari
