// frame_throttle.cpp: when a held-back change of the display may be shown.
#include "towari/frame_throttle.h"

#include <algorithm>

namespace towari {

bool FrameThrottle::Change() {
  const Clock::time_point now = now_();
  if (!FrameOver(now)) {
    held_ = true;
    return false;
  }
  shown_ = now;
  held_ = false;
  return true;
}

bool FrameThrottle::Due() {
  if (!held_) return false;
  const Clock::time_point now = now_();
  if (!FrameOver(now)) return false;  // a timer that fired early
  shown_ = now;
  held_ = false;
  return true;
}

void FrameThrottle::ShownNow() {
  shown_ = now_();
  held_ = false;
}

std::optional<FrameThrottle::Clock::duration> FrameThrottle::Wait() const {
  if (!held_) return std::nullopt;
  return std::max(Clock::duration::zero(), *shown_ + frame_ - now_());
}

}  // namespace towari
