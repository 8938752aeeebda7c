// portal_global_keys.h: global keys under Wayland, from the XDG desktop
// portal's GlobalShortcuts interface over D-Bus. The desktop decides the key
// (it may ask its user, or offer the one we prefer) and says which it gave.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <string>
#include <vector>

#include "towari/global_keys.h"

class QDBusMessage;

namespace towari {

// The portal's name for a chord ("CTRL+ALT+Page_Down"), written as the XDG
// desktop portal's shortcut triggers are.
QString PortalTrigger(const KeyChord& chord);
// The id of an action's shortcut at the portal.
QString PortalShortcutId(KeyAction action);

class PortalGlobalKeys final : public QObject, public GlobalKeys {
  Q_OBJECT

 public:
  explicit PortalGlobalKeys(QDBusConnection bus = QDBusConnection::sessionBus());
  ~PortalGlobalKeys() override;

  bool Available(std::string* why) const override;
  void Take(const std::vector<KeyBinding>& bindings) override;
  void ReleaseAll() override;

 private Q_SLOTS:
  void OnResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
  void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);

 private:
  enum class State { kProbing, kReady, kUnavailable };
  void Probed(bool ok);
  void CreateSession();
  void Bind();
  QString RequestPath(const QString& token) const;
  void ReportAll(KeyStatus status);
  void CloseSession();

  QDBusConnection bus_;
  State state_ = State::kProbing;
  std::vector<KeyBinding> wanted_;
  QString session_;          // the session's object path, once it exists
  QString create_request_, bind_request_;
  int tokens_ = 0;
};

}  // namespace towari
