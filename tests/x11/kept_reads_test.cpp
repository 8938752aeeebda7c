// kept_reads_test.cpp: windows read once are kept between enumerations only
// while the server reports no change of them.
#include <poll.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "desktop_fixture.h"

namespace towari {
namespace {

using testdesk::StringProperty;
using testdesk::Utf8Property;

struct Seen {
  std::string title;
  int visible = 0;
  bool listed = false;
};

class KeptReadsTest : public DesktopFixture {
 protected:
  // The window as the next enumeration shows it to its callback.
  Seen Enumerated(Window target) {
    Seen seen;
    x_->EnumWindows([&](WindowHandle w) {
      if (w != target) return true;
      seen = {Text(w), x_->IsWindowVisible(w), true};
      return false;
    });
    return seen;
  }
};

struct ChangeCase {
  const char* name;
  std::vector<std::string> start;  // the window's options
  std::string command;             // its program's change
  Seen expected;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangeByItsProgram : public KeptReadsTest,
                           public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeByItsProgram, IsSeenByTheNextEnumeration) {
  TitleClient client = Client(GetParam().start);
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  ASSERT_TRUE(Enumerated(w).listed);  // read and kept
  ASSERT_TRUE(client.Ok(GetParam().command)) << GetParam().command;
  const Seen now = Enumerated(w);
  EXPECT_TRUE(now.listed);
  EXPECT_EQ(now.title, GetParam().expected.title);
  EXPECT_EQ(now.visible, GetParam().expected.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeByItsProgram,
    ::testing::Values(
        ChangeCase{"Retitled",
                   {"--net-name", "前", "--wm-name", "before"},
                   "title 0 後の題",
                   {"後の題", 1, true}},
        ChangeCase{"NetWmNameDeleted",
                   {"--net-name", "前", "--wm-name", "plain"},
                   "delete 0 _NET_WM_NAME",
                   {"plain", 1, true}},
        ChangeCase{"WmNameOnlyChanged",
                   {"--wm-name", "old"},
                   "prop 0 WM_NAME STRING 8 6e6577",
                   {"new", 1, true}},
        ChangeCase{"Iconified", {"--net-name", "icon"}, "iconify 0", {"icon", 1, true}},
        ChangeCase{"StateWithdrawn",
                   {"--net-name", "gone from view"},
                   "prop 0 WM_STATE WM_STATE 32 0000000000000000",
                   {"gone from view", 0, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// The server stamps a change notice with the number of our last request it
// had done: another program's change right after our write carries our
// write's number, and must not be taken for the write's own notice.
TEST_F(KeptReadsTest, AChangeRightAfterOurWriteIsNotTakenForIt) {
  TitleClient client = Client({"--net-name", "元の題", "--wm-name", "original"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  ASSERT_TRUE(Enumerated(w).listed);

  x_->SetWindowTextA(w, "わたしたちの行");
  // Once the server has done the write, and before we send anything else.
  ASSERT_TRUE(desk_->WaitUntil(
      [&] { return desk_->ReadProperty(w, "_NET_WM_NAME") == Utf8Property("わたしたちの行"); }));
  ASSERT_TRUE(client.Ok("title 0 その後の題"));
  EXPECT_EQ(Enumerated(w).title, "その後の題");

  // The same after a give-back that deletes a property the window did not have.
  TitleClient bare = Client({"--wm-name", "only WM_NAME"});
  ASSERT_EQ(bare.windows.size(), 1u);
  const Window b = bare.windows[0];
  TitleLedger ledger;
  ASSERT_EQ(x_->WriteCarriedTitle(b, "行", ledger, nullptr), WindowServices::WriteResult::kWritten);
  ASSERT_TRUE(Enumerated(b).listed);
  x_->GiveBackTitle(b, ledger);
  ASSERT_TRUE(desk_->WaitUntil([&] { return !desk_->ReadProperty(b, "_NET_WM_NAME").exists; }));
  ASSERT_TRUE(bare.Ok("prop 0 _NET_WM_NAME UTF8_STRING 8 e696b0"));  // 新
  EXPECT_EQ(Enumerated(b).title, "新");
}

TEST_F(KeptReadsTest, UnchangedWindowsAreNotReadAgain) {
  std::vector<std::string> args;
  for (int i = 0; i < 30; ++i) {
    if (i) args.push_back("--next");
    args.insert(args.end(), {"--net-name", "kept " + std::to_string(i)});
  }
  TitleClient client = Client(args);
  ASSERT_EQ(client.windows.size(), 30u);
  const Window last = client.windows.back();
  Enumerated(last);
  auto flushes = [&] {
    const auto before = x_->flush_count();
    const Seen seen = Enumerated(client.windows.front());  // at the bottom of ours
    EXPECT_TRUE(seen.listed);
    return x_->flush_count() - before;
  };
  EXPECT_EQ(flushes(), 1u) << "the stacking list only";
  ASSERT_TRUE(client.Ok("title 7 changed"));
  EXPECT_EQ(flushes(), 2u) << "the list, then the changed window";
  EXPECT_EQ(flushes(), 1u);
}

// A step keeps its line on the carrier while the carrier still shows it, so
// windows below it need not be read: their programs may retitle them while
// we read, and the step costs no more for it. Once the carrier has lost the
// line, the search goes on below it and sees their newest titles.
TEST_F(KeptReadsTest, AStepReadsWindowsBelowItsCarrierOnlyWhenItGoesOnPastIt) {
  TitleClient client = Client({"--net-name", "below 0", "--next", "--net-name", "below 1",
                               "--next", "--net-name", "below 2", "--next", "--net-name",
                               "carrier"});
  ASSERT_EQ(client.windows.size(), 4u);
  const Window carrier = client.windows.back();  // the topmost of them
  const Window below = client.windows[1];
  TitleLedger ledger;
  std::string written;
  // One step as the reader takes it: the carrier ends the search while it
  // shows our line. Answers the step's flushes and the windows it visited,
  // with their titles as the search saw them.
  auto step = [&](const std::string& line, std::vector<std::pair<Window, std::string>>* seen) {
    const auto before = x_->flush_count();
    x_->BeginStep(ledger.empty() ? 0 : carrier);
    x_->EnumWindows([&](WindowHandle w) {
      if (std::find(client.windows.begin(), client.windows.end(), w) == client.windows.end())
        return true;
      const std::string title = Text(w);
      if (seen) seen->emplace_back(w, title);
      return !(w == carrier && title == written);
    });
    EXPECT_EQ(x_->WriteCarriedTitle(carrier, line, ledger, {}),
              WindowServices::WriteResult::kWritten);
    written = line;
    x_->EndStep();
    return x_->flush_count() - before;
  };
  step("行 1", nullptr);
  const auto quiet = step("行 2", nullptr);
  ASSERT_TRUE(client.Ok("title 1 retitled while we read"));
  std::vector<std::pair<Window, std::string>> seen;
  EXPECT_EQ(step("行 3", &seen), quiet) << "a window below the carrier was read";
  EXPECT_EQ(seen, (std::vector<std::pair<Window, std::string>>{{carrier, "行 2"}}));

  ASSERT_TRUE(client.Ok("title 1 retitled again"));
  ASSERT_TRUE(client.Ok("title 3 the carrier's own"));
  seen.clear();
  step("行 4", &seen);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(carrier, std::string("the carrier's own")));
  EXPECT_EQ(seen[2], std::make_pair(below, std::string("retitled again")));
}

// Windows above the carrier are looked at only once it has lost the line: a
// terminal above it that retitles itself at every prompt costs a step that
// keeps the line nothing, not a second round trip. Once the carrier has lost
// it, the search sees their newest titles, in stacking order.
TEST_F(KeptReadsTest, AStepReadsWindowsAboveItsCarrierOnlyWhenItLetsTheLineGo) {
  TitleClient client = Client({"--net-name", "carrier", "--next", "--net-name", "above 1",
                               "--next", "--net-name", "above 2"});
  ASSERT_EQ(client.windows.size(), 3u);
  const Window carrier = client.windows.front();  // the lowest of them
  const Window higher = client.windows.back();
  TitleLedger ledger;
  std::string written;
  // One step as the reader takes it: the windows above wait until the
  // carrier has been looked at, which ends the search while it shows our
  // line. Answers the step's flushes; `seen`, the titles the search read.
  auto step = [&](const std::string& line, std::vector<std::pair<Window, std::string>>* seen) {
    const auto before = x_->flush_count();
    x_->BeginStep(ledger.empty() ? 0 : carrier);
    std::vector<Window> above;
    x_->EnumWindows([&](WindowHandle w) {
      if (std::find(client.windows.begin(), client.windows.end(), w) == client.windows.end())
        return true;
      if (!ledger.empty() && w != carrier) {
        above.push_back(static_cast<Window>(w));
        return true;
      }
      const std::string title = Text(w);
      if (seen) seen->emplace_back(w, title);
      if (title == written) return false;
      for (Window a : above) {
        if (seen) seen->emplace_back(a, Text(a));
      }
      return false;
    });
    EXPECT_EQ(x_->WriteCarriedTitle(carrier, line, ledger, {}),
              WindowServices::WriteResult::kWritten);
    written = line;
    x_->EndStep();
    return x_->flush_count() - before;
  };
  step("行 1", nullptr);
  const auto quiet = step("行 2", nullptr);
  ASSERT_TRUE(client.Ok("title 2 retitled at its prompt"));
  ASSERT_TRUE(client.Ok("title 1 retitled too"));
  std::vector<std::pair<Window, std::string>> seen;
  EXPECT_EQ(step("行 3", &seen), quiet) << "a window above the carrier was read";
  EXPECT_EQ(seen, (std::vector<std::pair<Window, std::string>>{{carrier, "行 2"}}));

  ASSERT_TRUE(client.Ok("title 2 retitled again"));
  ASSERT_TRUE(client.Ok("title 0 the carrier's own"));
  seen.clear();
  step("行 4", &seen);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(carrier, std::string("the carrier's own")));
  EXPECT_EQ(seen[1], std::make_pair(higher, std::string("retitled again")));
  EXPECT_EQ(seen[2], std::make_pair(client.windows[1], std::string("retitled too")));
}

// Notices of watched windows are taken in while the program is idle, not
// left to pile up in the connection.
TEST_F(KeptReadsTest, NoticesAreTakenInWhenTheConnectionIsReadable) {
  TitleClient client = Client({"--net-name", "busy"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  ASSERT_TRUE(Enumerated(w).listed);
  const int fd = x_->NoticeDescriptor();
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(client.Ok("title 0 busy " + std::to_string(i)));

  auto readable = [&] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  ASSERT_TRUE(desk_->WaitUntil(readable));
  EXPECT_TRUE(desk_->WaitUntil([&] {
    x_->ReadNotices();
    return !readable();
  }));
  EXPECT_EQ(Enumerated(w).title, "busy 299");
}

// Our own window's caption changes at every step. Its notices (the
// toolkit's two writes and the window manager's answer) would wake us for
// nothing, so it is not watched: each list or search reads it as it is, its
// title and its state (a tray hide withdraws it) never kept stale.
TEST_F(KeptReadsTest, OurOwnWindowIsNotWatchedAndIsReadAsItIs) {
  TitleClient own = Client({"--net-name", "トワリ"});
  ASSERT_EQ(own.windows.size(), 1u);
  const Window w = own.windows[0];
  ASSERT_TRUE(Enumerated(w).listed);  // the list at start, before any caption
  ASSERT_TRUE(own.Ok("title 0 1/3"));
  x_->OwnWindowTitle(w, "1/3");
  EXPECT_EQ(Enumerated(w).title, "1/3");

  const int fd = x_->NoticeDescriptor();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(own.Ok("title 0 2/3"));
  x_->OwnWindowTitle(w, "2/3");
  ASSERT_TRUE(own.Ok("prop 0 WM_STATE WM_STATE 32 0000000000000000"));
  // Once the window manager has answered the caption, and the server has
  // sent everything it had for us.
  ASSERT_TRUE(desk_->WaitForPropertyEquals(w, "_NET_WM_VISIBLE_NAME", Utf8Property("2/3")));
  ASSERT_TRUE(desk_->Exists(w));
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "a notice of our own window came";

  const Seen now = Enumerated(w);
  EXPECT_EQ(now.title, "2/3");
  EXPECT_EQ(now.visible, 0);
}

}  // namespace
}  // namespace towari
