// instance_app_test.cpp: one program per display, whatever a later start's
// environment, and never another user's: the real program on a private
// desktop, checked from outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app_fixture.h"
#include "control_centre.h"
#include "layout.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using testdesk::Desktop;
using testdesk::RawProperty;
using testdesk::Window;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const std::vector<std::string> kLines = {"一行目です。", "二行目です。", "三行目です。", "四行目です。"};

// TOWARI_PROGRAM runs these tests against another build of the program.
std::string Program() {
  const char* other = std::getenv("TOWARI_PROGRAM");
  return other && *other ? other : TOWARI_BINARY;
}

fs::path PrivateDir(const fs::path& parent, const std::string& name, uid_t owner = getuid()) {
  const fs::path dir = parent / name;
  fs::create_directories(dir);
  chmod(dir.c_str(), 0700);
  if (owner != getuid() && chown(dir.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << dir;
  return dir;
}

class InstanceTest : public ProgramAndAForeignWindow {
 protected:
  static void SetUpTestSuite() { StartDesktop(false); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    // Short: a socket's path inside it must stay under 108 bytes.
    char dir[] = "/tmp/towari-inst-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    chmod(dir_.c_str(), 0755);  // another user's program reads the text too
    novel_ = (dir_ / "novel.txt").string();
    std::ofstream out(novel_, std::ios::binary);
    for (const auto& l : kLines) out << l << "\n";
  }

  testdesk::Process* Start(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& env = {},
                           const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(Program());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> full_env = {"LANG=C.UTF-8"};
    full_env.insert(full_env.end(), env.begin(), env.end());
    testdesk::Process* p = desk_->Spawn(argv, full_env);
    if (p) programs_.push_back(p);
    return p;
  }
  bool Ends(testdesk::Process* p, testdesk::Timeout t = 15s) {
    return desk_->WaitUntil([&] { return !p->running(); }, t);
  }
  // The line the program (or Qt) wrote to stderr that contains `text`.
  bool LogSays(const std::string& text, testdesk::Timeout t = 15s) {
    return desk_->WaitUntil([&] { return desk_->Log().find(text) != std::string::npos; }, t);
  }

  // The first program, with the novel, carrying its first line in a foreign window.
  void StartFirstAndChooseForeignWindow() {
    StartForeign("300x200+600+400");
    first_ = Start({novel_});
    ASSERT_NE(first_, nullptr);
    main_ = desk_->WaitForWindowOfPid(first_->pid(), 20s);
    ASSERT_NE(main_, 0u) << desk_->Log();
    ASSERT_TRUE(WaitMainTitle("1/5"));
    ChooseForeignWindow(kLines[0]);
  }
  // Every client window of a process.
  std::vector<Window> WindowsOf(pid_t pid) {
    std::vector<Window> found;
    for (Window w : desk_->ClientListStacking()) {
      RawProperty p = desk_->ReadProperty(w, "_NET_WM_PID");
      if (p.exists && p.bytes.size() == 4 &&
          *reinterpret_cast<const std::uint32_t*>(p.bytes.data()) == static_cast<std::uint32_t>(pid))
        found.push_back(w);
    }
    return found;
  }
  void EndFirstAndCheckTheTitleIsWhole() {
    Run({"wmctrl", "-i", "-c", std::to_string(main_)});
    EXPECT_TRUE(Ends(first_));
    EXPECT_EQ(desk_->ReadProperty(foreign_window_, "_NET_WM_NAME"), own_net_);
    EXPECT_EQ(desk_->ReadProperty(foreign_window_, "WM_NAME"), own_wm_);
  }

  std::string novel_;
  testdesk::Process* first_ = nullptr;
};

// How a later start on the same display can differ from the first.
struct LaterStart {
  const char* name;
  // Environment and command prefix of the later start, made in `dir`.
  std::function<void(const Desktop& desk, const fs::path& dir, std::vector<std::string>* env,
                     std::vector<std::string>* prefix)>
      make;
};

void PrintTo(const LaterStart& s, std::ostream* os) { *os << s.name; }

class SecondStartTest : public InstanceTest, public testing::WithParamInterface<LaterStart> {};

// A later start hands its file and --line over to the running program and
// ends at once, status 0, without a window of its own; when the first ends,
// the foreign window has its own title back, both properties whole.
TEST_P(SecondStartTest, HandsItsFileToTheOneProgramOfTheDisplay) {
  StartFirstAndChooseForeignWindow();
  std::vector<std::string> env, prefix;
  GetParam().make(*desk_, dir_, &env, &prefix);
  testdesk::Process* second = Start({"--line", "3", novel_}, env, prefix);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(Ends(second)) << "the later start runs as a second program";
  EXPECT_EQ(second->exit_status(), 0);
  EXPECT_TRUE(WaitMainTitle("3/5")) << desk_->Title(main_).value_or("<none>");
  EXPECT_TRUE(WaitForeignTitle(kLines[2])) << desk_->Title(foreign_window_).value_or("<none>");
  EXPECT_EQ(WindowsOf(second->pid()).size(), 0u);
  EndFirstAndCheckTheTitleIsWhole();
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SecondStartTest,
    testing::Values(
        LaterStart{"AnotherRuntimeFolder",
                   [](const Desktop&, const fs::path& dir, auto* env, auto*) {
                     env->push_back("XDG_RUNTIME_DIR=" + PrivateDir(dir, "other-login").string());
                   }},
        LaterStart{"NoRuntimeFolder",
                   [](const Desktop&, const fs::path&, auto*, auto* prefix) {
                     *prefix = {"env", "-u", "XDG_RUNTIME_DIR"};
                   }},
        LaterStart{"DisplaySpeltUnix",
                   [](const Desktop& desk, const fs::path&, auto* env, auto*) {
                     env->push_back("DISPLAY=unix" + desk.display());
                   }},
        LaterStart{"DisplayWithScreen",
                   [](const Desktop& desk, const fs::path&, auto* env, auto*) {
                     env->push_back("DISPLAY=" + desk.display() + ".0");
                   }},
        // What a lost socket leaves: the folder as it was, without it.
        LaterStart{"SocketRemoved",
                   [](const Desktop& desk, const fs::path&, auto*, auto*) {
                     std::string runtime;
                     for (const auto& e : desk.env())
                       if (e.starts_with("XDG_RUNTIME_DIR=")) runtime = e.substr(16);
                     for (const auto& f : fs::directory_iterator(runtime))
                       if (f.is_socket()) fs::remove(f.path());
                   }}),
    [](const testing::TestParamInfo<LaterStart>& info) { return std::string(info.param.name); });

// Another user's program holds the display: a start here is refused with
// one line, status 1, and hands that user nothing.
TEST_F(InstanceTest, AStartBesideAnotherUsersProgramIsRefused) {
  ASSERT_EQ(getuid(), 0u) << "needs to start a program as another user";
  const fs::path home = PrivateDir(dir_, "nobody-home", kNobody);
  testdesk::Process* theirs =
      Start({}, {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string(),
                 "XDG_CONFIG_HOME=" + home.string(), "XDG_CACHE_HOME=" + home.string(),
                 "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"},
            {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
             "--clear-groups"});
  ASSERT_NE(theirs, nullptr);
  const Window their_window = desk_->WaitForWindowOfPid(theirs->pid(), 20s);
  ASSERT_NE(their_window, 0u) << desk_->Log();
  const auto their_title = desk_->Title(their_window);

  testdesk::Process* ours = Start({novel_});
  ASSERT_NE(ours, nullptr);
  ASSERT_TRUE(Ends(ours)) << "the start runs as a second program";
  EXPECT_EQ(ours->exit_status(), 1);
  EXPECT_TRUE(LogSays("another user (nobody) runs towari on this display")) << desk_->Log();
  EXPECT_TRUE(theirs->running());
  EXPECT_EQ(desk_->Title(their_window), their_title);  // our file never reached them
  EXPECT_EQ(WindowsOf(ours->pid()).size(), 0u);
}

// On X the display alone says who runs: the start loads no network library
// (QtNetwork, and Kerberos and libproxy behind it) for a local socket.
TEST_F(InstanceTest, AStartOnXLoadsNoNetworkLibrary) {
  testdesk::Process* first = Start({novel_});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(desk_->WaitForWindowOfPid(first->pid(), 20s), 0u) << desk_->Log();
  std::ifstream maps("/proc/" + std::to_string(first->pid()) + "/maps");
  std::stringstream mapped;
  mapped << maps.rdbuf();
  for (const char* library : {"libQt6Network.so", "libgssapi_krb5.so", "libproxy.so"}) {
    EXPECT_EQ(mapped.str().find(library), std::string::npos) << library;
  }
}

// Without a display that says who runs, the lock and socket live only in a
// folder of this user alone; in any other the program runs alone, says why,
// and leaves nothing there.
struct RuntimeFolder {
  const char* name;
  std::function<fs::path(const fs::path& dir)> make;  // the XDG_RUNTIME_DIR to give
  bool accepted;
};

void PrintTo(const RuntimeFolder& f, std::ostream* os) { *os << f.name; }

class RuntimeFolderTest : public InstanceTest, public testing::WithParamInterface<RuntimeFolder> {};

TEST_P(RuntimeFolderTest, HoldsTheLockAndSocketOnlyWhenItIsThisUsersAlone) {
  const fs::path runtime = GetParam().make(dir_);
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "DISPLAY=",
                                        "XDG_RUNTIME_DIR=" + runtime.string()};
  const std::string real = fs::canonical(runtime).string();
  struct stat before {};
  ASSERT_EQ(stat(real.c_str(), &before), 0);
  testdesk::Process* first = Start({novel_}, env);
  ASSERT_NE(first, nullptr);
  auto held = [&] {
    int n = 0;
    for (const auto& f : fs::directory_iterator(real)) n += f.path().filename().string().starts_with("towari-");
    return n;
  };
  if (GetParam().accepted) {
    ASSERT_TRUE(desk_->WaitUntil([&] { return held() == 2; }, 15s)) << "no lock and socket";
    testdesk::Process* second = Start({novel_}, env);
    ASSERT_TRUE(Ends(second));
    EXPECT_EQ(second->exit_status(), 0);
    EXPECT_TRUE(first->running());
    return;
  }
  EXPECT_TRUE(LogSays(runtime.string() + " is not a folder of this user alone")) << desk_->Log();
  EXPECT_TRUE(first->running());
  EXPECT_EQ(held(), 0);
  struct stat after {};
  ASSERT_EQ(stat(real.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode) << "changed behind the user's back";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RuntimeFolderTest,
    testing::Values(
        RuntimeFolder{"OursAlone", [](const fs::path& dir) { return PrivateDir(dir, "runtime"); },
                      true},
        RuntimeFolder{"OpenToOthers",
                      [](const fs::path& dir) {
                        const fs::path p = PrivateDir(dir, "runtime");
                        chmod(p.c_str(), 0755);
                        return p;
                      },
                      false},
        RuntimeFolder{"ASymbolicLink",
                      [](const fs::path& dir) {
                        const fs::path link = dir / "runtime-link";
                        fs::create_directory_symlink(PrivateDir(dir, "runtime"), link);
                        return link;
                      },
                      false},
        RuntimeFolder{"AnotherUsers",
                      [](const fs::path& dir) { return PrivateDir(dir, "runtime", kNobody); }, false}),
    [](const testing::TestParamInfo<RuntimeFolder>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace towari
