// settings_dialog.cpp: the settings box's controls, each applied as it changes.
#include "settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "language.h"

namespace towari::shell {
namespace {

// A modeless box that edits its own copy of the settings. Each control's handler writes its field
// of that copy and calls Emit, which hands the whole copy to the owner's callback; while Fill
// loads the controls, filling_ keeps Emit quiet. Key fields go a longer way: a chord is checked as
// it is typed, stored only if usable, and the field is set back to the stored key when typing
// ends. The owner answers through ShowKeyOutcomes and ShowKeysUnavailable, and a second callback
// tells it when a key field has the keyboard.
std::size_t Index(KeyAction a) { return static_cast<std::size_t>(a); }

// Goes through the chord's portable text, the same form KeyEdited parses back, so a stored key and
// a typed one can be compared.
QKeySequence ToSequence(const KeyChord& chord) {
  return QKeySequence::fromString(QString::fromStdString(ToText(chord)), QKeySequence::PortableText);
}

}  // namespace

// A key field that says when it takes and loses the keyboard, and whether
// keys are being pressed into it: the editor empties itself at the first
// press of a new chord, before it knows the chord, and ends with nothing
// when only Ctrl was pressed; neither is the user's choice of no key.
class KeyField final : public QKeySequenceEdit {
 public:
  KeyField(SettingsDialog* dialog, QWidget* parent) : QKeySequenceEdit(parent), dialog_(dialog) {}
  bool recording() const { return recording_; }
  void Finished() { recording_ = false; }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Set before the base class sees the key: it may empty the field and signal the change within
    // this call, and KeyEdited then asks recording().
    recording_ = true;
    QKeySequenceEdit::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QKeySequenceEdit::focusInEvent(e);
    dialog_->KeyFocusChanged();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QKeySequenceEdit::focusOutEvent(e);  // ends a chord being typed
    // Only after the base class has ended the chord, so that an empty field reported from there is
    // still not taken for a cleared key.
    recording_ = false;
    dialog_->KeyFocusChanged();
  }

 private:
  SettingsDialog* dialog_;
  bool recording_ = false;
};

SettingsDialog::SettingsDialog(QWidget* parent, const Settings& settings, Changed changed,
                               EditingKeys editing)
    : QDialog(parent), settings_(settings), changed_(std::move(changed)), editing_(std::move(editing)) {
  setObjectName("SettingsDialog");
  setWindowTitle(QCoreApplication::translate("SettingsDialog", "読み方とキーの設定 - トワリ"));
  // CustomizeWindowHint drops the default title bar hints, leaving just the title and the close
  // button; Tool keeps the box with its parent window.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);

  auto* reading = new QGroupBox(QCoreApplication::translate("SettingsDialog", "読み方"), this);
  resume_ = new QCheckBox(QCoreApplication::translate("SettingsDialog", "続きから読む"), reading);
  resume_->setObjectName("Resume");
  resume_->setToolTip(QCoreApplication::translate("SettingsDialog",
      "前に読んだファイルは、読んでいた行から開きます。起動したときは前のファイルを開き、"
      "自動スクロールの秒数・常に手前に表示・ウィンドウの位置も前のとおりにします。"));
  auto* width_label = new QLabel(QCoreApplication::translate("SettingsDialog", "一行の幅(&W):"), reading);
  width_ = new QSpinBox(reading);
  width_->setObjectName("LineWidth");
  // The same bounds SettingsFile::Read clamps to, so a width from the file is shown as it is.
  width_->setRange(kMinLineColumns, kMaxLineColumns);
  width_->setSuffix(QCoreApplication::translate("SettingsDialog", " 桁"));
  width_->setKeyboardTracking(false);  // one break of the text per value, not per digit
  width_label->setBuddy(width_);
  auto* width_note =
      new QLabel(QCoreApplication::translate("SettingsDialog", "（既定 %1 桁）").arg(kWrapColumns), reading);
  width_->setToolTip(
      QCoreApplication::translate("SettingsDialog", "タイトルバーに入りきる幅にすると、行の終わりまで読めます"));
  // After the width: the keyboard goes through the box as it reads.
  plain_aozora_ = new QCheckBox(QCoreApplication::translate("SettingsDialog", "青空文庫の注記を表示しない"), reading);
  plain_aozora_->setObjectName("PlainAozora");
  plain_aozora_->setToolTip(QCoreApplication::translate("SettingsDialog",
      "ルビ・［＃…］の注記・記号の説明・底本の情報を除いて読みます。外字は文字で表示します。"));
  auto* reading_grid = new QGridLayout(reading);
  reading_grid->addWidget(resume_, 0, 0, 1, 3);
  reading_grid->addWidget(width_label, 1, 0);
  reading_grid->addWidget(width_, 1, 1);
  reading_grid->addWidget(width_note, 1, 2);
  reading_grid->addWidget(plain_aozora_, 2, 0, 1, 3);

  auto* keys =
      new QGroupBox(QCoreApplication::translate("SettingsDialog", "グローバルキー（ほかのウィンドウでも効くキー）"), this);
  keys_on_ = new QCheckBox(QCoreApplication::translate("SettingsDialog", "グローバルキーを使う"), keys);
  keys_on_->setObjectName("GlobalKeys");
  auto* keys_grid = new QGridLayout(keys);
  keys_grid->addWidget(keys_on_, 0, 0, 1, 3);
  // One name for each action, in kKeyActions' order: a shorter list would be read past its end.
  constexpr std::array<const char*, kKeyActions.size()> names = {
      "KeyNextLine", "KeyPreviousLine", "KeyHideShow", "KeyPauseResume", "KeyNextChapter", "KeyPreviousChapter"};
  for (KeyAction a : kKeyActions) {
    // The action's number is its slot in names, edits_ and statuses_, and sets its grid row, one
    // further down because row 0 has the checkbox: action 2 goes to row 3. The numbers must
    // therefore run from 0 without a gap.
    const auto i = Index(a);
    auto* label = new QLabel(TranslateCoreText(ActionName(a)) + QStringLiteral(":"), keys);
    // KeyEdited and KeyEditingFinished cast these pointers back to KeyField, so nothing of another
    // type may be put in edits_.
    edits_[i] = new KeyField(this, keys);
    edits_[i]->setObjectName(names[i]);
    edits_[i]->setClearButtonEnabled(true);
    edits_[i]->setMinimumWidth(150);
    statuses_[i] = new QLabel(keys);
    statuses_[i]->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("Status"));
    statuses_[i]->setMinimumWidth(150);
    keys_grid->addWidget(label, static_cast<int>(i) + 1, 0);
    keys_grid->addWidget(edits_[i], static_cast<int>(i) + 1, 1);
    keys_grid->addWidget(statuses_[i], static_cast<int>(i) + 1, 2);
    // Comes at every change while a chord is typed, and also when the code sets the field; hence
    // the filling_ checks.
    connect(edits_[i], &QKeySequenceEdit::keySequenceChanged, this, [this, a] { KeyEdited(a); });
    connect(edits_[i], &QKeySequenceEdit::editingFinished, this, [this, a] { KeyEditingFinished(a); });
  }
  defaults_ = new QPushButton(QCoreApplication::translate("SettingsDialog", "既定のキーに戻す(&D)"), keys);
  defaults_->setObjectName("DefaultKeys");
  keys_note_ = new QLabel(keys);
  keys_note_->setObjectName("KeysNote");
  keys_note_->setWordWrap(true);
  keys_note_->hide();
  keys_grid->addWidget(defaults_, 5, 0, 1, 2, Qt::AlignLeft);
  keys_grid->addWidget(keys_note_, 6, 0, 1, 3);

  // In both languages, and each language in its own words: found whichever
  // one the reader reads.
  auto* language_label = new QLabel(QStringLiteral("表示言語 / Language:"), this);
  language_ = new QComboBox(this);
  language_->setObjectName("Language");
  // The language's key is kept as item data: Fill and the change handler look it up by that, so
  // the order of the items does not matter.
  language_->addItem(QStringLiteral("日本語"), LanguageKey(Language::kJapanese));
  language_->addItem(QStringLiteral("English"), LanguageKey(Language::kEnglish));
  language_label->setBuddy(language_);
  language_note_ = new QLabel(QStringLiteral("次の起動から / from the next start"), this);
  language_note_->setObjectName("LanguageNote");
  auto* language_row = new QHBoxLayout;
  language_row->addWidget(language_label);
  language_row->addWidget(language_);
  language_row->addWidget(language_note_);
  language_row->addStretch();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QCoreApplication::translate("SettingsDialog", "閉じる"));
  // Close has the reject role. The box is only hidden, so Open can show it again with its settings
  // and key states as they were.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(reading);
  layout->addWidget(keys);
  layout->addLayout(language_row);
  layout->addWidget(buttons);
  // The box follows its contents, growing when a note appears, and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Before the connections below, so loading the controls runs none of those handlers. The key
  // fields are connected already and rely on filling_.
  Fill();
  connect(resume_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.resume = on;
    Emit();
  });
  connect(plain_aozora_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.plain_aozora = on;
    Emit();
  });
  connect(width_, &QSpinBox::valueChanged, this, [this](int columns) {
    settings_.line_columns = columns;
    Emit();
  });
  connect(keys_on_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.global_keys = on;
    // The fields are only disabled; the chords stay in settings_ and are back in use when the box
    // is ticked again.
    for (auto* e : edits_) e->setEnabled(on);
    Emit();
  });
  connect(language_, &QComboBox::currentIndexChanged, this, [this] {
    settings_.language = LanguageFromKey(language_->currentData().toString());
    language_note_->setVisible(settings_.language != LanguageInUse());
    Emit();
  });
  // All keys are changed first and told of once: Fill is silent, so the owner gets one call with
  // the full set and not one for each key.
  connect(defaults_, &QPushButton::clicked, this, [this] {
    for (KeyAction a : kKeyActions) settings_.key(a) = DefaultChord(a);
    Fill();
    Emit();
  });
}

void SettingsDialog::Fill() {
  // Once connected, the controls signal as they are set here. Without this flag the owner would be
  // told of changes the user never made.
  filling_ = true;
  resume_->setChecked(settings_.resume);
  width_->setValue(settings_.line_columns);
  plain_aozora_->setChecked(settings_.plain_aozora);
  keys_on_->setChecked(settings_.global_keys);
  language_->setCurrentIndex(language_->findData(LanguageKey(settings_.language)));
  // Set here too, since the handler is not yet connected at the first Fill and does not run when
  // the index stays the same.
  language_note_->setVisible(settings_.language != LanguageInUse());
  for (KeyAction a : kKeyActions) {
    edits_[Index(a)]->setKeySequence(ToSequence(settings_.key(a)));
    edits_[Index(a)]->setEnabled(settings_.global_keys);
  }
  filling_ = false;
}

void SettingsDialog::Emit() {
  // An empty std::function throws when called, so a box made without a callback is let through.
  if (!filling_ && changed_) changed_(settings_);
}

void SettingsDialog::Open() {
  // Also serves a box that is already open: show does nothing then, and the next two calls bring
  // it to the front with the keyboard.
  show();
  raise();
  activateWindow();
}

void SettingsDialog::KeyEdited(KeyAction a) {
  if (filling_) return;
  QKeySequenceEdit* edit = edits_[Index(a)];
  const QKeySequence seq = edit->keySequence();
  // Emptied while keys are pressed: the old key stays until one is chosen.
  if (seq.isEmpty() && static_cast<KeyField*>(edit)->recording()) return;
  // Stays as it is for a field emptied outside typing, as by its clear button: that stores no key,
  // and Settings::Bindings leaves the action out.
  KeyChord chord;
  if (!seq.isEmpty()) {
    // One chord a key: what comes after the first is not kept.
    const QKeySequence first(seq[0]);
    // Typing Ctrl+A, then Ctrl+B in one go leaves Ctrl+A. Setting the field signals again, and
    // filling_ stops that from coming back into this method.
    if (seq.count() > 1) {
      filling_ = true;
      edit->setKeySequence(first);
      filling_ = false;
    }
    const auto parsed = ChordFromText(first.toString(QKeySequence::PortableText).toStdString());
    // Two refusals with their own words: text that makes no chord, and a chord that may not be a
    // global key. Both return before settings_ is touched, so the old key stays in force while the
    // field shows the refused one until KeyEditingFinished.
    if (!parsed || !UsableAsGlobal(*parsed)) {
      statuses_[Index(a)]->setText(
          parsed ? QCoreApplication::translate("SettingsDialog", "Ctrl か Alt と組み合わせてください")
                 : QCoreApplication::translate("SettingsDialog", "このキーは使えません"));
      return;
    }
    chord = *parsed;
  }
  // Whether the key can really be had is not known here. A chord that another action or program
  // has is stored all the same, and the answer comes through ShowKeyOutcomes.
  settings_.key(a) = chord;
  Emit();
}

// The field shows the key the action has again, whatever was pressed in it:
// a key refused, or a press of Ctrl alone, leaves the old one.
void SettingsDialog::KeyEditingFinished(KeyAction a) {
  QKeySequenceEdit* edit = edits_[Index(a)];
  // Typing is over, so from now on an emptied field counts as the user's choice of no key.
  static_cast<KeyField*>(edit)->Finished();
  const QKeySequence kept = ToSequence(settings_.key(a));
  if (edit->keySequence() == kept) return;
  // Putting the old key back is no edit: without the flag KeyEdited would store it and tell the
  // owner again. The reason for a refusal stays in the status label.
  filling_ = true;
  edit->setKeySequence(kept);
  filling_ = false;
}

void SettingsDialog::KeyFocusChanged() {
  const QWidget* focus = QApplication::focusWidget();
  // The focus widget is asked for instead of being told by the field, so going from one key field
  // to the next keeps this true. A hidden box never counts as editing.
  const bool editing =
      isVisible() && std::any_of(edits_.begin(), edits_.end(), [&](const QKeySequenceEdit* e) { return e == focus; });
  if (editing == editing_keys_) return;
  // Set before the call, so that editingKeys() already gives the new answer inside the callback.
  editing_keys_ = editing;
  if (editing_) editing_(editing);
}

void SettingsDialog::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Closing the box while a key field has the keyboard must end the editing too, or the owner
  // would not learn that the global keys can be taken again.
  KeyFocusChanged();
}

QString SettingsDialog::StatusText(const KeyOutcome& o) {
  switch (o.status) {
    case KeyStatus::kHeld:
      // With shown_as "Ctrl+Alt+N" the text reads 使えます（Ctrl+Alt+N）; when it is empty the brackets
      // are left out.
      return o.shown_as.empty() ? QCoreApplication::translate("SettingsDialog", "使えます")
                                : QCoreApplication::translate("SettingsDialog", "使えます（%1）")
                                      .arg(QString::fromStdString(o.shown_as));
    case KeyStatus::kHeldElsewhere:
      return QCoreApplication::translate("SettingsDialog", "ほかのプログラムが使っています");
    case KeyStatus::kNoSuchKey: return QCoreApplication::translate("SettingsDialog", "このキーボードにないキーです");
    case KeyStatus::kSameAsAnother: return QCoreApplication::translate("SettingsDialog", "ほかの操作と同じキーです");
    case KeyStatus::kNotAvailable: return QCoreApplication::translate("SettingsDialog", "使えません");
    case KeyStatus::kPending: return QCoreApplication::translate("SettingsDialog", "デスクトップの返事を待っています");
    case KeyStatus::kRefused:
      return QCoreApplication::translate("SettingsDialog", "デスクトップが受け付けませんでした");
  }
  // Reached only by a value outside the cases above; the label is then blank.
  return {};
}

void SettingsDialog::ShowKeyOutcomes(const std::vector<KeyOutcome>& outcomes) {
  // All are cleared first: an action without a key has no outcome in the list and would otherwise
  // keep its old text.
  for (QLabel* s : statuses_) s->clear();
  for (const KeyOutcome& o : outcomes) {
    QLabel* s = statuses_[Index(o.action)];
    s->setText(StatusText(o));
    // The empty style takes away the red of an earlier failure. Everything but a held key is red,
    // one still waiting for its answer included.
    s->setStyleSheet(o.status == KeyStatus::kHeld ? QString() : QStringLiteral("color: #b00000"));
  }
}

// An empty `why` means the keys are available: the note goes and the controls come back. The
// user's own on/off choice in settings_ is not changed.
void SettingsDialog::ShowKeysUnavailable(const QString& why) {
  keys_note_->setText(why);
  keys_note_->setVisible(!why.isEmpty());
  keys_on_->setEnabled(why.isEmpty());
  // Two conditions, so that keys becoming available does not open fields the user has switched off
  // with the checkbox.
  for (auto* e : edits_) e->setEnabled(why.isEmpty() && settings_.global_keys);
  defaults_->setEnabled(why.isEmpty());
}

QString SettingsDialog::KeyStatusText(KeyAction action) const { return statuses_[Index(action)]->text(); }

}  // namespace towari::shell
