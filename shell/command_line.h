// command_line.h: what the program is told when it starts. Read before any
// application object exists, so that --help and --version answer, and a
// missing display is reported, without a window system.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "towari/text_store.h"

namespace towari::shell {

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  QStringList files;  // to load at start, as if dropped on the path box
  QString display;    // from --display; empty when not given
  QString platform;   // from Qt's own -platform; empty when not given
  std::optional<int> line;  // from --line: the line to start FILE at
  QString text;       // Help and Version: for stdout; Error: one line for stderr
  QStringList notes;  // Run: lines for stderr, about what is left out
};

// arguments as in QCoreApplication::arguments(): the program first. Qt's own
// options (-platform, -style, -display...) are accepted and left to Qt.
CommandLine ParseCommandLine(const QStringList& arguments);

// The line saying that no X display could be opened, and what to do.
// display: the name that was tried; empty when none was set. wayland: in a
// Wayland session, where the X display is Xwayland's.
QString NoDisplayMessage(const QString& display, bool wayland = false);

// The line for stderr when the FILE named could not be read.
QString LoadFailureMessage(const QString& path, LoadError error);
// The line for stderr when --line found no file to go to.
QString LineUnusedMessage(int line);
// The line for stderr when the help or the version could not be written.
QString WriteFailureMessage(const QString& why);
// The name for standard input on the command line.
inline constexpr const char* kStandardInput = "-";

}  // namespace towari::shell
