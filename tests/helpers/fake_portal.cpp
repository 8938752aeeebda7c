// fake_portal.cpp: the XDG desktop portal's GlobalShortcuts as a desktop
// offers it, on the test's private session bus, for the Wayland tests.
//
//   towari_fake_portal
//
// Owns org.freedesktop.portal.Desktop, answers CreateSession and
// BindShortcuts with Response signals on their request objects (giving each
// shortcut its preferred trigger), and writes to stdout:
//   ready                        once it owns the name
//   bound ID=TRIGGER ...         for each BindShortcuts
//   closed                       for each Session.Close
// and reads commands from stdin:
//   activate ID                  sends Activated for the last session
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>

namespace {

// Plays the portal's half of a D-Bus conversation from one Qt event loop: method calls arrive at a
// single virtual object, commands arrive from stdin. A request is answered in two steps, first a
// reply naming its request object, then a Response signal sent from that object. CreateSession
// stores the session path that later Activated signals carry, so a session has to exist before an
// activation means anything.
struct Shortcut {
  QString id;
  QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

// Marshals as (sa{sv}). The field order is the wire format, so it has to match operator>> below.
QDBusArgument& operator<<(QDBusArgument& a, const Shortcut& s) {
  a.beginStructure();
  a << s.id << s.properties;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Shortcut& s) {
  a.beginStructure();
  a >> s.id >> s.properties;
  a.endStructure();
  return a;
}

}  // namespace

// Qt needs this at global scope, which is why the unnamed namespace closes above and opens again
// below.
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Shortcuts)

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Flushes each line: stdout into a pipe is block-buffered, and a test waiting for the line would
// otherwise hang.
void Say(const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

class Portal final : public QDBusVirtualObject {
 public:
  explicit Portal(QDBusConnection bus) : bus_(std::move(bus)) {}

  QString introspect(const QString&) const override { return {}; }

  // Returns true once a call has been answered; false leaves it to Qt as unhandled.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
    // Turns the caller's unique bus name into a path element: ":1.42" becomes "1_42".
    const QString sender = m.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties") && m.member() == QLatin1String("Get")) {
      if (m.arguments().value(0).toString() == kShortcuts) {
        // Whatever property is asked for, the answer is 1 as a uint32, wrapped in a variant
        // because Get returns one.
        bus_.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))));
      } else {
        bus_.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), {}));
      }
      return true;
    }
    if (m.interface() == kShortcuts && m.member() == QLatin1String("CreateSession")) {
      const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().value(0));
      // The caller can work this path out beforehand and subscribe early: token "t1" from ":1.42"
      // gives /org/freedesktop/portal/desktop/request/1_42/t1.
      const QString request = kRoot + "/request/" + sender + "/" + options.value("handle_token").toString();
      session_ = kRoot + "/session/" + sender + "/" + options.value("session_handle_token").toString();
      bus_.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
      Respond(request, {{QStringLiteral("session_handle"), session_}});
      return true;
    }
    if (m.interface() == kShortcuts && m.member() == QLatin1String("BindShortcuts")) {
      Shortcuts wanted;
      // Qt leaves an array of custom structures undecoded as a QDBusArgument, so it is unpacked
      // here by the operator above.
      m.arguments().value(1).value<QDBusArgument>() >> wanted;
      const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().value(3));
      const QString request = kRoot + "/request/" + sender + "/" + options.value("handle_token").toString();
      bus_.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
      Shortcuts given;
      QStringList said;
      for (const Shortcut& s : wanted) {
        // The preferred trigger is granted as it stands: id "next" preferring "F8" is reported as
        // "bound next=F8".
        const QString trigger = s.properties.value("preferred_trigger").toString();
        given.push_back({s.id, {{QStringLiteral("description"), s.properties.value("description")},
                                {QStringLiteral("trigger_description"), trigger}}});
        said << s.id + "=" + trigger;
      }
      Respond(request, {{QStringLiteral("shortcuts"), QVariant::fromValue(given)}});
      Say("bound " + said.join(' '));
      return true;
    }
    if (m.interface() == QLatin1String("org.freedesktop.portal.Session") && m.member() == QLatin1String("Close")) {
      bus_.send(m.createReply());
      Say(QStringLiteral("closed"));
      return true;
    }
    return false;
  }

  void Activate(const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(kRoot, kShortcuts, QStringLiteral("Activated"));
    // The qulonglong timestamp and the empty map keep the signal's signature at (osta{sv}).
    signal << QVariant::fromValue(QDBusObjectPath(session_)) << id << QVariant::fromValue(qulonglong{0})
           << QVariantMap{};
    bus_.send(signal);
  }

 private:
  void Respond(const QString& request, const QVariantMap& results) {
    QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    // Response code 0 means success; it has to be unsigned to be sent as a uint32.
    signal << 0u << results;
    bus_.send(signal);
  }

  QDBusConnection bus_;
  QString session_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Registers the stream operators with QtDBus, without which the shortcut list in a Response
  // could not be marshalled.
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<Shortcuts>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  Portal portal(bus);
  // SubPath also routes calls on child paths here, which Session.Close needs. The object is
  // registered before the name, so a client that sees the name finds it answering.
  if (!bus.registerVirtualObject(kRoot, &portal, QDBusConnection::SubPath) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    Say(QStringLiteral("error cannot own the portal's name"));
    return 1;
  }
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[512];
    const ssize_t n = read(0, buffer, sizeof buffer - 1);
    // End of input ends the program, so closing the pipe is enough to stop it.
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    // One read may bring several commands, hence the split.
    for (const QByteArray& line : QByteArray(buffer, static_cast<int>(n)).split('\n')) {
      if (line.startsWith("activate ")) portal.Activate(QString::fromUtf8(line.mid(9).trimmed()));
    }
  });
  Say(QStringLiteral("ready"));
  return QCoreApplication::exec();
}
