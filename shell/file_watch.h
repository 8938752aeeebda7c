// file_watch.h: the file shown, watched for changes on disk.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace towari::shell {

// Watches the file and its folder, so that a save that writes a new file
// and renames it over the old one is seen as well as a write in place. A
// burst of changes (a save in several writes) is told once, when it rests.
class FileWatch final : public QObject {
 public:
  static constexpr int kRestMs = 150;

  // `changed`: the file's contents changed; `gone`: it is there no more
  // (true) or is back (false, followed by `changed`).
  FileWatch(QObject* parent, std::function<void()> changed, std::function<void(bool)> gone);

  // The file now shown (its contents as loaded); empty, or "-": none.
  void Watch(const QString& path);

 private:
  struct Stamp {
    qint64 size = -1;
    QDateTime modified;
    QDateTime metadata;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static Stamp StampOf(const QString& path);
  void Look();

  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* rest_ = nullptr;
  std::function<void()> changed_;
  std::function<void(bool)> gone_;
  QString path_;
  Stamp stamp_;
  bool is_gone_ = false;
};

}  // namespace towari::shell
