// settings_keeper.h: the settings in use and the reading progress, and
// keeping them in the settings file: at once for a change the user makes,
// a little later for the steps of a reading, and at the end. A save that
// fails is said once, beside the main window, until one works again.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "settings_file.h"
#include "towari/resume.h"

class QTimer;
class QWidget;

namespace towari::shell {

// What the main window shows that the next run puts back while
// 「続きから読む」 is on.
struct WindowState {
  QString interval;  // the interval box's text, kept when it reads as one
  bool on_top = false;
  std::optional<QPoint> place;  // the client area's corner, while the window is shown
};

class SettingsKeeper final : public QObject {
 public:
  // Runs a call once the main window is mapped, for a box placed beside it.
  using WhenExposed = std::function<void(std::function<void()>)>;
  // `file` nullptr: the settings as they come, and a book of progress kept
  // nowhere.
  SettingsKeeper(QWidget* main, SettingsFile* file, WhenExposed when_exposed);
  ~SettingsKeeper() override;

  const Settings& settings() const { return settings_; }
  const ProgressBook& progress() const;
  // The reader's observer: it keeps the book while 「続きから読む」 is on.
  Resume& resume() { return *resume_; }

  // Takes what the settings box edits from `next` (its copy of the
  // window's state may be old) and returns the settings as they were.
  // Kept at the next SaveNow.
  Settings TakeEdited(const Settings& next);
  // Kept soon, while 「続きから読む」 is on and something changed.
  void RememberWindowState(const WindowState& state);

  void SaveSoon();
  void SaveNow();
  // The last save: a failure now goes unsaid, the window is going.
  void SaveAtEnd();

 private:
  void ReportSaveFailure(const QString& why);  // once, until a save works again

  QWidget* main_;
  SettingsFile* file_;
  WhenExposed when_exposed_;
  Settings settings_;
  std::unique_ptr<ProgressBook> own_progress_;  // when no settings file is given
  std::unique_ptr<Resume> resume_;
  QTimer* save_timer_ = nullptr;
  bool settings_dirty_ = false, progress_dirty_ = false;
  bool save_failure_said_ = false;
  bool ended_ = false;
};

}  // namespace towari::shell
