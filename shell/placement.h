// placement.h: where the program's windows go on the screen.
#pragma once

#include <QPoint>

#include <optional>

class QWidget;

namespace towari::shell {

// Puts a box of ours beside the main window, not over its controls: below
// it, else to its right, left or above, where the screen has room. Called
// before the box is mapped, the window manager puts its frame there.
void PlaceBeside(QWidget* box, const QWidget* main);

// Where `window`'s client area goes for a corner kept from an earlier run:
// onto the screen that holds the corner, frame included; nullopt for a
// corner on no screen at all.
std::optional<QPoint> PlaceOnScreen(const QWidget* window, QPoint corner);

}  // namespace towari::shell
