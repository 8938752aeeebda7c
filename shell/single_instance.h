// single_instance.h: one program per display and user. A second start hands
// its file (if any) to the running program, which raises its window, and
// ends without touching any window.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace towari::shell {

class SingleInstance final : public QObject {
 public:
  // What the running program is asked to do: open `file` (empty: none), at
  // `line` when given, and show its window.
  using Handler = std::function<void(const QString& file, std::optional<int> line)>;

  // The running program's instance when this process is the first on its
  // display; nullptr when it has handed `file` to the one running (then the
  // process should end). `key` names the display and user; tests pass their
  // own.
  static std::unique_ptr<SingleInstance> Claim(const QString& key, const QString& file,
                                               std::optional<int> line, bool* handed_over);
  // The key for this user on $DISPLAY.
  static QString DefaultKey();

  void SetHandler(Handler handler) { handler_ = std::move(handler); }

 private:
  SingleInstance(std::unique_ptr<QLockFile> lock, const QString& server_name);
  void Accept();

  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  Handler handler_;
};

}  // namespace towari::shell
