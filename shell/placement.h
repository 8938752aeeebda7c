// placement.h: where the program's windows go on the screen.
#pragma once

#include <QPoint>
#include <QSize>

#include <array>
#include <optional>

class QWidget;

namespace towari::shell {

// The sides of the main window a box of ours may stand at.
enum class Side { kBelow, kRight, kLeft, kAbove };

// How a box goes beside the main window: the sides in the order tried, and
// for a box that can be made smaller, the least size of its client area it
// may be given to fit at one of them (empty: it keeps the size it asks for).
struct Beside {
  std::array<Side, 4> order{Side::kBelow, Side::kRight, Side::kLeft, Side::kAbove};
  QSize smallest;
};

// Puts a box of ours beside the main window, not over its controls: at the
// first side where the screen has room for it, else at the first where it
// fits made smaller; only when no side has room, on the screen that holds
// the main window where it covers least of it. Called before the box is
// mapped, the window manager puts its frame there.
void PlaceBeside(QWidget* box, const QWidget* main, const Beside& how = {});

// Where `window`'s client area goes for a corner kept from an earlier run:
// onto the screen that holds the corner, frame included; nullopt for a
// corner on no screen at all.
std::optional<QPoint> PlaceOnScreen(const QWidget* window, QPoint corner);

}  // namespace towari::shell
