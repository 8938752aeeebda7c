// display_pacer_test.cpp: the program's own display under auto-advance, with
// a clock the test moves: a step made by hand is shown at once; steps faster
// than frames are shown once a frame, the last one always.
#include "display_pacer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "towari/fake_window_services.h"

namespace towari::shell {
namespace {

using namespace std::chrono_literals;

class DisplayPacerTest : public testing::Test {
 protected:
  FakeWindowServices wm;
  FrameThrottle::Clock::time_point now{};
  std::vector<std::string> shown;  // "position|caption" pairs as they came, one text each
  DisplayPacer pacer{nullptr, wm, [this](const std::string& t) { shown.push_back("p:" + t); },
                     [this](const std::string& t) { shown.push_back("c:" + t); },
                     FrameThrottle(16ms, [this] { return now; })};

  // One tick of auto-advance that steps to line n of 100.
  void Step(int n) {
    pacer.Tick(1, [&] {
      pacer.Position(std::to_string(n));
      pacer.Caption(std::to_string(n) + "/100");
    });
  }
};

TEST_F(DisplayPacerTest, AStepByHandIsShownAtOnceItsPositionFirst) {
  pacer.Caption("3/100");
  pacer.Position("3");
  EXPECT_EQ(shown, (std::vector<std::string>{"c:3/100", "p:3"}));
  EXPECT_FALSE(pacer.Held());
}

TEST_F(DisplayPacerTest, TicksFasterThanFramesShowOncePerFrameAndTheLastAtItsEnd) {
  Step(1);  // the first of a frame goes through, position and caption together
  EXPECT_EQ(shown, (std::vector<std::string>{"p:1", "c:1/100"}));
  now += 1ms;
  Step(2);
  now += 1ms;
  Step(3);
  EXPECT_EQ(shown.size(), 2u);  // held: the frame is not over
  EXPECT_TRUE(pacer.Held());
  now += 16ms;
  // The frame's end comes by the pacer's own timer: the newest, never the ones between.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pacer.Held(); }, 5000));
  EXPECT_EQ(shown, (std::vector<std::string>{"p:1", "c:1/100", "p:3", "c:3/100"}));
}

TEST_F(DisplayPacerTest, WhatIsHeldShowsWhenAutoAdvanceStopsOrTheUserTypes) {
  Step(1);
  now += 1ms;
  Step(2);
  ASSERT_TRUE(pacer.Held());
  pacer.Armed(0);  // stopped: its last step now, not a frame later
  EXPECT_FALSE(pacer.Held());
  EXPECT_EQ(shown.back(), "c:2/100");

  now += 1ms;
  Step(3);  // within the frame of the last showing
  ASSERT_TRUE(pacer.Held());
  pacer.ShowNow();
  EXPECT_EQ(shown.back(), "c:3/100");
  pacer.Stop();
}

// A step that comes after a frame's end while the previous one is still
// held shows itself only: the held one is not written just before it.
struct StepOrder {
  const char* name;
  bool position_first;
};
void PrintTo(const StepOrder& o, std::ostream* os) { *os << o.name; }

class DisplayPacerOrderTest : public DisplayPacerTest, public testing::WithParamInterface<StepOrder> {};

TEST_P(DisplayPacerOrderTest, AFrameShowsOneCaptionAndOnePositionEvenWithAStepHeld) {
  auto step = [&](int n) {
    pacer.Tick(1, [&] {
      if (GetParam().position_first) pacer.Position(std::to_string(n));
      pacer.Caption(std::to_string(n) + "/100");
      if (!GetParam().position_first) pacer.Position(std::to_string(n));
    });
  };
  step(1);
  now += 1ms;
  step(2);  // held: the frame is not over, and its timer has not fired yet
  ASSERT_TRUE(pacer.Held());
  now += 16ms;
  shown.clear();
  step(3);  // the next frame's first step
  EXPECT_EQ(shown, (std::vector<std::string>{"p:3", "c:3/100"}));
  EXPECT_FALSE(pacer.Held());
  pacer.Stop();
}

INSTANTIATE_TEST_SUITE_P(Orders, DisplayPacerOrderTest,
                         testing::Values(StepOrder{"PositionFirst", true}, StepOrder{"CaptionFirst", false}),
                         [](const testing::TestParamInfo<StepOrder>& i) { return std::string(i.param.name); });

#ifndef _WIN32
// Under auto-advance the news of other windows (another program retitling
// its window) waits for the next step, which reads it first: it does not
// wake the program between steps as well. A step that reads nothing (no
// target yet) still takes in what came; slower auto-advance, and none,
// take it in as it comes.
TEST(DisplayPacerNewsTest, UnderAutoAdvanceTheNewsWaitsForTheNextStep) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FakeWindowServices wm;
  wm.notice_fd = fds[0];
  std::vector<std::string> shown;
  DisplayPacer pacer{nullptr, wm, [&](const std::string& t) { shown.push_back(t); },
                     [&](const std::string& t) { shown.push_back(t); }};
  int line = 0;
  auto tick = [&](int interval_ms) {
    pacer.Tick(interval_ms, [&] { pacer.Caption(std::to_string(++line) + "/100"); });
  };
  // A descriptor watched would be seen readable on one of these passes.
  auto passes = [] {
    for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
  };

  for (const int interval_ms : {1000, 2000}) {
    pacer.Armed(interval_ms);
    tick(interval_ms);
    const int read = wm.notices_read;
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    passes();
    EXPECT_EQ(wm.notices_read, read) << interval_ms << " ms: woken between steps";
    tick(interval_ms);
    EXPECT_EQ(wm.notices_read, read + 1) << interval_ms << " ms: not taken in at the step";
  }

  pacer.Armed(5000);
  tick(5000);
  ASSERT_EQ(write(fds[1], "b", 1), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm.notices_read == 3; }, 2000)) << "5 s";
  pacer.Armed(0);
  ASSERT_EQ(write(fds[1], "c", 1), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm.notices_read == 4; }, 2000)) << "stopped";
  pacer.Stop();
  close(fds[0]);
  close(fds[1]);
}
#endif

}  // namespace
}  // namespace towari::shell
