// single_instance.h: one program per display. A second start hands its file
// (if any) to the running program, which raises its window, and ends without
// touching any window.
//
// Where the window system can say who runs (X11: a selection the server
// holds for the running program), it alone decides, and carries the
// request. Elsewhere a lock file names the running program and a local socket
// beside it takes the requests, both in a folder of this user alone.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "towari/display_instance.h"

namespace towari::shell {

class SingleInstance final : public QObject {
 public:
  // What the running program is asked to do: open `file` (empty: none), at
  // `line` when given, and show its window.
  using Handler = std::function<void(const QString& file, std::optional<int> line)>;

  enum class Verdict {
    kRun,         // run: as the display's program, or alone
    kHandedOver,  // the running program has the file: end, status 0
    kRefused,     // another's program holds the display, or ours did not answer: end, status 1
  };
  struct Start {
    Verdict verdict = Verdict::kRun;
    QString message;  // one line for stderr; empty: nothing to say
  };

  // The running program's instance when this process is the first on its
  // display; nullptr when it runs alone or ends (see start->verdict).
  // `display`: the window system's word on who runs; without it, the lock
  // and socket in PrivateFolder() named by DefaultKey().
  static std::unique_ptr<SingleInstance> Claim(std::unique_ptr<DisplayInstance> display,
                                               const QString& file, std::optional<int> line,
                                               Start* start);
  // The lock and the socket as `folder`/`key`.lock and .socket.
  static std::unique_ptr<SingleInstance> ClaimLocal(const QString& folder, const QString& key,
                                                    const QString& file, std::optional<int> line,
                                                    Start* start);
  // The key for this user on $DISPLAY.
  static QString DefaultKey();
  // The folder for the lock and socket: $XDG_RUNTIME_DIR when it is this
  // user's alone (owned by us, mode 0700, not a symbolic link); empty, with
  // *why saying so in one line, when there is none.
  static QString PrivateFolder(QString* why);

  // The requests that come before this are kept waiting.
  void SetHandler(Handler handler);

 private:
  SingleInstance(std::unique_ptr<QLockFile> lock, const QString& server_name, Start* start);
  explicit SingleInstance(std::unique_ptr<DisplayInstance> display);
  void Take(const QByteArray& request);

  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QObject> server_;  // takes the later starts' requests at the socket
  std::unique_ptr<DisplayInstance> display_;
  std::unique_ptr<QSocketNotifier> display_notifier_;
  Handler handler_;
};

}  // namespace towari::shell
