// settings_keeper.cpp: the settings and the progress, and when they are saved.
#include "settings_keeper.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "placement.h"
#include "towari/reader.h"

namespace towari::shell {

// Holds the settings in use and the reading progress, and writes to the settings file what has
// changed. Edits, window state and reading steps each mark one of two dirty flags; the last two
// also start one timer that ends in SaveNow, while TakeEdited leaves the save to its caller.
// SaveNow clears the flags only when no write failed, and otherwise hands the reason on to be
// shown. Without a file, a private book stands in and nothing is written.
SettingsKeeper::SettingsKeeper(QWidget* main, SettingsFile* file, WhenExposed when_exposed)
    : QObject(main), main_(main), file_(file), when_exposed_(std::move(when_exposed)) {
  setObjectName("SettingsKeeper");
  settings_ = file_ ? file_->settings() : Settings{};
  if (!file_) own_progress_ = std::make_unique<ProgressBook>();
  resume_ = std::make_unique<Resume>(file_ ? file_->progress() : *own_progress_);
  resume_->SetEnabled(settings_.resume);
  resume_->SetChangeHandler([this] {
    progress_dirty_ = true;
    SaveSoon();
  });

  save_timer_ = new QTimer(this);
  save_timer_->setObjectName("SaveTimer");
  save_timer_->setSingleShot(true);
  connect(save_timer_, &QTimer::timeout, this, &SettingsKeeper::SaveNow);
}

SettingsKeeper::~SettingsKeeper() = default;

const ProgressBook& SettingsKeeper::progress() const {
  return file_ ? file_->progress() : *own_progress_;
}

// Copies field by field: interval, on_top and place stay as RememberWindowState last left them.
Settings SettingsKeeper::TakeEdited(const Settings& next) {
  const Settings before = settings_;
  settings_.resume = next.resume;
  settings_.line_columns = next.line_columns;
  settings_.plain_aozora = next.plain_aozora;
  settings_.global_keys = next.global_keys;
  settings_.keys = next.keys;
  settings_.language = next.language;
  if (settings_.resume != before.resume) resume_->SetEnabled(settings_.resume);
  settings_dirty_ = true;
  return before;
}

void SettingsKeeper::RememberWindowState(const WindowState& state) {
  if (!settings_.resume) return;
  Settings next = settings_;
  // Text that does not read as an interval, such as a half-typed one, leaves the last good one; a
  // missing place likewise keeps the old corner.
  if (IntervalFromText(state.interval.toStdString())) next.interval = state.interval;
  next.on_top = state.on_top;
  if (state.place) next.place = *state.place;
  if (next == settings_) return;
  settings_ = next;
  settings_dirty_ = true;
  SaveSoon();
}

// A running timer is not restarted: changes at 0 s, 1 s and 1.9 s are all written at 2 s, so
// steady steps cannot put the save off for good.
void SettingsKeeper::SaveSoon() {
  // Steps come every second or faster under auto-advance: the file is
  // written once they rest a little, and at the end.
  if (!save_timer_->isActive()) save_timer_->start(2000);
}

void SettingsKeeper::SaveNow() {
  save_timer_->stop();
  if (!file_) return;
  QString error;
  if (settings_dirty_ && !file_->Save(settings_)) error = file_->save_error();
  // Tried even when the settings failed; the settings' reason is the one kept.
  if (progress_dirty_ && !file_->SaveProgress() && error.isEmpty()) error = file_->save_error();
  if (error.isEmpty()) {
    settings_dirty_ = progress_dirty_ = false;
    save_failure_said_ = false;  // a later failure is news again
    return;
  }
  // What changed stays in use, and is tried again at the next save. The
  // user hears of it once, not at every step of auto-advance.
  if (save_failure_said_ || ended_) return;
  save_failure_said_ = true;
  ReportSaveFailure(error);
}

void SettingsKeeper::SaveAtEnd() {
  // Set before the save, since SaveNow reads it to stay silent.
  ended_ = true;
  SaveNow();
}

void SettingsKeeper::ReportSaveFailure(const QString& why) {
  if (!main_->windowHandle() || !main_->windowHandle()->isExposed()) {
    // Comes back through the same check, so the box is only made beside an exposed window.
    when_exposed_([this, why] { ReportSaveFailure(why); });
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning,
                              QCoreApplication::translate("Form1", "トワリ: 設定を保存できません"),
                              why, QMessageBox::Close, main_);
  box->setObjectName("SettingsSaveFailedBox");
  box->setInformativeText(QCoreApplication::translate(
      "Form1", "変えた設定はこのまま使えますが、次に起動したときには残っていません。"));
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->button(QMessageBox::Close)->setText(QCoreApplication::translate("Form1", "閉じる"));
  PlaceBeside(box, main_);
  box->show();
}

}  // namespace towari::shell
