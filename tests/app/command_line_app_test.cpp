// command_line_app_test.cpp: the real program started from a shell: what it
// says on stderr, and how it ends, for each kind of command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "towari/testdesk.h"

namespace towari {
namespace {

using testdesk::Desktop;
using namespace std::chrono_literals;

struct Ended {
  int status = -1;  // the exit status, -1 when it did not end in time
  // On a timeout this still holds whatever arrived before the deadline, so a failed check can
  // print it.
  std::string err;
};

// Runs the program to its end with this environment and no display; its
// stdout goes to `out_path`, its stderr is kept.
Ended RunWithoutADisplay(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_env,
                         const char* out_path = "/dev/null") {
  // The environment is built from nothing, so a DISPLAY or WAYLAND_DISPLAY of the shell running
  // the tests does not reach the program unless a case adds it.
  std::vector<std::string> env = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<std::string> argv = {TOWARI_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // These point into the strings of argv and env, so both vectors must be complete by now: adding
  // to them later could move the strings. posix_spawn finds the end of each array by its null
  // pointer.
  std::vector<char*> argv_c, env_c;
  for (auto& a : argv) argv_c.push_back(a.data());
  for (auto& e : env) env_c.push_back(e.data());
  argv_c.push_back(nullptr);
  env_c.push_back(nullptr);
  Ended ended;
  int err[2];
  // O_CLOEXEC closes both pipe ends in the child at exec. The copy made on descriptor 2 does not
  // inherit the flag, so stderr stays open there.
  if (pipe2(err, O_CLOEXEC) != 0) return ended;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // There is no O_CREAT, so the path must already exist. With /dev/full the open succeeds and the
  // writes fail with ENOSPC, which is how the full disk cases arise.
  posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end, or read would never report end of file and the loop
  // would run until the deadline.
  close(err[1]);
  if (rc == 0) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool closed = false;  // its stderr, as it ends
    while (!closed) {
      // The time left is worked out afresh on each pass, so a program that keeps printing a little
      // cannot stretch the 20 seconds.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd = {err[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(err[0], buffer, sizeof buffer);
      closed = n <= 0;
      if (n > 0) ended.err.append(buffer, static_cast<std::size_t>(n));
    }
    // A program that still holds its stderr at the deadline would block the waitpid below, so it
    // is killed first and then reaped.
    if (!closed) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal is reported as a shell does it: SIGSEGV, 11, gives 139. After a timeout the status
    // stays -1, so our own SIGKILL does not show up as 137.
    if (closed) ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(err[0]);
  return ended;
}

struct NoDisplayCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> env;
  const char* out_path;
  int status;
  // Every string in says must occur in stderr and none in never_says may. The search is
  // case-sensitive, so "unknown option --bogus" can be required while "Unknown option" is ruled
  // out.
  std::vector<std::string> says, never_says;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class CommandLineWithoutADisplayTest : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(CommandLineWithoutADisplayTest, SaysWhatIsWrongInItsOwnWords) {
  const NoDisplayCase& c = GetParam();
  const Ended ended = RunWithoutADisplay(c.arguments, c.env, c.out_path);
  EXPECT_EQ(ended.status, c.status) << ended.err;
  for (const auto& s : c.says) EXPECT_NE(ended.err.find(s), std::string::npos) << s << " in " << ended.err;
  for (const auto& s : c.never_says) EXPECT_EQ(ended.err.find(s), std::string::npos) << s << " in " << ended.err;
  // Exactly one newline means the whole message is a single finished line; an extra warning from a
  // library would fail the case.
  EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineWithoutADisplayTest,
    testing::Values(
        NoDisplayCase{"VersionToAFullDisk", {"--version"}, {}, "/dev/full", 1, {"write error", "No space"}, {}},
        NoDisplayCase{"HelpToAFullDisk", {"--help"}, {}, "/dev/full", 1, {"write error"}, {}},
        NoDisplayCase{"UnknownOption", {"--bogus"}, {}, "/dev/null", 1,
                      {"--bogus というオプションはありません", "unknown option --bogus", "--help"},
                      {"Unknown option"}},
        NoDisplayCase{"OptionWithoutItsValue", {"a.txt", "--display"}, {}, "/dev/null", 1,
                      {"--display には値を続けてください", "--display needs a value"}, {"Missing value"}},
        NoDisplayCase{"ANamedDisplayThatIsNotThere", {}, {"DISPLAY=:399"}, "/dev/null", 1,
                      {":399", "no X server answers there", "check the name"}, {"DISPLAY=:0", "name one"}},
        NoDisplayCase{"AWaylandSessionWithoutXwayland", {}, {"WAYLAND_DISPLAY=wayland-0"}, "/dev/null", 1,
                      {"Xwayland", "Wayland"}, {"DISPLAY=:0"}}),
    [](const testing::TestParamInfo<NoDisplayCase>& i) { return std::string(i.param.name); });

// On a desktop, the program starts whatever its file's fate, and says on
// stderr what it could not do with its command line.
class CommandLineOnADesktopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    desk_ = Desktop::Start({}, &error);
    error_ = error;
  }
  static void TearDownTestSuite() { desk_.reset(); }

  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // app_ for null.
    ASSERT_NE(desk_, nullptr) << error_;
    // The process id and test name keep concurrent runs and neighbouring tests out of each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("towari-cl-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    novel_ = (dir_ / "novel.txt").string();
    // Three newlines, yet the tests expect "1/4" in the title: the empty piece after the last
    // newline counts as a line.
    std::ofstream(novel_, std::ios::binary) << "一行目\n二行目\n三行目\n";
    binary_ = (dir_ / "image.bin").string();
    std::ofstream(binary_, std::ios::binary) << std::string(4096, '\0');
  }
  void TearDown() override {
    if (app_) app_->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Starts it; its window once it is up.
  testdesk::Window Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {TOWARI_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    app_ = desk_->Spawn(argv, {"LANG=C.UTF-8"});
    // 0 stands for no window, so callers need just one check against 0.
    if (!app_) return 0;
    return desk_->WaitForWindowOfPid(app_->pid(), 20s);
  }
  // The program's stderr goes to the desktop's log.
  bool LogSays(const std::string& text) {
    // The text may reach the log after the window is up, so it is polled for rather than looked up
    // once.
    return desk_->WaitUntil([&] { return desk_->Log().find(text) != std::string::npos; }, 10s);
  }

  static inline std::unique_ptr<Desktop> desk_;
  static inline std::string error_;
  std::filesystem::path dir_;
  std::string novel_, binary_;
  testdesk::Process* app_ = nullptr;
};

TEST_F(CommandLineOnADesktopTest, AMissingFileIsNamedOnStderr) {
  const std::string missing = (dir_ / "missing.txt").string();
  ASSERT_NE(Start({missing}), 0u) << desk_->Log();
  EXPECT_TRUE(LogSays("cannot read " + missing + ": no such file")) << desk_->Log();
  EXPECT_TRUE(LogSays("「" + missing + "」を読み込めませんでした")) << desk_->Log();
}

TEST_F(CommandLineOnADesktopTest, AFileThatIsNotTextIsNamedOnStderr) {
  ASSERT_NE(Start({binary_}), 0u) << desk_->Log();
  EXPECT_TRUE(LogSays("cannot read " + binary_ + ": not a text file")) << desk_->Log();
}

TEST_F(CommandLineOnADesktopTest, ASecondFileIsSaidToBeLeftOut) {
  const std::string second = (dir_ / "second.txt").string();
  const testdesk::Window w = Start({novel_, second});
  ASSERT_NE(w, 0u) << desk_->Log();
  // The 4 shows that the first file was the one loaded. The second was never created, yet the
  // message expected is that it is left out, not that it cannot be read.
  EXPECT_TRUE(desk_->WaitUntil([&] { return desk_->Title(w) == "1/4"; }, 10s));
  EXPECT_TRUE(LogSays(second + " is left out")) << desk_->Log();
}

TEST_F(CommandLineOnADesktopTest, ALineWithoutAFileIsSaidToGoNowhere) {
  ASSERT_NE(Start({"--line", "5"}), 0u) << desk_->Log();
  EXPECT_TRUE(LogSays("--line 5: there is no FILE")) << desk_->Log();
}

// "-" reads a pipe as the text, and a pipe of binary data is refused as a file is.
TEST_F(CommandLineOnADesktopTest, ADashReadsStandardInput) {
  // After the script, sh takes the next word as $0, here the program, and the one after as $1, the
  // file to pipe. The process started is the shell, so the window is looked for by title instead
  // of by pid.
  app_ = desk_->Spawn({"sh", "-c", "cat \"$1\" | \"$0\" -", TOWARI_BINARY, novel_}, {"LANG=C.UTF-8"});
  ASSERT_NE(app_, nullptr);
  EXPECT_NE(desk_->WaitForWindowTitled("1/4", 20s), 0u) << desk_->Log();
}

TEST_F(CommandLineOnADesktopTest, ADashRefusesBinaryStandardInput) {
  app_ = desk_->Spawn({"sh", "-c", "cat \"$1\" | \"$0\" -", TOWARI_BINARY, binary_}, {"LANG=C.UTF-8"});
  ASSERT_NE(app_, nullptr);
  EXPECT_TRUE(LogSays("cannot read standard input: not a text file")) << desk_->Log();
}

}  // namespace
}  // namespace towari
