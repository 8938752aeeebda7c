// settings_file.cpp: the settings and reading progress read and written with QSettings.
#include "settings_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "language.h"
#include "towari/reader.h"

namespace towari::shell {
namespace {

// Loads the settings and the reading progress from two separate QSettings stores at construction
// and writes each back on request. Open checks a store before its values are used, moves a damaged
// file out of the way and starts afresh. Read and ReadProgress then treat values with care: a bad
// setting falls back to its default and a bad progress entry is dropped. Save and SaveProgress
// must both write the format number, since Open takes a non-empty file without it for a foreign
// one.
constexpr int kFormat = 1;  // what these files' layout is; a file without it is not ours

const char* KeyName(KeyAction a) {
  switch (a) {
    case KeyAction::kNextLine: return "keys/next_line";
    case KeyAction::kPreviousLine: return "keys/previous_line";
    case KeyAction::kHideShow: return "keys/hide_show";
    case KeyAction::kPauseResume: return "keys/pause_resume";
    case KeyAction::kNextChapter: return "keys/next_chapter";
    case KeyAction::kPreviousChapter: return "keys/previous_chapter";
  }
  return "";
}

// A file beside the damaged one that nothing else has taken.
QString AsideName(const QString& path) {
  QString aside = path + QStringLiteral(".damaged");
  if (!QFileInfo::exists(aside)) return aside;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  aside = path + QStringLiteral(".damaged-") + stamp;
  // Files put aside within the same second share a stamp, so a count from 2 upwards tells them
  // apart.
  for (int n = 2; QFileInfo::exists(aside); ++n) {
    aside = path + QStringLiteral(".damaged-") + stamp + QStringLiteral("-%1").arg(n);
  }
  return aside;
}

// Base 0 accepts both forms SaveProgress writes: "31" and "0x1f" each give 31. A missing value
// becomes an empty string, which does not parse and gives nullopt.
std::optional<std::uint64_t> ToU64(const QVariant& v) {
  bool ok = false;
  const qulonglong n = v.toString().toULongLong(&ok, 0);
  return ok ? std::optional<std::uint64_t>(n) : std::nullopt;
}

// Why the file at `path` is not ours to write, or empty when it is (or is
// not there yet). Asked of the path itself, not of what a link names.
QString NotOurs(const QString& path) {
#ifndef _WIN32
  struct stat st;
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode))
    return QCoreApplication::translate("SettingsFile", "「%1」はシンボリックリンクです。").arg(path);
  if (!S_ISREG(st.st_mode))
    return QCoreApplication::translate("SettingsFile", "「%1」は通常のファイルではありません。").arg(path);
  if (st.st_uid != geteuid())
    return QCoreApplication::translate("SettingsFile", "「%1」は別のユーザーのファイルです。").arg(path);
#else
  const QFileInfo f(path);
  if (f.isSymLink() || f.isShortcut() || f.isJunction())
    return QCoreApplication::translate("SettingsFile", "「%1」はリンクです。").arg(path);
  if (f.exists() && !f.isFile())
    return QCoreApplication::translate("SettingsFile", "「%1」は通常のファイルではありません。").arg(path);
#endif
  return {};
}

QString CannotWrite(const QString& path) {
  return QCoreApplication::translate("SettingsFile",
                                     "「%1」に書き込めませんでした: 書き込みが許されていないか、空きがありません。")
      .arg(path);
}

}  // namespace

// The place goes below a file, which no folder can be: Qt then neither
// writes there nor makes a file to try it. On Windows the registry is the
// place, which cannot be moved; the dialog writes its history there.
QtDialogStateNotKept::QtDialogStateNotKept()
    : user_place_(QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QtProject"))
                                .fileName())
                      .path()) {
  QString below_a_file = QCoreApplication::applicationFilePath();
  if (!QFileInfo(below_a_file).isFile()) below_a_file = QStringLiteral("/dev/null");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, below_a_file + QStringLiteral("/unkept"));
}

QtDialogStateNotKept::~QtDialogStateNotKept() {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, user_place_);
}

std::vector<KeyBinding> Settings::Bindings() const {
  std::vector<KeyBinding> b;
  for (KeyAction a : kKeyActions) {
    if (!key(a).empty()) b.push_back({a, key(a)});  // a cleared key asks for nothing
  }
  return b;
}

SettingsFile::SettingsFile(const QString& folder) : folder_(folder) {
  settings_store_ = Open(QStringLiteral("towari"), kMaxSettingsBytes);
  settings_ = Read(*settings_store_);
  progress_store_ = Open(QStringLiteral("progress"), kMaxProgressBytes);
  ReadProgress(*progress_store_);
}

// Defined here because the header only declares QSettings, and unique_ptr needs the full type to
// delete it.
SettingsFile::~SettingsFile() = default;

std::unique_ptr<QSettings> SettingsFile::Make(const QString& name) const {
  auto s = folder_.isEmpty()
               ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("towari"), name)
               : std::make_unique<QSettings>(folder_ + QLatin1Char('/') + name + QStringLiteral(".conf"),
                                             QSettings::IniFormat);
  s->setAtomicSyncRequired(true);  // write aside and rename, or not at all
  s->setFallbacksEnabled(false);
  return s;
}

std::unique_ptr<QSettings> SettingsFile::Open(const QString& name, qint64 max_bytes) {
  auto make = [&] { return Make(name); };
  auto s = make();
#ifndef _WIN32
  // QSettings locks a file while it writes it. One program runs per user
  // and display, and this one has not written yet: a lock here was left by
  // a program killed while it wrote, perhaps before it could say whose the
  // lock is, and would hold our first save for half a minute.
  const QString lock = s->fileName() + QStringLiteral(".lock");
  if (NotOurs(lock).isEmpty()) QFile::remove(lock);  // not a folder or a link there
#endif
#ifdef _WIN32
  if (folder_.isEmpty()) {  // the registry: no file to put aside
    s->value(QStringLiteral("format"));
    return s;
  }
#endif
  // Not ours: neither read nor, later, written (Writable says why). A
  // folder in its place is put aside below, as damage.
  const QFileInfo file(s->fileName());
  if (!NotOurs(s->fileName()).isEmpty() && !(file.isDir() && !file.isSymLink())) return s;
  // Larger than any we write: put aside unread, not parsed at every save.
  const bool oversized = file.exists() && file.size() > max_bytes;
  if (!oversized) s->value(QStringLiteral("format"));  // reads the file
  const bool unreadable = file.exists() && (!file.isFile() || !file.isReadable());
  const bool foreign = !oversized && file.exists() && file.size() > 0 &&
                       s->value(QStringLiteral("format")).toInt() != kFormat;
  if (s->status() == QSettings::NoError && !unreadable && !foreign && !oversized) return s;
  // Damaged: kept for whoever wants to look at it, and out of our way.
  s.reset();
  const QString aside = AsideName(file.absoluteFilePath());
  if (QFile::rename(file.absoluteFilePath(), aside)) {
    kept_aside_ << aside;
  } else {
    QFile::remove(file.absoluteFilePath());
  }
  return make();
}

Settings SettingsFile::Read(QSettings& s) {
  Settings out;
  if (!NotOurs(s.fileName()).isEmpty()) return out;
  out.resume = s.value(QStringLiteral("reading/resume"), out.resume).toBool();
  bool ok = false;
  const int columns = s.value(QStringLiteral("reading/line_columns"), out.line_columns).toInt(&ok);
  if (ok) out.line_columns = std::clamp(columns, kMinLineColumns, kMaxLineColumns);
  out.plain_aozora = s.value(QStringLiteral("reading/hide_aozora_notation"), out.plain_aozora).toBool();
  out.global_keys = s.value(QStringLiteral("keys/enabled"), out.global_keys).toBool();
  for (KeyAction a : kKeyActions) {
    const QVariant v = s.value(QString::fromLatin1(KeyName(a)));
    if (!v.isValid()) continue;
    if (auto chord = ChordFromText(v.toString().toStdString())) out.key(a) = *chord;
  }
  const QString interval = s.value(QStringLiteral("window/interval"), out.interval).toString();
  if (IntervalFromText(interval.toStdString())) out.interval = interval;
  out.on_top = s.value(QStringLiteral("window/on_top"), out.on_top).toBool();
  bool x_ok = false, y_ok = false;
  const int x = s.value(QStringLiteral("window/x")).toInt(&x_ok);
  const int y = s.value(QStringLiteral("window/y")).toInt(&y_ok);
  if (x_ok && y_ok) out.place = QPoint(x, y);
  out.language = LanguageFromKey(s.value(QStringLiteral("interface/language")).toString());
  return out;
}

void SettingsFile::ReadProgress(QSettings& s) {
  std::vector<ProgressEntry> entries;
  if (!NotOurs(s.fileName()).isEmpty()) return;
  const int n = s.beginReadArray(QStringLiteral("files"));
  for (int i = 0; i < n && entries.size() < ProgressBook::kMaxEntries * 2; ++i) {
    s.setArrayIndex(i);
    ProgressEntry e;
    e.file.path = s.value(QStringLiteral("path")).toString().toStdString();
    const auto size = ToU64(s.value(QStringLiteral("size")));
    const auto hash = ToU64(s.value(QStringLiteral("hash")));
    const auto offset = ToU64(s.value(QStringLiteral("offset")));
    const auto order = ToU64(s.value(QStringLiteral("order")));
    bool ok = false;
    e.line = s.value(QStringLiteral("line")).toInt(&ok);
    // An entry that does not read whole is left out, not guessed at.
    if (e.file.path.empty() || !size || !hash || !offset || !order || !ok || e.line < 1) continue;
    e.file.size = *size;
    e.file.head_hash = *hash;
    e.offset = *offset;
    e.order = *order;
    // Later additions: an entry without them is as good as before.
    e.length = ToU64(s.value(QStringLiteral("length"))).value_or(0);
    e.encoding = s.value(QStringLiteral("encoding")).toString().left(32).toStdString();
    entries.push_back(std::move(e));
  }
  s.endArray();
  progress_.Assign(std::move(entries));
}

bool SettingsFile::Save(const Settings& settings) {
  settings_ = settings;
  QSettings& s = *settings_store_;
  // Nothing is set before: QSettings would write what it holds at its end.
  if (!Writable(s)) return false;
  s.setValue(QStringLiteral("format"), kFormat);
  s.setValue(QStringLiteral("reading/resume"), settings.resume);
  s.setValue(QStringLiteral("reading/line_columns"), settings.line_columns);
  s.setValue(QStringLiteral("reading/hide_aozora_notation"), settings.plain_aozora);
  s.setValue(QStringLiteral("keys/enabled"), settings.global_keys);
  for (KeyAction a : kKeyActions) {
    s.setValue(QString::fromLatin1(KeyName(a)), QString::fromStdString(ToText(settings.key(a))));
  }
  s.setValue(QStringLiteral("window/interval"), settings.interval);
  s.setValue(QStringLiteral("window/on_top"), settings.on_top);
  if (settings.place) {
    s.setValue(QStringLiteral("window/x"), settings.place->x());
    s.setValue(QStringLiteral("window/y"), settings.place->y());
  } else {
    s.remove(QStringLiteral("window/x"));
    s.remove(QStringLiteral("window/y"));
  }
  s.setValue(QStringLiteral("interface/language"), LanguageKey(settings.language));
  if (Sync(s)) return true;
  // A failed write leaves QSettings in error for good: the next save starts
  // afresh, and writes everything again.
  settings_store_ = Make(QStringLiteral("towari"));
  return false;
}

bool SettingsFile::SaveProgress() {
  QSettings& s = *progress_store_;
  if (!Writable(s)) return false;
  s.clear();
  s.setValue(QStringLiteral("format"), kFormat);
  s.beginWriteArray(QStringLiteral("files"));
  int i = 0;
  for (const ProgressEntry& e : progress_.entries()) {
    s.setArrayIndex(i++);
    s.setValue(QStringLiteral("path"), QString::fromStdString(e.file.path));
    s.setValue(QStringLiteral("size"), QString::number(e.file.size));
    s.setValue(QStringLiteral("hash"), QStringLiteral("0x") + QString::number(e.file.head_hash, 16));
    s.setValue(QStringLiteral("offset"), QString::number(e.offset));
    s.setValue(QStringLiteral("line"), e.line);
    s.setValue(QStringLiteral("order"), QString::number(e.order));
    if (e.length) s.setValue(QStringLiteral("length"), QString::number(e.length));
    if (!e.encoding.empty()) s.setValue(QStringLiteral("encoding"), QString::fromStdString(e.encoding));
  }
  s.endArray();
  if (Sync(s)) return true;
  progress_store_ = Make(QStringLiteral("progress"));
  return false;
}

bool SettingsFile::Writable(const QSettings& s) {
  save_error_.clear();
#ifdef _WIN32
  if (folder_.isEmpty()) return true;  // the registry
#endif
  const QString path = s.fileName();
  const QString lock_path = path + QStringLiteral(".lock");
  QString why = NotOurs(path);
  if (why.isEmpty()) why = NotOurs(lock_path);
  if (!why.isEmpty()) {
    save_error_ = QCoreApplication::translate("SettingsFile", "%1 設定はこのファイルに書き込みません。").arg(why);
    return false;
  }
  {
    // QSettings waits for its lock without end; the lock is first taken
    // here, within a bound, and left free for it. Its folder may not be
    // there yet at the first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(lock_path);
    if (!lock.tryLock(lock_wait_ms_)) {
      if (lock.error() == QLockFile::LockFailedError) {
        lock_wait_ms_ = 0;
        save_error_ = QCoreApplication::translate("SettingsFile",
                                                  "「%1」を別のプログラムが書き込み中のため、書き込めませんでした。")
                          .arg(path);
      } else {  // not even the lock could be made
        save_error_ = CannotWrite(path);
      }
      return false;
    }
    lock_wait_ms_ = kLockWaitMs;
  }
  return true;
}

bool SettingsFile::Sync(QSettings& s) {
  s.sync();
  if (s.status() == QSettings::NoError) return true;
#ifdef _WIN32
  if (folder_.isEmpty()) {
    save_error_ = QCoreApplication::translate("SettingsFile", "設定をレジストリに書き込めませんでした。");
    return false;
  }
#endif
  save_error_ = CannotWrite(s.fileName());
  return false;
}

QString SettingsFile::settings_location() const { return settings_store_->fileName(); }
QString SettingsFile::progress_location() const { return progress_store_->fileName(); }

}  // namespace towari::shell
