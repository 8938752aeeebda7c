// key_report.cpp: taking the global keys, and saying which could not be had.
#include "key_report.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <cstdio>

#include "language.h"
#include "placement.h"
#include "settings_dialog.h"

namespace towari::shell {

KeyReport::KeyReport(QWidget* main, GlobalKeys& keys, const Settings& settings, Pressed pressed,
                     std::function<void()> open_settings, WhenExposed when_exposed)
    : QObject(main),
      main_(main),
      keys_(keys),
      settings_(settings),
      open_settings_(std::move(open_settings)),
      when_exposed_(std::move(when_exposed)) {
  setObjectName("KeyReport");
  keys_.SetHandlers(std::move(pressed),
                    [this](const std::vector<KeyOutcome>& o) { KeyOutcomes(o); });
  if (const int fd = keys_.NoticeDescriptor(); fd >= 0) {
    auto* notices = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notices, &QSocketNotifier::activated, this, [this, notices, fd] {
      keys_.ReadNotices();
      if (keys_.NoticeDescriptor() != fd) notices->setEnabled(false);
    });
  }
}

void KeyReport::ApplyKeys() {
  std::string why;
  if (!keys_.Available(&why)) {
    if (settings_dialog_) settings_dialog_->ShowKeysUnavailable(TranslateCoreText(why.c_str()));
    return;
  }
  key_clashes_.clear();
  if (!settings_.global_keys) {
    keys_.ReleaseAll();
    KeyOutcomes({});
    return;
  }
  const auto unique = UniqueBindings(settings_.Bindings(), &key_clashes_);
  if (unique.empty()) {
    keys_.ReleaseAll();
    KeyOutcomes({});
  } else {
    keys_.Take(unique);  // its outcomes come through KeyOutcomes
    // A key field has the keyboard: the box has heard whether each key can
    // be had, and the chords go to the field until it lets go.
    if (keys_editing_) keys_.ReleaseAll();
  }
}

void KeyReport::EditingKeys(bool editing) {
  keys_editing_ = editing;
  if (!editing) return ApplyKeys();
  keys_.ReleaseAll();
}

void KeyReport::ReleaseAll() { keys_.ReleaseAll(); }

void KeyReport::ShowIn(SettingsDialog* dialog) {
  settings_dialog_ = dialog;
  dialog->ShowKeyOutcomes(key_outcomes_);
  std::string why;
  if (!keys_.Available(&why)) dialog->ShowKeysUnavailable(TranslateCoreText(why.c_str()));
}

// With TOWARI_TRACE_KEYS set, each report of the keys is printed as "keys
// held=N failed=N none=N pending=N", so that a test outside can tell a
// verdict that came from one still awaited.
static void TraceKeys(const std::vector<KeyOutcome>& all) {
  static const bool on = qEnvironmentVariableIsSet("TOWARI_TRACE_KEYS");
  if (!on) return;
  int held = 0, failed = 0, none = 0, pending = 0;
  for (const KeyOutcome& o : all) {
    if (o.status == KeyStatus::kHeld)
      ++held;
    else if (o.status == KeyStatus::kNotAvailable)
      ++none;
    else if (o.status == KeyStatus::kPending)
      ++pending;
    else
      ++failed;
  }
  std::printf("keys held=%d failed=%d none=%d pending=%d\n", held, failed, none, pending);
  std::fflush(stdout);
}

void KeyReport::KeyOutcomes(const std::vector<KeyOutcome>& outcomes) {
  std::vector<KeyOutcome> all = outcomes;
  all.insert(all.end(), key_clashes_.begin(), key_clashes_.end());
  // A session with no global keys at all says so in the settings box, not
  // at every start.
  auto failed = [](const KeyOutcome& o) {
    return o.status != KeyStatus::kHeld && o.status != KeyStatus::kPending &&
           o.status != KeyStatus::kNotAvailable;
  };
  std::vector<KeyOutcome> failures;
  bool news = false;
  for (const KeyOutcome& o : all) {
    if (!failed(o)) continue;
    failures.push_back(o);
    const bool before =
        std::any_of(key_outcomes_.begin(), key_outcomes_.end(), [&](const KeyOutcome& p) {
          return p.action == o.action && p.chord == o.chord && p.status == o.status;
        });
    news = news || !before;
  }
  key_outcomes_ = all;
  TraceKeys(all);
  if (settings_dialog_) settings_dialog_->ShowKeyOutcomes(all);
  // The settings box says it beside the key; otherwise a box says it once.
  if (news && !(settings_dialog_ && settings_dialog_->isVisible())) {
    when_exposed_([this, failures] { ReportKeyProblems(failures); });
  }
}

void KeyReport::ReportKeyProblems(const std::vector<KeyOutcome>& failed) {
  QStringList chords, lines;
  for (const KeyOutcome& o : failed) {
    const QString chord = QString::fromStdString(ToText(o.chord));
    chords << chord;
    lines << QCoreApplication::translate("Form1", "「%1」のキー %2: %3")
                 .arg(TranslateCoreText(ActionName(o.action)), chord,
                      SettingsDialog::StatusText(o));
  }
  if (!key_box_) {
    key_box_ =
        new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton, main_);
    key_box_->setObjectName("KeyProblemBox");
    key_box_->setWindowModality(Qt::NonModal);
    QPushButton* open = key_box_->addButton(QCoreApplication::translate("Form1", "設定を開く"),
                                            QMessageBox::ActionRole);
    key_box_->addButton(QCoreApplication::translate("Form1", "閉じる"), QMessageBox::RejectRole);
    connect(open, &QPushButton::clicked, this, [this] { open_settings_(); });
  }
  key_box_->setWindowTitle(QCoreApplication::translate("Form1", "トワリ: キー %1 は使えません")
                               .arg(chords.join(QCoreApplication::translate("Form1", "、"))));
  key_box_->setText(lines.join(QLatin1Char('\n')));
  key_box_->setInformativeText(QCoreApplication::translate(
      "Form1",
      "右クリックメニューの「読み方とキーの設定...」で別のキーを選ぶか、"
      "そのキーを使っているプログラムの設定を変えてください。"));
  // Placed before it is mapped: the window manager then puts its frame there.
  if (!key_box_->isVisible()) PlaceBeside(key_box_, main_);
  key_box_->show();
}

}  // namespace towari::shell
