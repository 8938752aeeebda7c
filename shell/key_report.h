// key_report.h: the global keys as the settings ask for them, and what the
// user hears when one cannot be had: beside the key in the settings box when
// it is open, else once in a box of its own beside the main window.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

#include "settings_file.h"
#include "towari/global_keys.h"

class QMessageBox;
class QWidget;

namespace towari::shell {

class SettingsDialog;

class KeyReport final : public QObject {
 public:
  using Pressed = GlobalKeys::PressHandler;
  // Runs a call once the main window is mapped, for a box placed beside it.
  using WhenExposed = std::function<void(std::function<void()>)>;
  // `settings` are read at each ApplyKeys and outlive the report;
  // `open_settings` is the box's button.
  KeyReport(QWidget* main, GlobalKeys& keys, const Settings& settings, Pressed pressed,
            std::function<void()> open_settings, WhenExposed when_exposed);

  // Takes the keys the settings name, or lets go of them all.
  void ApplyKeys();
  // A key field of the settings box has the keyboard (true), or none has
  // it any more: meanwhile every key is let go.
  void EditingKeys(bool editing);
  void ReleaseAll();
  // The settings box, once it is made: it hears each outcome from now on,
  // and the last ones at once.
  void ShowIn(SettingsDialog* dialog);

  QMessageBox* box() const { return key_box_; }
  const std::vector<KeyOutcome>& outcomes() const { return key_outcomes_; }

 private:
  void KeyOutcomes(const std::vector<KeyOutcome>& outcomes);
  void ReportKeyProblems(const std::vector<KeyOutcome>& failed);

  QWidget* main_;
  GlobalKeys& keys_;
  const Settings& settings_;
  std::function<void()> open_settings_;
  WhenExposed when_exposed_;
  QPointer<SettingsDialog> settings_dialog_;
  QMessageBox* key_box_ = nullptr;
  bool keys_editing_ = false;
  std::vector<KeyOutcome> key_clashes_;   // found before the backend is asked
  std::vector<KeyOutcome> key_outcomes_;  // the last report, clashes included
};

}  // namespace towari::shell
