// single_instance.cpp: the display's word on who runs, or a lock file and a
// local socket beside it in a folder of this user alone.
#include "single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifdef _WIN32
#include <QLocalServer>
#include <QLocalSocket>
#else
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

#ifdef _WIN32
// A named pipe of this user's alone (UserAccessOption).
class RequestServer final : public QObject {
 public:
  using Take = std::function<void(const QByteArray&)>;
  static std::unique_ptr<RequestServer> Listen(const QString& name, Take take) {
    auto server = std::unique_ptr<RequestServer>(new RequestServer(std::move(take)));
    QLocalServer::removeServer(name);
    server->server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->server_.listen(name)) return nullptr;
    QObject::connect(&server->server_, &QLocalServer::newConnection, server.get(), &RequestServer::Accept);
    return server;
  }

 private:
  explicit RequestServer(Take take) : take_(std::move(take)) {}
  void Accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // A start sends its one line at once: one that lingers or floods is cut off.
      QTimer::singleShot(kRequestMs, socket, [socket] { socket->abort(); });
      QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
          const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
          if (!line.endsWith('\n')) return socket->abort();  // longer than any request
          take_(line);
        }
        if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
      });
    }
  }

  QLocalServer server_;
  Take take_;
};

// Hands `request` to the program listening at `name`; false when none does.
bool HandOver(const QString& name, const QByteArray& request) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(200)) return false;
  socket.write(request);
  if (!socket.waitForBytesWritten(2000)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
  return true;
}
#else
QString UserName(std::uint32_t uid) {
  if (const passwd* pw = getpwuid(uid); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
  return QStringLiteral("uid %1").arg(uid);
}

// Requests end at '\n'; `take` gets each whole line. False when the socket
// is past the bound and is to be cut off: longer than any request.
bool TakeLines(QByteArray& pending, const std::function<void(const QByteArray&)>& take) {
  for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
    if (nl > kMaxRequestBytes) return false;
    const QByteArray line = pending.left(nl + 1);
    pending.remove(0, nl + 1);
    take(line);
  }
  return pending.size() <= kMaxRequestBytes;
}

// A plain AF_UNIX socket, not QLocalServer: QtNetwork and the libraries
// behind it (Kerberos, libproxy, ...) would otherwise be loaded by every
// start, on X11 too, where the display carries the requests.
bool SocketAddress(const QString& path, sockaddr_un* address) {
  const QByteArray name = QFile::encodeName(path);
  *address = {};
  address->sun_family = AF_UNIX;
  if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  return true;
}

// Whether the other end of `fd` runs as this user.
bool PeerIsUs(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// One later start's connection: its line, then it is closed; one that
// lingers or floods is cut off.
class RequestConnection final : public QObject {
 public:
  RequestConnection(int fd, QObject* parent, const std::function<void(const QByteArray&)>& take)
      : QObject(parent), fd_(fd), take_(take), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, &RequestConnection::Read);
    QTimer::singleShot(kRequestMs, this, &RequestConnection::End);
  }
  ~RequestConnection() override {
    notifier_.setEnabled(false);
    ::close(fd_);
  }

 private:
  void Read() {
    if (reading_) return;  // a handler's own event loop: this call reads on
    reading_ = true;
    ReadAll();
    reading_ = false;
  }
  void ReadAll() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) return End();  // the start has said all, or is gone
      pending_.append(buffer, n);
      if (!TakeLines(pending_, take_)) return End();
    }
  }
  void End() {
    notifier_.setEnabled(false);
    deleteLater();
  }

  int fd_;
  std::function<void(const QByteArray&)> take_;
  QSocketNotifier notifier_;
  QByteArray pending_;
  bool reading_ = false;
};

class RequestServer final : public QObject {
 public:
  using Take = std::function<void(const QByteArray&)>;
  // Listening at `path`, which only this user may open (0600), in place of a
  // socket a start that crashed left there: the lock says none listens.
  static std::unique_ptr<RequestServer> Listen(const QString& path, Take take) {
    sockaddr_un address;
    if (!SocketAddress(path, &address)) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 16) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<RequestServer>(new RequestServer(fd, address.sun_path, std::move(take)));
  }
  ~RequestServer() override {
    notifier_.setEnabled(false);
    ::close(fd_);
    ::unlink(path_.constData());
  }

 private:
  RequestServer(int fd, QByteArray path, Take take)
      : fd_(fd), path_(std::move(path)), take_(std::move(take)), notifier_(fd, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, this, &RequestServer::Accept);
  }
  void Accept() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // The folder is ours alone; the peer's own word is checked as well,
      // so that no other user hands us a file.
      if (!PeerIsUs(c)) {
        ::close(c);
        continue;
      }
      new RequestConnection(c, this, take_);
    }
  }

  int fd_;
  QByteArray path_;
  Take take_;
  QSocketNotifier notifier_;
};

// Hands `request` to the program listening at `path`; false when none does
// (yet), or when the listener is not this user's.
bool HandOver(const QString& path, const QByteArray& request) {
  sockaddr_un address;
  if (!SocketAddress(path, &address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A connect waits for room in a full backlog, and a write for the reader,
  // each only so long.
  auto timeout = [fd](int ms) {
    const timeval t{ms / 1000, (ms % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t) == 0;
  };
  bool done = timeout(200) &&
              ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              PeerIsUs(fd) && timeout(2000);
  for (qsizetype sent = 0; done && sent < request.size();) {
    const ssize_t n = ::send(fd, request.constData() + sent, static_cast<std::size_t>(request.size() - sent),
                             MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) done = false;
    else sent += n;
  }
  ::close(fd);
  return done;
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
    if (HandOver(base + ".socket", Request(absolute, line))) {
      start->verdict = Verdict::kHandedOver;
      return nullptr;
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
    : lock_(std::move(lock)),
      server_(RequestServer::Listen(server_name, [this](const QByteArray& request) { Take(request); })) {
  if (!server_) {
    start->message = RunsAlone(QStringLiteral("%1 で待ち受けられない").arg(server_name),
                               QStringLiteral("cannot listen at %1").arg(server_name));
  }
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

}  // namespace towari::shell
