// window_state_test.cpp: visibility, keep-above and activation.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace towari {
namespace {

// Checks how other programs' windows are shown, stacked and activated through x_, and confirms
// most results from outside through desk_. Changes pass through the window manager or the server,
// so their effects are polled for instead of being expected on return. Visibility is asked twice,
// directly and during an enumeration, since the two may get their answer differently. Stacking is
// judged by enumeration order, topmost window first.
constexpr unsigned kKeepInPlace = kSwpShowWindow;

struct VisibilityCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> commands;  // to the helper, after start
  int visible;
};

void PrintTo(const VisibilityCase& c, std::ostream* os) { *os << c.name; }

class VisibilityTest : public DesktopFixture,
                       public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(VisibilityTest, ShownOrMinimizedIsVisibleWithdrawnIsNot) {
  std::vector<std::string> args = {"--net-name", "visibility"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  TitleClient client = Client(args);
  ASSERT_EQ(client.windows.size(), 1u);
  for (const std::string& command : GetParam().commands) ASSERT_TRUE(client.Ok(command));
  const Window w = client.windows[0];

  EXPECT_EQ(x_->IsWindowVisible(w), GetParam().visible) << "asked directly";
  // Starts at 0, so a window the enumeration never visits counts as not visible; the withdrawn
  // cases may pass this way.
  int while_visiting = 0;
  x_->EnumWindows([&](WindowHandle visited) {
    if (visited == w) while_visiting = x_->IsWindowVisible(visited);
    return visited != w;
  });
  // Managers list only what they manage, so withdrawn windows are not visited.
  EXPECT_EQ(while_visiting, GetParam().visible) << "asked while enumerating";
}

INSTANTIATE_TEST_SUITE_P(
    States, VisibilityTest,
    ::testing::Values(VisibilityCase{"Mapped", {}, {}, 1},
                      VisibilityCase{"StartedIconic", {"--state", "iconic"}, {}, 1},
                      VisibilityCase{"Minimized", {}, {"iconify 0"}, 1},
                      VisibilityCase{"NeverMapped", {"--state", "withdrawn"}, {}, 0},
                      VisibilityCase{"Withdrawn", {}, {"unmap 0"}, 0},
                      VisibilityCase{"ShownAgain", {}, {"unmap 0", "map 0"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

class KeepAboveTest : public DesktopFixture {
 protected:
  // Waits in either direction: with `above` false it succeeds once the atom is no longer in the
  // list.
  bool WaitForAbove(Window w, bool above) {
    return desk_->WaitUntil([&] {
      const auto states = desk_->AtomList(w, "_NET_WM_STATE");
      return (std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end()) ==
             above;
    });
  }
};

TEST_F(KeepAboveTest, TopmostStaysAboveNewerWindowsWithoutMoving) {
  TitleClient client = Client({"--net-name", "keep above", "--geometry", "300x200+100+120"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  const auto geometry = desk_->GetGeometry(w);
  ASSERT_TRUE(geometry);

  x_->SetWindowPos(w, kHwndTopmost, kKeepInPlace);
  ASSERT_TRUE(WaitForAbove(w, true));
  // The call carries no position or size, and its flags do not ask to keep them, so the unchanged
  // geometry has to be checked.
  EXPECT_EQ(desk_->GetGeometry(w), geometry);
  // A new window normally opens on top. Finding w listed before it shows that keep-above takes
  // effect and is not merely recorded.
  const auto newer = client.Create({"--net-name", "newer"});
  ASSERT_TRUE(newer);
  EXPECT_EQ(EnumeratedAmong({w, *newer}), (std::vector<Window>{w, *newer}));

  x_->SetWindowPos(w, kHwndNotopmost, kKeepInPlace);
  ASSERT_TRUE(WaitForAbove(w, false));
  EXPECT_EQ(desk_->GetGeometry(w), geometry);
}

TEST_F(KeepAboveTest, BeforeMappingThePropertyIsWritten) {
  TitleClient client = Client({"--net-name", "not yet shown", "--state", "withdrawn"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  // A withdrawn window is not managed yet, so no manager would act on a request; the state has to
  // stand in the property itself by the time the window is mapped.
  x_->SetWindowPos(w, kHwndTopmost, kKeepInPlace);
  ASSERT_TRUE(WaitForAbove(w, true));
  ASSERT_TRUE(client.Ok("map 0"));
  EXPECT_TRUE(WaitForAbove(w, true)) << "the manager took it over";
}

TEST_F(KeepAboveTest, ForegroundActivatesTheWindow) {
  // The second window is created last, so the older one should not be active already when it is
  // asked for.
  TitleClient client = Client({"--net-name", "older", "--next", "--net-name", "newer"});
  ASSERT_EQ(client.windows.size(), 2u);
  const Window older = client.windows[0];
  auto active = [&] {
    const RawProperty p = desk_->ReadProperty(desk_->root(), "_NET_ACTIVE_WINDOW");
    Window w = 0;
    // The bytes are copied only when they are exactly one window id; otherwise the answer is 0,
    // which matches no window.
    if (p.bytes.size() == sizeof w) std::memcpy(&w, p.bytes.data(), sizeof w);
    return w;
  };
  x_->SetForegroundWindow(older);
  EXPECT_TRUE(desk_->WaitUntil([&] { return active() == older; })) << active();
}

}  // namespace
}  // namespace towari
