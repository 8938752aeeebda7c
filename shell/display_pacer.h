// display_pacer.h: how often the program's own display (the caption, the
// position box) follows the reader's steps. Under auto-advance a step is
// shown at most once a frame, when the step is over, and the last one held
// at the frame's end; a step the user makes is shown at once. While steps
// come at least every two seconds the window services' news of other
// windows waits for the next step.
#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>

#include "towari/frame_throttle.h"
#include "towari/window_services.h"

class QSocketNotifier;
class QTimer;

namespace towari::shell {

class DisplayPacer final : public QObject {
 public:
  using Show = std::function<void(const std::string&)>;
  // `position` and `caption` put a text on the screen; a step's position
  // goes first. `wm` gives news of other windows while the program is idle.
  DisplayPacer(QObject* parent, WindowServices& wm, Show position, Show caption,
               FrameThrottle throttle = FrameThrottle());

  // What the reader shows: at once, or held to the frame's end inside a tick.
  void Caption(const std::string& caption);
  void Position(const std::string& text);
  bool Held() const { return caption_ || position_; }
  // What is held, at once (an edit starts from what the reader is at).
  void ShowNow();

  // One tick of auto-advance at `interval_ms`, its steps made by `step`.
  void Tick(int interval_ms, const std::function<void()>& step);
  // The auto-advance timer was armed at `interval_ms`; 0 or less: stopped,
  // and its last step is shown now.
  void Armed(int interval_ms);
  // At the end: nothing more is shown.
  void Stop();

 private:
  void ShowOrHold();
  void Apply();
  void FrameEnded();
  void WatchNotices(bool on);
  void TakeNewsLeft();

  WindowServices& wm_;
  Show show_position_, show_caption_;
  FrameThrottle throttle_;
  QTimer* timer_ = nullptr;
  QSocketNotifier* notices_ = nullptr;  // news of other windows while idle
  bool in_tick_ = false;
  std::optional<bool> tick_shown_;  // whether this tick's step is shown at once
  std::optional<std::string> caption_, position_;
};

}  // namespace towari::shell
