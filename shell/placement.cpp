// placement.cpp: where the program's windows go on the screen.
#include "placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace towari::shell {
namespace {

// The frame a window has, or will have once mapped: just after it is shown
// the window manager has not said how wide its frame is, and a title bar's
// height of the style and a border stand in for it.
QMargins FrameOf(const QWidget* w) {
  const QWindow* window = w->windowHandle();
  if (window && !window->frameMargins().isNull()) return window->frameMargins();
  const int title = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
  return QMargins(1, title + 1, 1, 1);
}

// What a window takes on the screen, frame included.
QRect Outer(const QWidget* w) {
  const QWindow* window = w->windowHandle();
  if (window && !window->frameMargins().isNull()) return w->frameGeometry();
  return QRect(w->pos(), w->size().grownBy(FrameOf(w)));
}

constexpr int kGap = 6;

// The part of the screen `room` beyond the main window's frame on one side.
QRect Space(Side side, const QRect& frame, const QRect& room) {
  switch (side) {
    case Side::kBelow: return QRect(QPoint(room.left(), frame.bottom() + 1 + kGap), room.bottomRight());
    case Side::kRight: return QRect(QPoint(frame.right() + 1 + kGap, room.top()), room.bottomRight());
    case Side::kLeft: return QRect(room.topLeft(), QPoint(frame.left() - 1 - kGap, room.bottom()));
    case Side::kAbove: return QRect(room.topLeft(), QPoint(room.right(), frame.top() - 1 - kGap));
  }
  return {};
}

// Where a box of that outer size stands on that side: against the main
// window, lined up with its left or top edge, moved along it as far as the
// space needs.
QPoint At(Side side, QSize size, const QRect& frame, const QRect& space) {
  QPoint p;
  switch (side) {
    case Side::kBelow: p = {frame.left(), space.top()}; break;
    case Side::kRight: p = {space.left(), frame.top()}; break;
    case Side::kLeft: p = {space.right() + 1 - size.width(), frame.top()}; break;
    case Side::kAbove: p = {frame.left(), space.bottom() + 1 - size.height()}; break;
  }
  p.setX(std::clamp(p.x(), space.left(), std::max(space.left(), space.right() + 1 - size.width())));
  p.setY(std::clamp(p.y(), space.top(), std::max(space.top(), space.bottom() + 1 - size.height())));
  return p;
}

bool Holds(QSize space, QSize size) { return size.width() <= space.width() && size.height() <= space.height(); }

}  // namespace

void PlaceBeside(QWidget* box, const QWidget* main, const Beside& how) {
  const bool may_shrink = !how.smallest.isEmpty();
  if (!may_shrink) box->adjustSize();
  const QRect frame = Outer(main);
  const QScreen* screen = main->screen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  const QMargins margins = FrameOf(box);
  const QSize size = may_shrink ? box->size().grownBy(margins)
                                : Outer(box).size().expandedTo(box->sizeHint());
  const QSize least = how.smallest.expandedTo(box->minimumSizeHint()).grownBy(margins);
  auto put = [&](QPoint p, QSize outer) {
    if (outer != size) box->resize(outer.shrunkBy(margins));
    box->move(p);
  };
  for (Side side : how.order) {
    const QRect space = Space(side, frame, room);
    if (Holds(space.size(), size)) return put(At(side, size, frame, space), size);
  }
  if (may_shrink) {
    for (Side side : how.order) {
      const QRect space = Space(side, frame, room);
      if (!Holds(space.size(), least)) continue;
      const QSize fitted = size.boundedTo(space.size());
      return put(At(side, fitted, frame, space), fitted);
    }
  }
  // No side has room: on the screen, the place that covers least of the
  // main window, the box made as small as it may be there.
  QPoint best;
  QSize best_size = size;
  long long least_covered = -1;
  for (Side side : how.order) {
    const QSize s = may_shrink
                        ? size.boundedTo(Space(side, frame, room).size()).expandedTo(least).boundedTo(room.size())
                        : size;
    QPoint p;
    switch (side) {
      case Side::kBelow: p = {frame.left(), frame.bottom() + 1 + kGap}; break;
      case Side::kRight: p = {frame.right() + 1 + kGap, frame.top()}; break;
      case Side::kLeft: p = {frame.left() - kGap - s.width(), frame.top()}; break;
      case Side::kAbove: p = {frame.left(), frame.top() - kGap - s.height()}; break;
    }
    p.setX(std::clamp(p.x(), room.left(), std::max(room.left(), room.right() + 1 - s.width())));
    p.setY(std::clamp(p.y(), room.top(), std::max(room.top(), room.bottom() + 1 - s.height())));
    const QRect covered = QRect(p, s).intersected(frame);
    const long long area = covered.isEmpty() ? 0 : 1LL * covered.width() * covered.height();
    if (least_covered < 0 || area < least_covered) {
      least_covered = area;
      best = p;
      best_size = s;
    }
  }
  put(best, best_size);
}

// The screens or their scale may have changed since the place was kept: the
// whole window, frame included, is moved onto the screen that holds its
// corner. A corner on no screen at all leaves the window in the centre.
std::optional<QPoint> PlaceOnScreen(const QWidget* window, QPoint corner) {
  const QScreen* screen = QGuiApplication::screenAt(corner + QPoint(20, 20));
  if (!screen) screen = QGuiApplication::screenAt(corner);
  if (!screen) return std::nullopt;
  const QRect room = screen->availableGeometry();
  // Not mapped yet, so the window manager has not said how wide its frame
  // is: the style's title bar and a border stand in for it.
  const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
  const QMargins frame(1, title + 1, 1, 1);
  const QSize outer = window->size().grownBy(frame);
  const int x = std::clamp(corner.x() - frame.left(), room.left(),
                           std::max(room.left(), room.right() + 1 - outer.width()));
  const int y = std::clamp(corner.y() - frame.top(), room.top(),
                           std::max(room.top(), room.bottom() + 1 - outer.height()));
  return QPoint(x + frame.left(), y + frame.top());
}

}  // namespace towari::shell
