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

// What a window takes on the screen, frame included. Just after it is shown
// the window manager has not said how wide its frame is: a title bar's
// height of the style and a border stand in for it.
QRect Outer(const QWidget* w) {
  const QWindow* window = w->windowHandle();
  if (window && !window->frameMargins().isNull()) return w->frameGeometry();
  const int title = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
  return QRect(w->pos(), w->size() + QSize(2, title + 2));
}

}  // namespace

// Puts a box of ours beside the main window, not over its controls: below
// it, else to its right, left or above, where the screen has room.
void PlaceBeside(QWidget* box, const QWidget* main) {
  box->adjustSize();
  const QRect frame = Outer(main);
  const QScreen* screen = main->screen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  const QSize size = Outer(box).size().expandedTo(box->sizeHint());
  const int gap = 6;
  const QPoint places[] = {
      {frame.left(), frame.bottom() + 1 + gap},
      {frame.right() + 1 + gap, frame.top()},
      {frame.left() - gap - size.width(), frame.top()},
      {frame.left(), frame.top() - gap - size.height()},
  };
  // Where it fits, the first place; else, kept on the screen, the place
  // that covers least of the main window.
  QPoint best = places[0];
  long long least = -1;
  for (QPoint p : places) {
    if (room.contains(QRect(p, size))) {
      best = p;
      break;
    }
    p.setX(std::clamp(p.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    p.setY(std::clamp(p.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
    const QRect covered = QRect(p, size).intersected(frame);
    const long long area = covered.isEmpty() ? 0 : 1LL * covered.width() * covered.height();
    if (least < 0 || area < least) {
      least = area;
      best = p;
    }
  }
  box->move(best);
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
