// enumeration_test.cpp: stacking order, its fallbacks, and its round trips.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace towari {
namespace {

// Arguments for one client with several windows. "--next" stands between windows, so it comes
// before each one but the first: a count of 2 with "stop " gives --net-name "stop 0" --next
// --net-name "stop 1".
std::vector<std::string> NamedWindows(int count, const std::string& prefix) {
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    if (i) args.push_back("--next");
    args.push_back("--net-name");
    args.push_back(prefix + std::to_string(i));
  }
  return args;
}

// What a display step does: read and test every window, then write the
// target; then the target's give-back, and its title read again.
std::uint64_t FlushesOfOneEnumeration(X11WindowServices& x, WindowHandle target) {
  // Measured as a difference, because the connection has already flushed for whatever the test did
  // before.
  const std::uint64_t before = x.flush_count();
  // Filled by the write and used up by the give-back, so both calls must get this same ledger.
  TitleLedger ledger;
  x.BeginStep(0);
  // The callback returns true throughout, so every listed window is read. Stopping early would
  // hide a cost that grows with each window.
  x.EnumWindows([&](WindowHandle w) {
    char buffer[255];
    x.GetWindowTextA(w, buffer, 255);
    x.IsWindowVisible(w);
    return true;
  });
  x.WriteCarriedTitle(target, "行", ledger, nullptr);
  x.EndStep();
  x.GiveBackTitle(target, ledger);
  char buffer[255];
  x.GetWindowTextA(target, buffer, 255);
  return x.flush_count() - before;
}

class EnumerationTest : public DesktopFixture {};

TEST_F(EnumerationTest, TopmostFirstAndFollowsTheManagersRestacking) {
  TitleClient client = Client(NamedWindows(3, "stack "));
  ASSERT_EQ(client.windows.size(), 3u);
  const auto& w = client.windows;
  // Windows open in argument order and a new one goes on top, so the last one made leads the list.
  EXPECT_EQ(EnumeratedAmong(w), (std::vector<Window>{w[2], w[1], w[0]}));

  ASSERT_TRUE(desk_->Raise(w[0]));
  // Raising moves only w[0]; the other two keep their order, so 2, 1, 0 becomes 0, 2, 1.
  EXPECT_EQ(EnumeratedAmong(w), (std::vector<Window>{w[0], w[2], w[1]}));
}

// Panels, docks and the desktop window are the desktop's own furniture, as
// the Windows shell's windows are on the excluded list: never enumerated,
// so neither listed nor searched. A real panel (tint2) and windows of our
// client that say what they are.
class ShellWindowsTest : public DesktopFixture {
 protected:
  // Hides the base version, so that this suite's desktop also has the tray panel. The base
  // teardown still serves, since both use the same static desk_.
  static void SetUpTestSuite() { StartDesktop({.window_manager = true, .tray = true}); }

  // The server hands out atom numbers at run time, so they are asked of the running desktop over a
  // short connection of our own. The atom is created if it does not exist yet, and it stays valid
  // after this connection closes.
  static std::string AtomHex(const std::string& name) {
    xcb_connection_t* c = xcb_connect(desk_->display().c_str(), nullptr);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr),
        &std::free);
    // Without a reply this is 0, which is no atom at all, and the window would then carry no real
    // type.
    const std::uint32_t atom = r ? r->atom : 0;
    xcb_disconnect(c);
    // The four bytes go out as they lie in memory, the form in which a 32-bit property is handed
    // over on the same machine.
    return testdesk::Hex(std::string(reinterpret_cast<const char*>(&atom), 4));
  }
};

TEST_F(ShellWindowsTest, PanelsDocksAndTheDesktopAreLeftOut) {
  TitleClient client = Client({"--net-name", "Desktop of files", "--prop", "_NET_WM_WINDOW_TYPE", "ATOM",
                               "32", AtomHex("_NET_WM_WINDOW_TYPE_DESKTOP"), "--next", "--net-name",
                               "A dock", "--prop", "_NET_WM_WINDOW_TYPE", "ATOM", "32",
                               AtomHex("_NET_WM_WINDOW_TYPE_DOCK"), "--next", "--net-name",
                               "A normal window", "--prop", "_NET_WM_WINDOW_TYPE", "ATOM", "32",
                               AtomHex("_NET_WM_WINDOW_TYPE_NORMAL")});
  ASSERT_TRUE(client);
  EXPECT_EQ(EnumeratedAmong(client.windows), std::vector<Window>{client.windows[2]});
  // The panel is not a window of our client, so EnumeratedAmong would filter it out unseen. The
  // full list is searched by title instead.
  std::vector<std::string> titles;
  x_->EnumWindows([&](WindowHandle w) {
    char buffer[255];
    if (x_->GetWindowTextA(w, buffer, sizeof buffer) > 0) titles.emplace_back(buffer);
    return true;
  });
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "panel"), 0) << "tint2's panel is listed";
  // Also proves that the loop read titles; an empty list would pass the panel check too.
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "A normal window"), 1);
}

TEST_F(EnumerationTest, StopsWhenTheCallbackSaysSo) {
  TitleClient client = Client(NamedWindows(2, "stop "));
  ASSERT_EQ(client.windows.size(), 2u);
  int calls = 0;
  // The first call returns 1 < 2, which is true, and the second 2 < 2, which is false. A further
  // call would push the count to 3.
  x_->EnumWindows([&](WindowHandle) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

TEST_F(EnumerationTest, RoundTripsDoNotGrowWithTheNumberOfWindows) {
  TitleClient few = Client(NamedWindows(3, "few "));
  ASSERT_EQ(few.windows.size(), 3u);
  // The target is the same window in both measurements, so only the number of windows around it
  // differs.
  const std::uint64_t with_3 = FlushesOfOneEnumeration(*x_, few.windows[0]);

  TitleClient more = Client(NamedWindows(27, "more "));
  ASSERT_EQ(more.windows.size(), 27u);
  const std::uint64_t with_30 = FlushesOfOneEnumeration(*x_, few.windows[0]);

  // The 27 added windows would cost at least 27 more flushes if each needed one of its own, so the
  // counts must be equal, not just close.
  EXPECT_EQ(with_3, with_30);
  // Manager check + window reads, then the write under its grab and the
  // give-back, each reading the title first.
  EXPECT_LE(with_30, 7u);
}

// Without a manager the clients are the root's mapped children.
class NoWindowManagerTest : public DesktopFixture {
 protected:
  static void SetUpTestSuite() { StartDesktop({.window_manager = false}); }
};

TEST_F(NoWindowManagerTest, ListsMappedTopLevelWindowsTopmostFirst) {
  // Four cases in one client: two plain windows, one that bypasses window management, and one that
  // is never mapped.
  TitleClient client = Client({"--net-name", "first", "--next", "--net-name", "second", "--next",
                               "--net-name", "popup", "--override-redirect", "--next", "--net-name",
                               "never shown", "--state", "withdrawn"});
  ASSERT_EQ(client.windows.size(), 4u);
  const auto& w = client.windows;
  // The popup is mapped but override-redirect, and w[3] is not mapped, so just the two plain
  // windows are left.
  EXPECT_EQ(EnumeratedAmong(w), (std::vector<Window>{w[1], w[0]}));
  EXPECT_EQ(x_->IsWindowVisible(w[0]), 1);
  EXPECT_EQ(x_->IsWindowVisible(w[3]), 0);

  ASSERT_TRUE(client.Ok("unmap 0"));
  // The same connection must notice the change: the list is expected to follow the current map
  // state, not the earlier answer.
  EXPECT_EQ(EnumeratedAmong(w), (std::vector<Window>{w[1]}));
  EXPECT_EQ(x_->IsWindowVisible(w[0]), 0);
}

TEST_F(NoWindowManagerTest, RoundTripsDoNotGrowWithTheNumberOfWindows) {
  TitleClient few = Client(NamedWindows(3, "few "));
  ASSERT_EQ(few.windows.size(), 3u);
  const std::uint64_t with_3 = FlushesOfOneEnumeration(*x_, few.windows[0]);
  TitleClient more = Client(NamedWindows(27, "more "));
  ASSERT_EQ(more.windows.size(), 27u);
  // The same measurement on the path that walks the root's children, where each child has to be
  // judged before it can be listed.
  EXPECT_EQ(FlushesOfOneEnumeration(*x_, few.windows[0]), with_3);
}

// A check window is trusted only when it names itself; a trusted but empty
// stacking list still falls back to the tree.
TEST_F(NoWindowManagerTest, ManagerPropertiesAreTrustedOnlyWhenLive) {
  TitleClient client = Client({"--net-name", "a", "--next", "--net-name", "b", "--next",
                               "--net-name", "c", "--next", "--state", "withdrawn"});
  ASSERT_EQ(client.windows.size(), 4u);
  const auto& w = client.windows;
  // A withdrawn window can play the manager's check window without turning up in the tree order.
  const Window check = w[3];
  // Packs the IDs as raw 32-bit values, four bytes each. An empty vector gives a property with no
  // data.
  auto window_list = [](std::vector<Window> ids) {
    return RawProperty{true, "WINDOW", 32,
                       std::string(reinterpret_cast<const char*>(ids.data()), ids.size() * 4)};
  };
  const std::vector<Window> ours = {w[0], w[1], w[2]};
  const std::vector<Window> tree_order = {w[2], w[1], w[0]};

  desk_->WriteProperty(desk_->root(), "_NET_SUPPORTING_WM_CHECK", window_list({check}));
  // The list names one window while the tree has three, so the result shows which source was used.
  desk_->WriteProperty(desk_->root(), "_NET_CLIENT_LIST_STACKING", window_list({w[0]}));
  EXPECT_EQ(EnumeratedAmong(ours), tree_order) << "stale: the check window names nobody";

  // Completes the handshake: the root names the check window, and the check window now names
  // itself.
  desk_->WriteProperty(check, "_NET_SUPPORTING_WM_CHECK", window_list({check}));
  EXPECT_EQ(EnumeratedAmong(ours), (std::vector<Window>{w[0]})) << "live: its list is the truth";

  desk_->WriteProperty(desk_->root(), "_NET_CLIENT_LIST_STACKING", window_list({}));
  EXPECT_EQ(EnumeratedAmong(ours), tree_order) << "live but empty list";

  // The suite shares this root window, so a check or list left on it would reach the other tests.
  desk_->WriteProperty(desk_->root(), "_NET_SUPPORTING_WM_CHECK", {});
  desk_->WriteProperty(desk_->root(), "_NET_CLIENT_LIST_STACKING", {});
}

// A suite of its own, because its test stops the window manager of the shared desktop.
class WindowManagerGoneTest : public DesktopFixture {};

TEST_F(WindowManagerGoneTest, StaleStackingListIsIgnored) {
  // Opened while the manager runs, so that the list it leaves behind has a window to name.
  TitleClient before = Client({"--net-name", "managed"});
  ASSERT_EQ(before.windows.size(), 1u);
  desk_->StopWindowManager();
  ASSERT_TRUE(desk_->ReadProperty(desk_->root(), "_NET_CLIENT_LIST_STACKING").exists)
      << "openbox used to leave its list behind";

  // Opened too late for the old list, so reading that list would miss this window.
  TitleClient after = Client({"--net-name", "unmanaged"});
  ASSERT_EQ(after.windows.size(), 1u);
  const std::vector<Window> ours = {before.windows[0], after.windows[0]};
  EXPECT_EQ(EnumeratedAmong(ours), (std::vector<Window>{after.windows[0], before.windows[0]}));
  EXPECT_EQ(x_->IsWindowVisible(after.windows[0]), 1);
}

}  // namespace
}  // namespace towari
