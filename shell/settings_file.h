// settings_file.h: the settings and the reading progress, kept with QSettings
// in the platform's place: ~/.config/towari/ (XDG_CONFIG_HOME) on Linux, the
// registry (HKEY_CURRENT_USER\Software\towari) on Windows.
//
// Nothing is written until the user changes a setting, or reads with
// 「続きから読む」 on: with the settings as they come, the program stores
// nothing. QSettings writes a new file beside the old and renames it over,
// so a crash mid-write leaves the old file whole. A file that cannot be read
// is put aside under another name and the program starts from the defaults.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

#include "towari/global_keys.h"
#include "towari/resume.h"
#include "towari/text_navigation.h"

class QSettings;

namespace towari::shell {

enum class Language { kJapanese, kEnglish };

inline constexpr int kMinLineColumns = 10;
inline constexpr int kMaxLineColumns = 250;

struct Settings {
  bool resume = false;              // 続きから読む
  int line_columns = kWrapColumns;  // the width of a line
  bool global_keys = true;
  std::array<KeyChord, 4> keys = {DefaultChord(kKeyActions[0]), DefaultChord(kKeyActions[1]),
                                  DefaultChord(kKeyActions[2]), DefaultChord(kKeyActions[3])};
  // What the next start takes up again while 続きから読む is on.
  QString interval = QStringLiteral("2");
  bool on_top = false;
  std::optional<QPoint> place;  // the main window's top-left corner
  Language language = Language::kJapanese;  // taken at the next start

  KeyChord& key(KeyAction a) { return keys[static_cast<std::size_t>(a)]; }
  const KeyChord& key(KeyAction a) const { return keys[static_cast<std::size_t>(a)]; }
  std::vector<KeyBinding> Bindings() const;
  friend bool operator==(const Settings&, const Settings&) = default;
};

class SettingsFile {
 public:
  // `folder`: where the two files go (tests give their own); empty: the
  // platform's place.
  explicit SettingsFile(const QString& folder = {});
  ~SettingsFile();

  const Settings& settings() const { return settings_; }
  ProgressBook& progress() { return progress_; }

  // Stores the settings; false when they could not be written.
  bool Save(const Settings& settings);
  bool SaveProgress();

  // Where each lives (a file, or a registry key on Windows).
  QString settings_location() const;
  QString progress_location() const;
  // The names damaged files were put aside under at start, if any.
  const QStringList& kept_aside() const { return kept_aside_; }

 private:
  std::unique_ptr<QSettings> Open(const QString& name);
  Settings Read(QSettings& s);
  void ReadProgress(QSettings& s);

  QString folder_;
  std::unique_ptr<QSettings> settings_store_, progress_store_;
  Settings settings_;
  ProgressBook progress_;
  QStringList kept_aside_;
};

}  // namespace towari::shell
