// single_instance_test.cpp: the local socket of the one-program claim, where
// no display says who runs: what it takes, and from whom. Windows has
// QLocalServer's named pipe in its place.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include "single_instance.h"

namespace towari::shell {
namespace {

constexpr uid_t kNobody = 65534;

struct Taken {
  QString file;
  std::optional<int> line;
};

class LocalInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    SingleInstance::Start start;
    first_ = SingleInstance::ClaimLocal(folder_.path(), "towari-test", {}, std::nullopt, &start);
    ASSERT_NE(first_, nullptr) << start.message.toStdString();
    ASSERT_TRUE(start.message.isEmpty()) << start.message.toStdString();
    first_->SetHandler([this](const QString& file, std::optional<int> line) {
      taken_.push_back({file, line});
    });
  }
  std::string Socket() const { return (folder_.path() + "/towari-test.socket").toStdString(); }
  // A later start of ours, as the program makes it.
  void SecondStart(const QString& file, std::optional<int> line) {
    SingleInstance::Start start;
    EXPECT_EQ(SingleInstance::ClaimLocal(folder_.path(), "towari-test", file, line, &start),
              nullptr);
    EXPECT_EQ(start.verdict, SingleInstance::Verdict::kHandedOver) << start.message.toStdString();
  }
  bool WaitTaken(std::size_t n) {
    return QTest::qWaitFor([&] { return taken_.size() >= n; }, 5000);
  }

  QTemporaryDir folder_;
  std::unique_ptr<SingleInstance> first_;
  std::vector<Taken> taken_;
};

TEST_F(LocalInstanceTest, ALaterStartsFileAndLineAreTakenAndTheSocketIsThisUsersAlone) {
  struct stat st {};
  ASSERT_EQ(lstat(Socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << (st.st_mode & 07777);
  SecondStart("/a folder/小説 1.txt", 12);
  SecondStart({}, std::nullopt);
  ASSERT_TRUE(WaitTaken(2));
  EXPECT_EQ(taken_[0].file.toStdString(), "/a folder/小説 1.txt");
  EXPECT_EQ(taken_[0].line, 12);
  EXPECT_EQ(taken_[1].file.toStdString(), "");
  EXPECT_EQ(taken_[1].line, std::nullopt);
}

// A client that connects and says nothing holds up no later start, and one
// that sends more than any request is cut off before it is taken.
TEST_F(LocalInstanceTest, ALingeringOrFloodingClientIsNotTaken) {
  auto connect_raw = [&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Socket().c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const int lingering = connect_raw();
  const int flooding = connect_raw();
  // "OPEN " and a path longer than any request, then its end.
  std::string flood = "OPEN " + std::string(DisplayInstance::kMaxRequestBytes + 10, '2') + "\n";
  ASSERT_EQ(send(flooding, flood.data(), flood.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(flood.size()));
  SecondStart("/home/after.txt", std::nullopt);
  ASSERT_TRUE(WaitTaken(1));
  close(lingering);
  close(flooding);
  SecondStart({}, std::nullopt);
  ASSERT_TRUE(WaitTaken(2));
  ASSERT_EQ(taken_.size(), 2u);
  EXPECT_EQ(taken_[0].file.toStdString(), "/home/after.txt");
  EXPECT_EQ(taken_[1].file.toStdString(), "");
}

// Even with the folder and the socket opened to others, another user's
// request is dropped: the peer's credentials say who sends it.
TEST_F(LocalInstanceTest, AnotherUsersRequestIsNotTaken) {
  ASSERT_EQ(getuid(), 0u) << "needs to run a client as another user";
  ASSERT_EQ(chmod(folder_.path().toLocal8Bit().constData(), 0711), 0);
  ASSERT_EQ(chmod(Socket().c_str(), 0666), 0);
  const std::string path = Socket();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(3);
    const char request[] = "OPEN 2f746d702f6f7468657273\n";  // "/tmp/others"
    _exit(write(fd, request, sizeof request - 1) == sizeof request - 1 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the other user's client failed: " << status;
  // Ours come after it: once both are taken, theirs would have been too.
  SecondStart("/home/ours.txt", std::nullopt);
  SecondStart({}, std::nullopt);
  ASSERT_TRUE(WaitTaken(2));
  for (const Taken& t : taken_) EXPECT_NE(t.file.toStdString(), "/tmp/others");
  EXPECT_EQ(taken_[0].file.toStdString(), "/home/ours.txt");
}

}  // namespace
}  // namespace towari::shell
#endif  // _WIN32
