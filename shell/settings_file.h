// settings_file.h: the settings and the reading progress, kept with QSettings
// in the platform's place: ~/.config/towari/ (XDG_CONFIG_HOME) on Linux, the
// registry (HKEY_CURRENT_USER\Software\towari) on Windows.
//
// Nothing is written until the user changes a setting, or reads with
// 「続きから読む」 on: with the settings as they come, the program stores
// nothing. QSettings writes a new file beside the old and renames it over,
// so a crash mid-write leaves the old file whole. A file that cannot be read
// is put aside under another name and the program starts from the defaults;
// so is one larger than any this program writes.
//
// A settings file is written only when it is ours to write: a regular file
// (or none yet) of this user, not a symbolic link, whose lock can be taken
// within kLockWait. A save that cannot be done says why (save_error()) and
// the program goes on with the settings as changed.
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

// No file of ours is near these: the settings are a few hundred bytes, the
// progress of ProgressBook::kMaxEntries files a few hundred kilobytes.
inline constexpr qint64 kMaxSettingsBytes = qint64{1} << 20;
inline constexpr qint64 kMaxProgressBytes = qint64{8} << 20;
// How long a save waits for another writer's lock before it gives up.
inline constexpr int kLockWaitMs = 2000;

enum class Language { kJapanese, kEnglish };

inline constexpr int kMinLineColumns = 10;
inline constexpr int kMaxLineColumns = 250;

struct Settings {
  bool resume = false;              // 続きから読む
  int line_columns = kWrapColumns;  // the width of a line
  bool plain_aozora = false;        // 青空文庫の注記を表示しない
  // Off until ticked: keys taken from the whole desktop are not ours to take
  // unasked. Every file we ever wrote says which it is, so a missing key
  // means nobody chose them.
  bool global_keys = false;
  std::array<KeyChord, kKeyActions.size()> keys = {
      DefaultChord(kKeyActions[0]), DefaultChord(kKeyActions[1]), DefaultChord(kKeyActions[2]),
      DefaultChord(kKeyActions[3]), DefaultChord(kKeyActions[4]), DefaultChord(kKeyActions[5])};
  // What the next start takes up again while 続きから読む is on.
  QString interval = QStringLiteral("2");
  bool on_top = false;
  std::optional<QPoint> place;              // the main window's top-left corner
  Language language = Language::kJapanese;  // taken at the next start

  KeyChord& key(KeyAction a) { return keys[static_cast<std::size_t>(a)]; }
  const KeyChord& key(KeyAction a) const { return keys[static_cast<std::size_t>(a)]; }
  // The keys asked for: those not cleared.
  std::vector<KeyBinding> Bindings() const;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// Qt's file dialog keeps its folder history with QSettings as it is
// destroyed (~/.config/QtProject.conf), and cannot be told not to. While one
// of these lives, QSettings opened in the user's place by their names write
// nowhere: the program stores nothing unasked. Settings opened before keep
// their files.
class QtDialogStateNotKept {
 public:
  QtDialogStateNotKept();
  ~QtDialogStateNotKept();
  QtDialogStateNotKept(const QtDialogStateNotKept&) = delete;
  QtDialogStateNotKept& operator=(const QtDialogStateNotKept&) = delete;

 private:
  QString user_place_;  // Qt's own, given back after
};

class SettingsFile {
 public:
  // `folder`: where the two files go (tests give their own); empty: the
  // platform's place.
  explicit SettingsFile(const QString& folder = {});
  ~SettingsFile();

  const Settings& settings() const { return settings_; }
  ProgressBook& progress() { return progress_; }

  // Stores the settings; false when they could not be written, and
  // save_error() says why. settings() is the new settings either way.
  bool Save(const Settings& settings);
  bool SaveProgress();
  const QString& save_error() const { return save_error_; }

  // Where each lives (a file, or a registry key on Windows).
  QString settings_location() const;
  QString progress_location() const;
  // The names damaged files were put aside under at start, if any.
  const QStringList& kept_aside() const { return kept_aside_; }

 private:
  std::unique_ptr<QSettings> Make(const QString& name) const;
  std::unique_ptr<QSettings> Open(const QString& name, qint64 max_bytes);
  // Whether the file of `s` is ours to write and its lock free.
  bool Writable(const QSettings& s);
  bool Sync(QSettings& s);
  Settings Read(QSettings& s);
  void ReadProgress(QSettings& s);

  QString folder_;
  std::unique_ptr<QSettings> settings_store_, progress_store_;
  Settings settings_;
  ProgressBook progress_;
  QStringList kept_aside_;
  QString save_error_;
  int lock_wait_ms_ = kLockWaitMs;  // none again after a lock that stayed taken
};

}  // namespace towari::shell
