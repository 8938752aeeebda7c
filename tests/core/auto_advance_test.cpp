// auto_advance_test.cpp: the timer, its interval box and the ticks.
#include <string>

#include "reader_fixture.h"

namespace towari {
namespace {

// Drives the reader's timer handlers by hand and checks the interval handed to a recording tick
// source, so no test waits for real time. The fixture attaches the recorder before each test; box
// and checkbox events then arm it in milliseconds, while direct Timer2_Timer calls stand in for
// the ticks and move the position.
struct ArmedTicks : TickSource {
  std::vector<int> armed;
  void Arm(int ms) override { armed.push_back(ms); }
};

class AutoAdvanceTest : public ReaderTest {
 protected:
  ArmedTicks ticks;
  void SetUp() override { reader.SetTickSource(&ticks); }
  // The latest arming is the one in force, and 0 means no ticks. Something must have been armed
  // already, since back() on an empty vector is undefined; attaching the source in SetUp does
  // that.
  int Armed() const { return ticks.armed.back(); }
};

TEST_F(AutoAdvanceTest, StartsEnabledWithIntervalZeroAndNoTicks) {
  EXPECT_TRUE(reader.TimerEnabled());
  EXPECT_EQ(reader.TimerInterval(), 0);
  EXPECT_EQ(Armed(), 0);
  EXPECT_FALSE(reader.IntervalBoxEnabled());
  EXPECT_EQ(reader.IntervalText(), "2");
}

TEST_F(AutoAdvanceTest, OnOffAndIntervalChanges) {
  // Switching on reads the interval box, which still holds "2": 2 seconds become 2000 ms.
  reader.Check2_Click(1);
  EXPECT_EQ(Armed(), 2000);
  EXPECT_TRUE(view.interval_enabled);
  reader.Text5_Change("0.5");
  EXPECT_EQ(Armed(), 500);
  reader.Text5_Change("70");  // beyond the timer: the interval stays
  EXPECT_EQ(Armed(), 500);
  reader.Text5_Change("abc");
  EXPECT_EQ(Armed(), 500);
  reader.Text5_Change("0");  // enabled, but no ticks
  EXPECT_TRUE(reader.TimerEnabled());
  EXPECT_EQ(Armed(), 0);
  reader.Text5_Change("3");
  reader.Check2_Click(0);
  EXPECT_FALSE(reader.TimerEnabled());
  EXPECT_FALSE(view.interval_enabled);
  EXPECT_EQ(Armed(), 0);
  EXPECT_EQ(reader.TimerInterval(), 3000);  // kept while off
  reader.Text5_Change("1");                 // changes the interval even while off
  EXPECT_EQ(Armed(), 0);
  reader.Check2_Click(1);
  EXPECT_EQ(Armed(), 1000);
}

TEST_F(AutoAdvanceTest, SwitchingOnWithABadIntervalKeepsThePreviousOne) {
  reader.Text5_Change("-1");
  // "-1" is refused here too, so the interval stays 0, yet the box is enabled and can be
  // corrected.
  reader.Check2_Click(1);
  EXPECT_EQ(reader.TimerInterval(), 0);
  EXPECT_TRUE(view.interval_enabled);
}

TEST_F(AutoAdvanceTest, TickAdvancesThePositionAndShowsTheLine) {
  store.SetLines({{"one", true}, {"two", true}});
  WindowHandle t = wm.Add("Reading here");
  Choose("Reading here");
  reader.Timer2_Timer();
  EXPECT_EQ(reader.state().position_text, "2");
  EXPECT_EQ(view.positions.back(), "2");
  EXPECT_EQ(Title(t), "two");
  reader.Timer2_Timer();  // past the end: keeps going, the title is blank
  EXPECT_EQ(reader.state().main_caption, "3/2");
  EXPECT_EQ(Title(t), std::string(255, ' '));
}

TEST_F(AutoAdvanceTest, TickKeepsFractionsAndLeavesNonNumbersAlone) {
  // A tick adds 1 to the position's number, so 2.5 becomes 3.5 without rounding.
  reader.Text4_Change("2.5");
  reader.Timer2_Timer();
  EXPECT_EQ(reader.state().position_text, "3.5");
  reader.Text4_Change("abc");
  reader.Timer2_Timer();
  EXPECT_EQ(reader.state().position_text, "abc");
}

TEST_F(AutoAdvanceTest, ScrollBarSetsThePositionTheTicksGoOnFrom) {
  reader.VScroll1_Change(7);
  EXPECT_EQ(reader.state().position_text, "7");
  reader.Timer2_Timer();
  EXPECT_EQ(reader.state().position_text, "8");
}

}  // namespace
}  // namespace towari
