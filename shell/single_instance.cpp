// single_instance.cpp: the display's word on who runs, or a lock file and a
// local socket beside it in a folder of this user alone.
#include "single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace towari::shell {
namespace {

constexpr int kConnectMs = 5000;  // the first start may still be coming up
// A later start's request over the socket: one line, sent at once.
constexpr qint64 kMaxRequestBytes = static_cast<qint64>(DisplayInstance::kMaxRequestBytes);
constexpr int kRequestMs = 5000;

QString Line(const QString& ja, const QString& en) {
  return QStringLiteral("towari: %1 / %2").arg(ja, en);
}

QString RunsAlone(const QString& ja_why, const QString& en_why) {
  return Line(ja_why + QStringLiteral("ので、後の起動からファイルを受け取らずに動きます"),
              en_why + QStringLiteral(": this copy runs alone and takes no files from later starts"));
}

// One line: "OPEN <path>", "OPEN <path> <line>" or "SHOW", the path in
// UTF-8 as hex so that any name goes through.
QByteArray Request(const QString& file, std::optional<int> line) {
  if (file.isEmpty()) return "SHOW\n";
  QByteArray request = "OPEN " + file.toUtf8().toHex();
  if (line) request += " " + QByteArray::number(*line);
  return request + "\n";
}

#ifndef _WIN32
QString UserName(std::uint32_t uid) {
  if (const passwd* pw = getpwuid(uid); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
  return QStringLiteral("uid %1").arg(uid);
}
#endif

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

QString SingleInstance::PrivateFolder(QString* why) {
#ifdef _WIN32
  // Named in the user's own profile; the pipe's name is the user's too.
  why->clear();
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
#else
  // Never a shared temporary folder: whoever made a name there first would
  // hold the lock and be handed every file this user opens.
  const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
  if (dir.isEmpty()) {
    *why = RunsAlone(QStringLiteral("XDG_RUNTIME_DIR が設定されていない"),
                     QStringLiteral("XDG_RUNTIME_DIR is not set"));
    return {};
  }
  struct stat st {};
  const bool ours = lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
                    st.st_uid == getuid() && (st.st_mode & 07777) == 0700;
  if (!ours) {
    const QString name = QString::fromLocal8Bit(dir);
    *why = RunsAlone(
        QStringLiteral("%1 はこのユーザーだけのフォルダーではない（所有者、権限 0700、"
                       "シンボリックリンクでないこと）")
            .arg(name),
        QStringLiteral("%1 is not a folder of this user alone (owner, mode 0700, not a symbolic "
                       "link)")
            .arg(name));
    return {};
  }
  why->clear();
  return QString::fromLocal8Bit(dir);
#endif
}

std::unique_ptr<SingleInstance> SingleInstance::Claim(std::unique_ptr<DisplayInstance> display,
                                                      const QString& file, std::optional<int> line,
                                                      Start* start) {
  *start = Start{};
  if (!display) {
    QString why;
    const QString folder = PrivateFolder(&why);
    if (folder.isEmpty()) {
      start->message = why;
      return nullptr;
    }
    return ClaimLocal(folder, DefaultKey(), file, line, start);
  }
  switch (display->ClaimDisplay()) {
    case DisplayInstance::Claim::kOurs:
      return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(display)));
    case DisplayInstance::Claim::kFailed:
      start->message = RunsAlone(QStringLiteral("ディスプレイがトワリの有無に答えない"),
                                 QStringLiteral("the display did not say whether towari runs"));
      return nullptr;
    case DisplayInstance::Claim::kOtherUser: {
      start->verdict = Verdict::kRefused;
      QString ja = QStringLiteral("別のユーザー"), en = QStringLiteral("another user");
#ifndef _WIN32
      if (const auto uid = display->owner_uid()) {
        ja += QStringLiteral("（%1）").arg(UserName(*uid));
        en += QStringLiteral(" (%1)").arg(UserName(*uid));
      }
#endif
      start->message =
          Line(QStringLiteral("このディスプレイでは%1のトワリが動いています。トワリは一つのディスプ"
                              "レイに一つだけ動きます")
                   .arg(ja),
               QStringLiteral("%1 runs towari on this display, and one runs per display").arg(en));
      return nullptr;
    }
    case DisplayInstance::Claim::kRunning:
      break;
  }
  const QString absolute = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
  const QByteArray request = Request(absolute, line);
  switch (display->Hand(std::string_view(request.constData(), static_cast<std::size_t>(request.size())))) {
    case DisplayInstance::Handed::kDone:
      start->verdict = Verdict::kHandedOver;
      break;
    case DisplayInstance::Handed::kRefused:
      start->verdict = Verdict::kRefused;
      start->message = Line(QStringLiteral("動いているトワリがファイルを受け取りませんでした"),
                            QStringLiteral("the running towari did not take the file"));
      break;
    case DisplayInstance::Handed::kNoAnswer:
      start->verdict = Verdict::kRefused;
      start->message = Line(QStringLiteral("このディスプレイで動いているトワリが応答しません"),
                            QStringLiteral("the towari running on this display does not answer"));
      break;
  }
  return nullptr;
}

std::unique_ptr<SingleInstance> SingleInstance::ClaimLocal(const QString& folder, const QString& key,
                                                           const QString& file,
                                                           std::optional<int> line, Start* start) {
  *start = Start{};
  const QString base = folder + "/" + key;
  const QString absolute = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
  auto lock = std::make_unique<QLockFile>(base + ".lock");
  lock->setStaleLockTime(0);  // stale only when its process has gone

  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (lock->tryLock(0)) {
      return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), base + ".socket", start));
    }
    // Another start holds it: hand over, once it listens.
    QLocalSocket socket;
    socket.connectToServer(base + ".socket");
    if (socket.waitForConnected(200)) {
      socket.write(Request(absolute, line));
      if (socket.waitForBytesWritten(2000)) {
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
        start->verdict = Verdict::kHandedOver;
        return nullptr;
      }
    }
    if (waited.elapsed() > kConnectMs) {
      // It does not answer: run on our own rather than not at all.
      start->message = RunsAlone(QStringLiteral("動いているトワリが応答しない"),
                                 QStringLiteral("the running towari does not answer"));
      return nullptr;
    }
    QThread::msleep(20);
  }
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, const QString& server_name, Start* start)
    : lock_(std::move(lock)) {
  QLocalServer::removeServer(server_name);  // left behind by a start that crashed
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(server_name)) {
    start->message = RunsAlone(QStringLiteral("%1 で待ち受けられない").arg(server_name),
                               QStringLiteral("cannot listen at %1").arg(server_name));
    return;
  }
  QObject::connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
}

SingleInstance::SingleInstance(std::unique_ptr<DisplayInstance> display) : display_(std::move(display)) {}

void SingleInstance::SetHandler(Handler handler) {
  handler_ = std::move(handler);
  if (!display_ || display_notifier_) return;
  const int fd = display_->descriptor();
  if (fd < 0) return;
  auto serve = [this] {
    display_->Serve([this](std::string_view request) {
      Take(QByteArray(request.data(), static_cast<qsizetype>(request.size())));
    });
  };
  display_notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(display_notifier_.get(), &QSocketNotifier::activated, this, serve);
  // Requests that came while the program was starting may already be read.
  QTimer::singleShot(0, this, serve);
}

void SingleInstance::Take(const QByteArray& request) {
  const QByteArray line = request.trimmed();
  QString file;
  std::optional<int> at;
  if (line.startsWith("OPEN ")) {
    const QList<QByteArray> words = line.mid(5).split(' ');
    file = QString::fromUtf8(QByteArray::fromHex(words.value(0)));
    bool ok = false;
    const int n = words.value(1).toInt(&ok);
    if (ok && n >= 1) at = n;
  } else if (line != "SHOW") {
    return;  // not ours
  }
  if (handler_) handler_(file, at);
}

void SingleInstance::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A start sends its one line at once: one that lingers or floods is cut off.
    QTimer::singleShot(kRequestMs, socket, [socket] { socket->abort(); });
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
        if (!line.endsWith('\n')) return socket->abort();  // longer than any request
        Take(line);
      }
      if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
    });
  }
}

}  // namespace towari::shell
