// two_copies_test.cpp: two copies of the program carrying one window, each
// over its own connection, in every order of their writes and give-backs:
// the window ends with its own title, neither copy's line.
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace towari {
namespace {

struct Order {
  const char* name;
  // 'A'/'B': that copy writes its next line; 'a'/'b': it gives the title back.
  std::string steps;
};

void PrintTo(const Order& o, std::ostream* os) { *os << o.name; }

class TwoCopiesTest : public DesktopFixture, public ::testing::WithParamInterface<Order> {};

TEST_P(TwoCopiesTest, TheWindowEndsWithItsOwnTitle) {
  TitleClient client = Client({"--net-name", "Notes エディタ", "--wm-name", "Notes editor"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  const RawProperty own_net = desk_->ReadProperty(w, "_NET_WM_NAME");
  const RawProperty own_wm = desk_->ReadProperty(w, "WM_NAME");

  X11WindowServices other(desk_->display());
  ASSERT_TRUE(other.connected());
  struct Copy {
    X11WindowServices* x;
    TitleLedger ledger;
    int lines = 0;
  } copies[2] = {{x_.get(), {}, 0}, {&other, {}, 0}};
  for (char step : GetParam().steps) {
    Copy& c = copies[step == 'A' || step == 'a' ? 0 : 1];
    if (step == 'A' || step == 'B') {
      const std::string line = std::string("行") + step + std::to_string(++c.lines);
      c.x->BeginStep(w);
      EXPECT_EQ(c.x->WriteCarriedTitle(w, line, c.ledger, {}), WindowServices::WriteResult::kWritten);
      c.x->EndStep();
      EXPECT_TRUE(desk_->WaitForPropertyEquals(w, "_NET_WM_NAME", testdesk::Utf8Property(line)));
    } else {
      c.x->GiveBackTitle(w, c.ledger);
    }
  }
  EXPECT_TRUE(desk_->WaitForPropertyEquals(w, "_NET_WM_NAME", own_net))
      << desk_->Title(w).value_or("(none)");
  EXPECT_EQ(desk_->ReadProperty(w, "WM_NAME"), own_wm);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TwoCopiesTest,
    ::testing::Values(Order{"FirstEndsFirst", "ABab"}, Order{"SecondEndsFirst", "ABba"},
                      Order{"Interleaved", "ABABAba"}, Order{"InterleavedOtherEnd", "ABABBab"},
                      Order{"OneLeavesThenWritesAgain", "ABaAbBab"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace towari
