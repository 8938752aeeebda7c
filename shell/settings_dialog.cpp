// settings_dialog.cpp: the settings box's controls, each applied as it changes.
#include "settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace towari::shell {
namespace {

std::size_t Index(KeyAction a) { return static_cast<std::size_t>(a); }

QKeySequence ToSequence(const KeyChord& chord) {
  return QKeySequence::fromString(QString::fromStdString(ToText(chord)), QKeySequence::PortableText);
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, const Settings& settings, Changed changed)
    : QDialog(parent), settings_(settings), changed_(std::move(changed)) {
  setObjectName("SettingsDialog");
  setWindowTitle(QStringLiteral("読み方とキーの設定 - トワリ"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);

  auto* reading = new QGroupBox(QStringLiteral("読み方"), this);
  resume_ = new QCheckBox(QStringLiteral("続きから読む"), reading);
  resume_->setObjectName("Resume");
  resume_->setToolTip(QStringLiteral(
      "前に読んだファイルは、読んでいた行から開きます。起動したときは前のファイルを開き、"
      "自動スクロールの秒数・常に手前に表示・ウィンドウの位置も前のとおりにします。"));
  auto* width_label = new QLabel(QStringLiteral("一行の幅(&W):"), reading);
  width_ = new QSpinBox(reading);
  width_->setObjectName("LineWidth");
  width_->setRange(kMinLineColumns, kMaxLineColumns);
  width_->setSuffix(QStringLiteral(" 桁"));
  width_->setKeyboardTracking(false);  // one break of the text per value, not per digit
  width_label->setBuddy(width_);
  auto* width_note = new QLabel(QStringLiteral("（既定 %1 桁）").arg(kWrapColumns), reading);
  width_->setToolTip(QStringLiteral("タイトルバーに入りきる幅にすると、行の終わりまで読めます"));
  auto* reading_grid = new QGridLayout(reading);
  reading_grid->addWidget(resume_, 0, 0, 1, 3);
  reading_grid->addWidget(width_label, 1, 0);
  reading_grid->addWidget(width_, 1, 1);
  reading_grid->addWidget(width_note, 1, 2);

  auto* keys = new QGroupBox(QStringLiteral("グローバルキー（ほかのウィンドウでも効くキー）"), this);
  keys_on_ = new QCheckBox(QStringLiteral("グローバルキーを使う"), keys);
  keys_on_->setObjectName("GlobalKeys");
  auto* keys_grid = new QGridLayout(keys);
  keys_grid->addWidget(keys_on_, 0, 0, 1, 3);
  const char* names[] = {"KeyNextLine", "KeyPreviousLine", "KeyHideShow", "KeyPauseResume"};
  for (KeyAction a : kKeyActions) {
    const auto i = Index(a);
    auto* label = new QLabel(QString::fromUtf8(ActionName(a)) + QStringLiteral(":"), keys);
    edits_[i] = new QKeySequenceEdit(keys);
    edits_[i]->setObjectName(names[i]);
    edits_[i]->setClearButtonEnabled(true);
    edits_[i]->setMinimumWidth(150);
    statuses_[i] = new QLabel(keys);
    statuses_[i]->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("Status"));
    statuses_[i]->setMinimumWidth(150);
    keys_grid->addWidget(label, static_cast<int>(i) + 1, 0);
    keys_grid->addWidget(edits_[i], static_cast<int>(i) + 1, 1);
    keys_grid->addWidget(statuses_[i], static_cast<int>(i) + 1, 2);
    connect(edits_[i], &QKeySequenceEdit::keySequenceChanged, this, [this, a] { KeyEdited(a); });
  }
  defaults_ = new QPushButton(QStringLiteral("既定のキーに戻す(&D)"), keys);
  defaults_->setObjectName("DefaultKeys");
  keys_note_ = new QLabel(keys);
  keys_note_->setObjectName("KeysNote");
  keys_note_->setWordWrap(true);
  keys_note_->hide();
  keys_grid->addWidget(defaults_, 5, 0, 1, 2, Qt::AlignLeft);
  keys_grid->addWidget(keys_note_, 6, 0, 1, 3);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(reading);
  layout->addWidget(keys);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Fill();
  connect(resume_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.resume = on;
    Emit();
  });
  connect(width_, &QSpinBox::valueChanged, this, [this](int columns) {
    settings_.line_columns = columns;
    Emit();
  });
  connect(keys_on_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.global_keys = on;
    for (auto* e : edits_) e->setEnabled(on);
    Emit();
  });
  connect(defaults_, &QPushButton::clicked, this, [this] {
    for (KeyAction a : kKeyActions) settings_.key(a) = DefaultChord(a);
    Fill();
    Emit();
  });
}

void SettingsDialog::Fill() {
  filling_ = true;
  resume_->setChecked(settings_.resume);
  width_->setValue(settings_.line_columns);
  keys_on_->setChecked(settings_.global_keys);
  for (KeyAction a : kKeyActions) {
    edits_[Index(a)]->setKeySequence(ToSequence(settings_.key(a)));
    edits_[Index(a)]->setEnabled(settings_.global_keys);
  }
  filling_ = false;
}

void SettingsDialog::Emit() {
  if (!filling_ && changed_) changed_(settings_);
}

void SettingsDialog::Open() {
  show();
  raise();
  activateWindow();
}

void SettingsDialog::KeyEdited(KeyAction a) {
  if (filling_) return;
  QKeySequenceEdit* edit = edits_[Index(a)];
  const QKeySequence seq = edit->keySequence();
  KeyChord chord;
  if (!seq.isEmpty()) {
    // One chord a key: what comes after the first is not kept.
    const QKeySequence first(seq[0]);
    if (seq.count() > 1) {
      filling_ = true;
      edit->setKeySequence(first);
      filling_ = false;
    }
    const auto parsed = ChordFromText(first.toString(QKeySequence::PortableText).toStdString());
    if (!parsed || !UsableAsGlobal(*parsed)) {
      statuses_[Index(a)]->setText(
          parsed ? QStringLiteral("Ctrl か Alt と組み合わせてください")
                 : QStringLiteral("このキーは使えません"));
      return;
    }
    chord = *parsed;
  }
  settings_.key(a) = chord;
  Emit();
}

QString SettingsDialog::StatusText(const KeyOutcome& o) {
  switch (o.status) {
    case KeyStatus::kHeld:
      return o.shown_as.empty() ? QStringLiteral("使えます")
                                : QStringLiteral("使えます（%1）").arg(QString::fromStdString(o.shown_as));
    case KeyStatus::kHeldElsewhere: return QStringLiteral("ほかのプログラムが使っています");
    case KeyStatus::kNoSuchKey: return QStringLiteral("このキーボードにないキーです");
    case KeyStatus::kSameAsAnother: return QStringLiteral("ほかの操作と同じキーです");
    case KeyStatus::kNotAvailable: return QStringLiteral("使えません");
    case KeyStatus::kPending: return QStringLiteral("デスクトップの返事を待っています");
    case KeyStatus::kRefused: return QStringLiteral("デスクトップが受け付けませんでした");
  }
  return {};
}

void SettingsDialog::ShowKeyOutcomes(const std::vector<KeyOutcome>& outcomes) {
  for (QLabel* s : statuses_) s->clear();
  for (const KeyOutcome& o : outcomes) {
    QLabel* s = statuses_[Index(o.action)];
    s->setText(StatusText(o));
    s->setStyleSheet(o.status == KeyStatus::kHeld ? QString() : QStringLiteral("color: #b00000"));
  }
}

void SettingsDialog::ShowKeysUnavailable(const QString& why) {
  keys_note_->setText(why);
  keys_note_->setVisible(!why.isEmpty());
  keys_on_->setEnabled(why.isEmpty());
  for (auto* e : edits_) e->setEnabled(why.isEmpty() && settings_.global_keys);
  defaults_->setEnabled(why.isEmpty());
}

QString SettingsDialog::KeyStatusText(KeyAction action) const { return statuses_[Index(action)]->text(); }

}  // namespace towari::shell
