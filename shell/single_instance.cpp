// single_instance.cpp: a lock file names the running program, a local socket
// beside it takes the later starts' requests.
#include "single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace towari::shell {
namespace {

constexpr int kConnectMs = 5000;  // the first start may still be coming up

// The folder only this user can use: the session's runtime folder.
QString PrivateFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
}

// One line: "OPEN <path>", "OPEN <path> <line>" or "SHOW", the path in
// UTF-8 as hex so that any name goes through.
QByteArray Request(const QString& file, std::optional<int> line) {
  if (file.isEmpty()) return "SHOW\n";
  QByteArray request = "OPEN " + file.toUtf8().toHex();
  if (line) request += " " + QByteArray::number(*line);
  return request + "\n";
}

}  // namespace

QString SingleInstance::DefaultKey() {
  QString display = qEnvironmentVariable("DISPLAY");
  // ":0" and ":0.0" are one display; the screen is not part of it.
  if (const auto dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':')) display.truncate(dot);
  QString key = "towari-";
#ifndef _WIN32
  key += QString::number(getuid());
#else
  key += qEnvironmentVariable("USERNAME");
#endif
  key += "-" + display;
  for (QChar& c : key) {
    if (!c.isLetterOrNumber() && c != '-') c = '_';
  }
  return key;
}

std::unique_ptr<SingleInstance> SingleInstance::Claim(const QString& key, const QString& file,
                                                      std::optional<int> line, bool* handed_over) {
  *handed_over = false;
  const QString base = PrivateFolder() + "/" + key;
  const QString absolute = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
  auto lock = std::make_unique<QLockFile>(base + ".lock");
  lock->setStaleLockTime(0);  // stale only when its process has gone

  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (lock->tryLock(0)) return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), base + ".socket"));
    // Another start holds it: hand over, once it listens.
    QLocalSocket socket;
    socket.connectToServer(base + ".socket");
    if (socket.waitForConnected(200)) {
      socket.write(Request(absolute, line));
      if (socket.waitForBytesWritten(2000)) {
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
        *handed_over = true;
        return nullptr;
      }
    }
    if (waited.elapsed() > kConnectMs) {
      // It does not answer: run on our own rather than not at all.
      return std::unique_ptr<SingleInstance>(new SingleInstance(nullptr, QString()));
    }
    QThread::msleep(20);
  }
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, const QString& server_name)
    : lock_(std::move(lock)) {
  if (server_name.isEmpty()) return;
  QLocalServer::removeServer(server_name);  // left behind by a start that crashed
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(server_name);
  QObject::connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
}

void SingleInstance::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(64 * 1024).trimmed();
        QString file;
        std::optional<int> at;
        if (line.startsWith("OPEN ")) {
          const QList<QByteArray> words = line.mid(5).split(' ');
          file = QString::fromUtf8(QByteArray::fromHex(words.value(0)));
          bool ok = false;
          const int n = words.value(1).toInt(&ok);
          if (ok && n >= 1) at = n;
        } else if (line != "SHOW") {
          continue;  // not ours
        }
        if (handler_) handler_(file, at);
      }
    });
  }
}

}  // namespace towari::shell
