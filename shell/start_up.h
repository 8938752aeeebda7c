// start_up.h: what the program's start asks of the operating system, the
// same call on every platform.
#pragma once

#include <QString>

class QWidget;

namespace towari::shell {

// The display the command line names (-display), for the window services
// and the guardian as for Qt; nothing on Windows, which has one desktop.
void UseDisplay(const QString& display);

// SIGTERM and its kin close `window`, which ends the program through its
// normal unload, run from the event loop rather than inside the handler.
// Windows sends no such signals: nothing there.
void EndOnSignals(QWidget* window);

}  // namespace towari::shell
