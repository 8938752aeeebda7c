// desktop_test.cpp: the test desktop itself comes up whole and leaves nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "towari/testdesk.h"

namespace towari::testdesk {
namespace {

// Live processes (not zombies) with this entry in their environment.
std::vector<pid_t> ProcessesWithEnv(const std::string& entry) {
  std::vector<pid_t> found;
  const std::string needle = entry + '\0';
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    const std::string environ((std::istreambuf_iterator<char>(in)), {});
    if (("\0" + environ).find('\0' + needle) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

TEST(TestDesktop, ComesUpWithTrayAndLeavesNothingBehind) {
  std::string error;
  auto desk = Desktop::Start({.window_manager = true, .tray = true}, &error);
  ASSERT_NE(desk, nullptr) << error;
  std::string runtime_dir;
  for (const std::string& e : desk->env())
    if (e.starts_with("XDG_RUNTIME_DIR=")) runtime_dir = e.substr(16);
  ASSERT_FALSE(runtime_dir.empty());

  TitleClient client = desk->StartTitleClient({"--net-name", "client"});
  ASSERT_TRUE(client) << client.error;
  Process* xterm = desk->Spawn({"xterm", "-e", "sh", "-c", "exec sleep 1000"});
  ASSERT_NE(xterm, nullptr);
  ASSERT_NE(desk->WaitForWindowOfPid(xterm->pid()), 0u);
  EXPECT_NE(desk->WaitForWindowTitled("client"), 0u);

  const std::vector<pid_t> pids = desk->pids();
  EXPECT_GE(pids.size(), 6u);  // Xvfb, bus, openbox, tray, client, xterm
  desk.reset();
  for (pid_t pid : pids) {
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1) << pid << " still exists";  // reaped, not a zombie
    EXPECT_EQ(errno, ESRCH) << pid;
  }
  // The xterm's shell is not ours to reap, but must not outlive the desktop:
  // it dies of SIGHUP once the xterm has gone. Wait for each such exit.
  // (The display number may already serve another test's server.)
  for (pid_t pid : ProcessesWithEnv("XDG_RUNTIME_DIR=" + runtime_dir)) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;  // gone already
    pollfd fd{pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 2000), 1) << "process " << pid << " outlived the desktop";
    close(pidfd);
  }
  EXPECT_FALSE(std::filesystem::exists(runtime_dir));
}

TEST(TestDesktop, MissingXvfbIsAnErrorNotASkip) {
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  std::string error;
  auto desk = Desktop::Start({}, &error);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(desk, nullptr);
  EXPECT_NE(error.find("Xvfb"), std::string::npos) << error;
}

}  // namespace
}  // namespace towari::testdesk
