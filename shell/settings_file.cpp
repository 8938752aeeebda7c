// settings_file.cpp: the settings and reading progress read and written with QSettings.
#include "settings_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "language.h"
#include "towari/reader.h"

namespace towari::shell {
namespace {

constexpr int kFormat = 1;  // what these files' layout is; a file without it is not ours

const char* KeyName(KeyAction a) {
  switch (a) {
    case KeyAction::kNextLine: return "keys/next_line";
    case KeyAction::kPreviousLine: return "keys/previous_line";
    case KeyAction::kHideShow: return "keys/hide_show";
    case KeyAction::kPauseResume: return "keys/pause_resume";
  }
  return "";
}

// A file beside the damaged one that nothing else has taken.
QString AsideName(const QString& path) {
  QString aside = path + QStringLiteral(".damaged");
  if (!QFileInfo::exists(aside)) return aside;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  aside = path + QStringLiteral(".damaged-") + stamp;
  for (int n = 2; QFileInfo::exists(aside); ++n) {
    aside = path + QStringLiteral(".damaged-") + stamp + QStringLiteral("-%1").arg(n);
  }
  return aside;
}

std::optional<std::uint64_t> ToU64(const QVariant& v) {
  bool ok = false;
  const qulonglong n = v.toString().toULongLong(&ok, 0);
  return ok ? std::optional<std::uint64_t>(n) : std::nullopt;
}

}  // namespace

std::vector<KeyBinding> Settings::Bindings() const {
  std::vector<KeyBinding> b;
  for (KeyAction a : kKeyActions) b.push_back({a, key(a)});
  return b;
}

SettingsFile::SettingsFile(const QString& folder) : folder_(folder) {
  settings_store_ = Open(QStringLiteral("towari"));
  settings_ = Read(*settings_store_);
  progress_store_ = Open(QStringLiteral("progress"));
  ReadProgress(*progress_store_);
}

SettingsFile::~SettingsFile() = default;

std::unique_ptr<QSettings> SettingsFile::Open(const QString& name) {
  auto make = [&] {
    auto s = folder_.isEmpty()
                 ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               QStringLiteral("towari"), name)
                 : std::make_unique<QSettings>(folder_ + QLatin1Char('/') + name + QStringLiteral(".conf"),
                                               QSettings::IniFormat);
    s->setAtomicSyncRequired(true);  // write aside and rename, or not at all
    s->setFallbacksEnabled(false);
    return s;
  };
  auto s = make();
#ifndef _WIN32
  // QSettings locks a file while it writes it. One program runs per user
  // and display, and this one has not written yet: a lock here was left by
  // a program killed while it wrote, perhaps before it could say whose the
  // lock is, and would hold our first save for half a minute.
  QFile::remove(s->fileName() + QStringLiteral(".lock"));
#endif
  s->value(QStringLiteral("format"));  // reads the file
#ifdef _WIN32
  if (folder_.isEmpty()) return s;  // the registry: no file to put aside
#endif
  const QFileInfo file(s->fileName());
  const bool unreadable = file.exists() && (!file.isFile() || !file.isReadable());
  const bool foreign = file.exists() && file.size() > 0 &&
                       s->value(QStringLiteral("format")).toInt() != kFormat;
  if (s->status() == QSettings::NoError && !unreadable && !foreign) return s;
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
  out.resume = s.value(QStringLiteral("reading/resume"), out.resume).toBool();
  bool ok = false;
  const int columns = s.value(QStringLiteral("reading/line_columns"), out.line_columns).toInt(&ok);
  if (ok) out.line_columns = std::clamp(columns, kMinLineColumns, kMaxLineColumns);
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
    entries.push_back(std::move(e));
  }
  s.endArray();
  progress_.Assign(std::move(entries));
}

bool SettingsFile::Save(const Settings& settings) {
  QSettings& s = *settings_store_;
  s.setValue(QStringLiteral("format"), kFormat);
  s.setValue(QStringLiteral("reading/resume"), settings.resume);
  s.setValue(QStringLiteral("reading/line_columns"), settings.line_columns);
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
  s.sync();
  settings_ = settings;
  return s.status() == QSettings::NoError;
}

bool SettingsFile::SaveProgress() {
  QSettings& s = *progress_store_;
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
  }
  s.endArray();
  s.sync();
  return s.status() == QSettings::NoError;
}

QString SettingsFile::settings_location() const { return settings_store_->fileName(); }
QString SettingsFile::progress_location() const { return progress_store_->fileName(); }

}  // namespace towari::shell
