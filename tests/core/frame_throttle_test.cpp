// frame_throttle_test.cpp: the program's own display follows bursts of steps
// once a frame, always ends on the last step, and a lone step shows at once.
#include "towari/frame_throttle.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace towari {
namespace {

using namespace std::chrono_literals;

enum class Op { kChange, kDue, kShownNow };

struct Event {
  int at_ms;
  Op op;
  bool shown;             // what Change or Due answered (ShownNow: ignored)
  int wait_ms = -1;       // Wait() afterwards; -1: nothing waits
};

struct Scenario {
  const char* name;
  std::vector<Event> events;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name << ", " << s.events.size() << " events";
}

class FrameThrottleTest : public testing::TestWithParam<Scenario> {};

TEST_P(FrameThrottleTest, ShowsAtMostOncePerFrameAndEndsOnTheLastChange) {
  FrameThrottle::Clock::time_point now{};
  FrameThrottle throttle(16ms, [&] { return now; });
  for (const Event& e : GetParam().events) {
    now = FrameThrottle::Clock::time_point{} + std::chrono::milliseconds(e.at_ms);
    const std::string where = "at " + std::to_string(e.at_ms) + " ms";
    switch (e.op) {
      case Op::kChange: EXPECT_EQ(throttle.Change(), e.shown) << where; break;
      case Op::kDue: EXPECT_EQ(throttle.Due(), e.shown) << where; break;
      case Op::kShownNow: throttle.ShownNow(); break;
    }
    const auto wait = throttle.Wait();
    if (e.wait_ms < 0) {
      EXPECT_FALSE(wait) << where;
      EXPECT_FALSE(throttle.holding()) << where;
    } else {
      ASSERT_TRUE(wait) << where;
      EXPECT_EQ(*wait, std::chrono::milliseconds(e.wait_ms)) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FrameThrottleTest,
    testing::Values(
        // The first change, and one after a quiet moment, show at once.
        Scenario{"LoneStepsShowAtOnce",
                 {{1000, Op::kChange, true}, {1016, Op::kChange, true}, {5000, Op::kChange, true}}},
        // Auto-advance at 1 ms: the first shows, the rest wait for the
        // frame's end, where the newest of them is shown.
        Scenario{"BurstShowsOncePerFrame",
                 {{100, Op::kChange, true},
                  {101, Op::kChange, false, 15},
                  {102, Op::kChange, false, 14},
                  {110, Op::kDue, false, 6},  // a timer that fired early
                  {116, Op::kDue, true},
                  {116, Op::kDue, false},  // shown already: nothing waits
                  {117, Op::kChange, false, 15},
                  {133, Op::kDue, true}}},
        // The burst stops: its last change is still shown, once.
        Scenario{"BurstEndsOnItsLastChange",
                 {{0, Op::kChange, true},
                  {1, Op::kChange, false, 15},
                  {2, Op::kChange, false, 14},
                  {40, Op::kDue, true},
                  {80, Op::kDue, false}}},
        // A timer late by more than a frame: the next change shows at once.
        Scenario{"LateTimerLetsTheNextChangeThrough",
                 {{0, Op::kChange, true}, {5, Op::kChange, false, 11}, {30, Op::kChange, true}}},
        // Shown out of turn (a key press): what was held is shown with it, and
        // the frame starts again from there.
        Scenario{"ShownNowTakesWhatWasHeld",
                 {{0, Op::kChange, true},
                  {5, Op::kChange, false, 11},
                  {8, Op::kShownNow, false},
                  {9, Op::kDue, false},
                  {10, Op::kChange, false, 14},
                  {24, Op::kDue, true}}}),
    [](const testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace towari
