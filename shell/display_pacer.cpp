// display_pacer.cpp: the program's own display, at most once a frame.
#include "display_pacer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

#ifndef _WIN32
#include <poll.h>
#endif

namespace towari::shell {
namespace {

// Under auto-advance at least this often, the news of other windows waits
// for the next step, which reads the connection first: what piles up in
// between is that many milliseconds of other programs' changes.
constexpr int kNewsWaitMs = 2000;

}  // namespace

DisplayPacer::DisplayPacer(QObject* parent, WindowServices& wm, Show position, Show caption,
                           FrameThrottle throttle)
    : QObject(parent),
      wm_(wm),
      show_position_(std::move(position)),
      show_caption_(std::move(caption)),
      throttle_(std::move(throttle)) {
  setObjectName("DisplayPacer");
  timer_ = new QTimer(this);
  timer_->setObjectName("DisplayTimer");
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &DisplayPacer::FrameEnded);
  // The window services hear about other programs' windows while we sit idle.
  if (const int fd = wm_.NoticeDescriptor(); fd >= 0) {
    notices_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notices_, &QSocketNotifier::activated, this, [this] {
      wm_.ReadNotices();
      WatchNotices(true);
    });
  }
}

void DisplayPacer::Caption(const std::string& caption) {
  caption_ = caption;
  ShowOrHold();
}

void DisplayPacer::Position(const std::string& text) {
  position_ = text;
  ShowOrHold();
}

void DisplayPacer::Tick(int interval_ms, const std::function<void()>& step) {
  in_tick_ = true;
  tick_shown_.reset();
  step();
  in_tick_ = false;
  const bool stepped = tick_shown_.has_value();
  // Shown once, at the step's end: a change held from an earlier tick is
  // not written just before the one that replaces it.
  if (tick_shown_.value_or(false)) Apply();
  // Steps each take in the news since the last one: the news need not wake
  // us between them as well.
  const bool watch = !stepped || interval_ms > kNewsWaitMs;
  WatchNotices(watch);
  if (!watch) TakeNewsLeft();
  // Ticks faster than frames: the newest is shown at the frame's end.
  if (Held() && !timer_->isActive()) FrameEnded();
}

void DisplayPacer::Armed(int interval_ms) {
  if (interval_ms <= 0 || interval_ms > kNewsWaitMs) WatchNotices(true);
  // Auto-advance stopped: its last step is shown now.
  if (interval_ms <= 0 && Held()) ShowNow();
}

void DisplayPacer::Stop() { timer_->stop(); }

void DisplayPacer::ShowOrHold() {
  if (!in_tick_) {
    ShowNow();
    return;
  }
  // One answer for the whole step: its position and caption go together,
  // when the step is over.
  if (!tick_shown_) tick_shown_ = throttle_.Change();
}

void DisplayPacer::WatchNotices(bool on) {
  if (!notices_) return;
  // A broken connection would stay readable for ever.
  if (wm_.NoticeDescriptor() != static_cast<int>(notices_->socket())) on = false;
  if (notices_->isEnabled() != on) notices_->setEnabled(on);
}

// A step without a target reads nothing of the connection: what came since
// is taken in here, so that it never piles up for a whole reading.
void DisplayPacer::TakeNewsLeft() {
#ifndef _WIN32
  if (!notices_) return;
  pollfd p{static_cast<int>(notices_->socket()), POLLIN, 0};
  if (poll(&p, 1, 0) == 1 && wm_.NoticeDescriptor() == p.fd) wm_.ReadNotices();
#endif
}

void DisplayPacer::FrameEnded() {
  if (throttle_.Due()) {
    Apply();
  } else if (const auto wait = throttle_.Wait()) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wait);
    timer_->start(static_cast<int>(ms.count()));
  }
}

void DisplayPacer::ShowNow() {
  throttle_.ShownNow();
  timer_->stop();
  Apply();
}

void DisplayPacer::Apply() {
  if (position_) {
    const std::string text = std::move(*position_);
    position_.reset();
    show_position_(text);
  }
  if (caption_) {
    const std::string caption = std::move(*caption_);
    caption_.reset();
    show_caption_(caption);
  }
}

}  // namespace towari::shell
