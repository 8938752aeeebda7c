// settings_dialog.h: the small settings box, from the main window's context
// menu. Every change applies at once; a key that cannot be had says so
// beside it as soon as it is chosen.
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

#include "settings_file.h"
#include "towari/global_keys.h"

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QPushButton;
class QSpinBox;

namespace towari::shell {

class SettingsDialog final : public QDialog {
 public:
  // Told of each change the user makes.
  using Changed = std::function<void(const Settings&)>;
  // Told when a key field takes the keyboard (true) and when none has it
  // any more: meanwhile the global keys are let go, or a chord one of them
  // holds could never reach the field.
  using EditingKeys = std::function<void(bool editing)>;
  SettingsDialog(QWidget* parent, const Settings& settings, Changed changed,
                 EditingKeys editing = {});
  bool editingKeys() const { return editing_keys_; }

  void Open();
  // What became of the keys; `why` is said when there are none at all.
  void ShowKeyOutcomes(const std::vector<KeyOutcome>& outcomes);
  void ShowKeysUnavailable(const QString& why);
  const Settings& settings() const { return settings_; }
  QString KeyStatusText(KeyAction action) const;

  // What the user is told of a key that did not work.
  static QString StatusText(const KeyOutcome& outcome);

 private:
  void Fill();
  void Emit();
  void KeyEdited(KeyAction action);
  void KeyEditingFinished(KeyAction action);
  void hideEvent(QHideEvent* event) override;
  friend class KeyField;
  void KeyFocusChanged();

  Settings settings_;
  Changed changed_;
  EditingKeys editing_;
  bool editing_keys_ = false;
  QCheckBox* plain_aozora_ = nullptr;
  QCheckBox* resume_ = nullptr;
  QSpinBox* width_ = nullptr;
  QCheckBox* keys_on_ = nullptr;
  std::array<QKeySequenceEdit*, kKeyActions.size()> edits_{};
  std::array<QLabel*, kKeyActions.size()> statuses_{};
  QPushButton* defaults_ = nullptr;
  QLabel* keys_note_ = nullptr;
  QComboBox* language_ = nullptr;
  QLabel* language_note_ = nullptr;
  bool filling_ = false;
};

}  // namespace towari::shell
