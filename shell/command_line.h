// command_line.h: what the program is told when it starts. Read before any
// application object exists, so that --help and --version answer, and a
// missing display is reported, without a window system.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace towari::shell {

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  QStringList files;  // to load at start, as if dropped on the path box
  QString display;    // from --display; empty when not given
  QString platform;   // from Qt's own -platform; empty when not given
  std::optional<int> line;  // from --line: the line to start FILE at
  QString text;       // Help and Version: for stdout; Error: one line for stderr
};

// arguments as in QCoreApplication::arguments(): the program first. Qt's own
// options (-platform, -style, -display...) are accepted and left to Qt.
CommandLine ParseCommandLine(const QStringList& arguments);

// The line saying that no X display could be opened, and how to name one.
// display: the name that was tried; empty when none was set.
QString NoDisplayMessage(const QString& display);

}  // namespace towari::shell
