// frame_throttle.h: how often the program's own display follows the steps.
// The screen shows a frame every ~16 ms; steps may come every millisecond.
// The reader's position never waits: only its showing in our own window
// (the caption, the position box) is held back to once a frame, and the last
// change held back is always shown at the end of its frame.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace towari {

class FrameThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  static constexpr Clock::duration kFrame = std::chrono::milliseconds(16);

  explicit FrameThrottle(Clock::duration frame = kFrame, Now now = Clock::now)
      : frame_(frame), now_(std::move(now)) {}

  // The display has a change to show. True: show it now (nothing was shown
  // within the last frame), and it counts as shown. False: it is held back;
  // Wait() says when Due() will let it through.
  bool Change();
  // The wait is over: true when a change is held back and may be shown now
  // (it counts as shown); false when nothing waits or its time has not come.
  bool Due();
  // The display was brought up to date out of turn (a step the user made,
  // an input to the position box): nothing is held back any more.
  void ShownNow();
  // How long until a held-back change is due; nullopt when nothing waits.
  std::optional<Clock::duration> Wait() const;
  bool holding() const { return held_; }

 private:
  bool FrameOver(Clock::time_point now) const { return !shown_ || now - *shown_ >= frame_; }

  Clock::duration frame_;
  Now now_;
  std::optional<Clock::time_point> shown_;
  bool held_ = false;
};

}  // namespace towari
