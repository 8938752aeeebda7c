// file_watch.cpp: QFileSystemWatcher on the file shown and on its folder.
#include "file_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace towari::shell {

FileWatch::FileWatch(QObject* parent, std::function<void()> changed, std::function<void(bool)> gone)
    : QObject(parent), changed_(std::move(changed)), gone_(std::move(gone)) {
  watcher_ = new QFileSystemWatcher(this);
  rest_ = new QTimer(this);
  rest_->setSingleShot(true);
  rest_->setInterval(kRestMs);
  connect(rest_, &QTimer::timeout, this, &FileWatch::Look);
  connect(watcher_, &QFileSystemWatcher::fileChanged, rest_, qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::directoryChanged, rest_, qOverload<>(&QTimer::start));
}

FileWatch::Stamp FileWatch::StampOf(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return {};
  // The change time too: a file renamed over the old one may keep its size
  // and the time it was written.
  return {info.size(), info.lastModified(), info.metadataChangeTime()};
}

void FileWatch::Watch(const QString& path) {
  const QString wanted =
      path == QLatin1String("-") ? QString() : QFileInfo(path).absoluteFilePath();
  stamp_ = wanted.isEmpty() ? Stamp{} : StampOf(wanted);
  if (is_gone_ && gone_) gone_(false);
  is_gone_ = false;
  if (wanted == path_) {
    if (!path_.isEmpty() && !watcher_->files().contains(path_)) watcher_->addPath(path_);
    return;
  }
  if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
  if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
  path_ = wanted;
  if (path_.isEmpty()) return;
  watcher_->addPath(QFileInfo(path_).absolutePath());
  watcher_->addPath(path_);
}

void FileWatch::Look() {
  if (path_.isEmpty()) return;
  const Stamp now = StampOf(path_);
  if (now.size < 0) {
    if (!is_gone_) {
      is_gone_ = true;
      if (gone_) gone_(true);
    }
    return;
  }
  // Watched again: a file renamed over the old one, or one that came back.
  if (!watcher_->files().contains(path_)) watcher_->addPath(path_);
  if (is_gone_) {
    is_gone_ = false;
    if (gone_) gone_(false);
  }
  if (now == stamp_) return;  // another file of the folder changed
  stamp_ = now;
  if (changed_) changed_();
}

}  // namespace towari::shell
