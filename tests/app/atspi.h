// atspi.h: a program's accessible tree read from outside over AT-SPI, as a
// screen reader reads it, for the app tests that check what one would say.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QRect>
#include <QVariantMap>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "towari/testdesk.h"

namespace towari {

inline constexpr auto kAccessible = "org.a11y.atspi.Accessible";
inline constexpr int kStateChecked = 4;     // AtspiStateType
inline constexpr int kStateSensitive = 24;  // enabled, for the user

// One object of a program's accessible tree, as AT-SPI gives it.
struct Node {
  std::string name, description, role;
  std::vector<unsigned> states;  // bit sets, 32 states a word
  QRect extents;                 // on the screen
  bool Has(int state) const {
    const auto word = static_cast<std::size_t>(state / 32);
    return word < states.size() && (states[word] >> (state % 32) & 1u);
  }
};

// A client of the accessibility bus of a desktop's session bus.
class AtSpi {
 public:
  // Empty unless `*error` is empty.
  static std::unique_ptr<AtSpi> Connect(const testdesk::Desktop& desk, std::string* error) {
    std::string address;
    for (const auto& e : desk.env())
      if (e.starts_with("DBUS_SESSION_BUS_ADDRESS=")) address = e.substr(25);
    static int count = 0;
    const QString tag = QString::number(++count);
    QDBusConnection session = QDBusConnection::connectToBus(QString::fromStdString(address), "session" + tag);
    QDBusMessage reply = session.call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
        QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      *error = "no accessibility bus: " + reply.errorMessage().toStdString();
      return nullptr;
    }
    auto spi = std::unique_ptr<AtSpi>(new AtSpi(
        QDBusConnection::connectToBus(reply.arguments().at(0).toString(), "a11y" + tag)));
    if (!spi->bus_.isConnected()) {
      *error = "cannot reach the accessibility bus";
      return nullptr;
    }
    return spi;
  }

  // The whole tree of the application that process `pid` put on the bus;
  // empty while it has not.
  std::vector<Node> TreeOf(pid_t pid) {
    std::vector<Node> nodes;
    for (const auto& [service, path] : Children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")) {
      QDBusMessage r = bus_.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID")
                                     << service, QDBus::Block, 5000);
      if (r.arguments().isEmpty() || r.arguments().at(0).toUInt() != static_cast<unsigned>(pid)) continue;
      Walk(service, path, 0, &nodes);
    }
    return nodes;
  }

 private:
  explicit AtSpi(QDBusConnection bus) : bus_(std::move(bus)) {}

  QDBusMessage Call(const QString& service, const QString& path, const char* interface, const char* method,
                    const QVariantList& arguments = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(arguments);
    return bus_.call(m, QDBus::Block, 5000);
  }
  std::vector<std::pair<QString, QString>> Children(const QString& service, const QString& path) {
    std::vector<std::pair<QString, QString>> children;
    QDBusMessage r = Call(service, path, kAccessible, "GetChildren");
    if (r.arguments().isEmpty()) return children;
    const auto array = r.arguments().at(0).value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
      QString s;
      QDBusObjectPath p;
      array.beginStructure();
      array >> s >> p;
      array.endStructure();
      children.emplace_back(s, p.path());
    }
    array.endArray();
    return children;
  }
  std::string Property(const QString& service, const QString& path, const char* name) {
    QDBusMessage r = Call(service, path, "org.freedesktop.DBus.Properties", "Get", {QString(kAccessible), QString(name)});
    if (r.arguments().isEmpty()) return {};
    return r.arguments().at(0).value<QDBusVariant>().variant().toString().toStdString();
  }
  void Walk(const QString& service, const QString& path, int depth, std::vector<Node>* nodes) {
    // Bounds: the main window is a few dozen objects a few levels deep.
    if (depth > 16 || nodes->size() > 2000) return;
    Node node;
    // One property a call: Qt 6.4 ends the program on a GetAll.
    node.name = Property(service, path, "Name");
    node.description = Property(service, path, "Description");
    QDBusMessage role = Call(service, path, kAccessible, "GetRoleName");
    if (!role.arguments().isEmpty()) node.role = role.arguments().at(0).toString().toStdString();
    QDBusMessage state = Call(service, path, kAccessible, "GetState");
    if (!state.arguments().isEmpty())
      for (uint word : qdbus_cast<QList<uint>>(state.arguments().at(0))) node.states.push_back(word);
    QDBusMessage extents = Call(service, path, "org.a11y.atspi.Component", "GetExtents", {0u});
    if (!extents.arguments().isEmpty()) {
      const auto box = extents.arguments().at(0).value<QDBusArgument>();
      int x = 0, y = 0, w = 0, h = 0;
      box.beginStructure();
      box >> x >> y >> w >> h;
      box.endStructure();
      node.extents = QRect(x, y, w, h);
    }
    nodes->push_back(node);
    for (const auto& [s, p] : Children(service, path)) Walk(s, p, depth + 1, nodes);
  }

  QDBusConnection bus_;
};

}  // namespace towari
