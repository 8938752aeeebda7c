// portal_global_keys.cpp: global keys asked of the desktop portal over D-Bus.
#include "towari/portal_global_keys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <algorithm>

namespace {

// One entry of the portal's a(sa{sv}): a shortcut's id and its properties.
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& a, const PortalShortcut& s) {
  a.beginStructure();
  a << s.id << s.properties;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PortalShortcut& s) {
  a.beginStructure();
  a >> s.id >> s.properties;
  a.endStructure();
  return a;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcuts)

namespace towari {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

const char* kWhy = QT_TRANSLATE_NOOP(
    "core", "このデスクトップ（Wayland）には XDG デスクトップポータルの GlobalShortcuts がないため、"
    "グローバルキーは使えません。");

}  // namespace

QString PortalShortcutId(KeyAction action) {
  switch (action) {
    case KeyAction::kNextLine: return QStringLiteral("next-line");
    case KeyAction::kPreviousLine: return QStringLiteral("previous-line");
    case KeyAction::kHideShow: return QStringLiteral("hide-show");
    case KeyAction::kPauseResume: return QStringLiteral("pause-resume");
    case KeyAction::kNextChapter: return QStringLiteral("next-chapter");
    case KeyAction::kPreviousChapter: return QStringLiteral("previous-chapter");
  }
  return {};
}

QString PortalTrigger(const KeyChord& chord) {
  QStringList parts;
  if (chord.modifiers & kModControl) parts << QStringLiteral("CTRL");
  if (chord.modifiers & kModAlt) parts << QStringLiteral("ALT");
  if (chord.modifiers & kModShift) parts << QStringLiteral("SHIFT");
  if (chord.modifiers & kModSuper) parts << QStringLiteral("LOGO");
  // xkb's keysym names.
  const std::pair<const char*, const char*> named[] = {
      {"PgUp", "Page_Up"}, {"PgDown", "Page_Down"}, {"Ins", "Insert"}, {"Del", "Delete"},
      {"Space", "space"},  {"Up", "Up"},            {"Down", "Down"},  {"Left", "Left"},
      {"Right", "Right"},  {"Home", "Home"},        {"End", "End"},    {"Pause", "Pause"},
  };
  QString key = QString::fromStdString(chord.key);
  for (const auto& [ours, xkb] : named) {
    if (chord.key == ours) key = QString::fromLatin1(xkb);
  }
  if (key.size() == 1) key = key.toLower();
  parts << key;
  return parts.join(QLatin1Char('+'));
}

PortalGlobalKeys::PortalGlobalKeys(QDBusConnection bus) : bus_(std::move(bus)) {
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<PortalShortcuts>();
  // A slot's argument types are looked up by name, and Qt names this one
  // only once it is registered: without it the Activated signal would not
  // connect.
  qRegisterMetaType<QDBusObjectPath>();
  if (!bus_.isConnected()) {
    state_ = State::kUnavailable;
    return;
  }
  if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                    SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)))) {
    state_ = State::kUnavailable;  // keys that could never arrive
    return;
  }
  // Whether the portal has the interface at all: its version property.
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kInterface << QStringLiteral("version");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    Probed(!w->isError());
    w->deleteLater();
  });
}

PortalGlobalKeys::~PortalGlobalKeys() { CloseSession(); }

bool PortalGlobalKeys::Available(std::string* why) const {
  if (state_ != State::kUnavailable) return true;
  if (why) *why = kWhy;
  return false;
}

void PortalGlobalKeys::Probed(bool ok) {
  state_ = ok ? State::kReady : State::kUnavailable;
  if (!ok) {
    ReportAll(KeyStatus::kNotAvailable);
  } else if (!wanted_.empty()) {
    CreateSession();
  }
}

void PortalGlobalKeys::ReportAll(KeyStatus status) {
  std::vector<KeyOutcome> outcomes;
  for (const KeyBinding& b : wanted_) outcomes.push_back({b.action, b.chord, status, {}});
  Report(outcomes);
}

QString PortalGlobalKeys::RequestPath(const QString& token) const {
  // The portal names a request after our unique bus name and the token.
  QString sender = bus_.baseService();
  sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
  return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void PortalGlobalKeys::Take(const std::vector<KeyBinding>& bindings) {
  CloseSession();
  wanted_ = bindings;
  switch (state_) {
    case State::kUnavailable: ReportAll(KeyStatus::kNotAvailable); return;
    case State::kProbing: ReportAll(KeyStatus::kPending); return;  // bound once the probe answers
    case State::kReady: if (!wanted_.empty()) CreateSession(); return;
  }
}

void PortalGlobalKeys::ReleaseAll() {
  CloseSession();
  wanted_.clear();
}

void PortalGlobalKeys::CloseSession() {
  if (session_.isEmpty()) return;
  bus_.asyncCall(QDBusMessage::createMethodCall(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                                QStringLiteral("Close")));
  session_.clear();
  create_request_.clear();
  bind_request_.clear();
}

void PortalGlobalKeys::CreateSession() {
  ReportAll(KeyStatus::kPending);
  const QString token = QStringLiteral("towari%1").arg(++tokens_);
  create_request_ = RequestPath(token);
  // Listen before asking: the answer may come before the call returns.
  bus_.connect(kService, create_request_, kRequest, QStringLiteral("Response"), this,
               SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
  call << QVariantMap{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("session_handle_token"), QStringLiteral("towari_session%1").arg(tokens_)}};
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 10000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    if (w->isError()) ReportAll(KeyStatus::kRefused);
    w->deleteLater();
  });
}

void PortalGlobalKeys::Bind() {
  const QString token = QStringLiteral("towari%1").arg(++tokens_);
  bind_request_ = RequestPath(token);
  bus_.connect(kService, bind_request_, kRequest, QStringLiteral("Response"), this,
               SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
  PortalShortcuts shortcuts;
  for (const KeyBinding& b : wanted_) {
    shortcuts.push_back({PortalShortcutId(b.action),
                         {{QStringLiteral("description"), QString::fromUtf8(ActionName(b.action))},
                          {QStringLiteral("preferred_trigger"), PortalTrigger(b.chord)}}});
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
  call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
       << QVariantMap{{QStringLiteral("handle_token"), token}};
  // The desktop may ask its user first: no hurry.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 120000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    if (w->isError()) ReportAll(KeyStatus::kRefused);
    w->deleteLater();
  });
}

void PortalGlobalKeys::OnResponse(uint response, const QVariantMap& results, const QDBusMessage& message) {
  const QString path = message.path();
  bus_.disconnect(kService, path, kRequest, QStringLiteral("Response"), this,
                  SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
  if (path == create_request_) {
    create_request_.clear();
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    session_ = handle.canConvert<QDBusObjectPath>() ? qvariant_cast<QDBusObjectPath>(handle).path()
                                                    : handle.toString();
    if (response != 0 || session_.isEmpty()) {
      session_.clear();
      ReportAll(KeyStatus::kRefused);
      return;
    }
    Bind();
    return;
  }
  if (path != bind_request_) return;  // an answer to a request given up
  bind_request_.clear();
  if (response != 0) {
    ReportAll(KeyStatus::kRefused);
    return;
  }
  PortalShortcuts bound;
  const QVariant v = results.value(QStringLiteral("shortcuts"));
  if (v.canConvert<QDBusArgument>()) qvariant_cast<QDBusArgument>(v) >> bound;
  std::vector<KeyOutcome> outcomes;
  for (const KeyBinding& b : wanted_) {
    const auto it = std::find_if(bound.begin(), bound.end(),
                                 [&](const PortalShortcut& s) { return s.id == PortalShortcutId(b.action); });
    if (it == bound.end()) {
      outcomes.push_back({b.action, b.chord, KeyStatus::kRefused, {}});
    } else {
      outcomes.push_back({b.action, b.chord, KeyStatus::kHeld,
                          it->properties.value(QStringLiteral("trigger_description")).toString().toStdString()});
    }
  }
  Report(outcomes);
}

void PortalGlobalKeys::OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                   const QVariantMap&) {
  if (session_.isEmpty() || session.path() != session_) return;
  for (KeyAction a : kKeyActions) {
    if (PortalShortcutId(a) == id) Pressed(a, false);
  }
}

}  // namespace towari
