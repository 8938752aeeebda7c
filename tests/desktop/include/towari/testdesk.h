// testdesk.h: a private headless desktop for test suites.
//
// Desktop::Start brings up Xvfb on a free display, a session bus, openbox and
// optionally a tray host, and every process it starts for a test is its own
// process group, ended by PID in reverse order when the desktop goes. Waits
// are bounded polls; nothing here sleeps for a fixed time.
//
//   std::string error;
//   auto desk = towari::testdesk::Desktop::Start({}, &error);
//   ASSERT_TRUE(desk) << error;  // fail, not skip: CI installs Xvfb
//   auto client = desk->StartTitleClient({"--net-name", "日本語"});
//   ASSERT_TRUE(client) << client.error;
//   EXPECT_EQ(desk->Title(client.windows[0]), "日本語");
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace towari::testdesk {

using Window = std::uint32_t;
using Timeout = std::chrono::milliseconds;
inline constexpr Timeout kDefaultTimeout{5000};

// A child process in a process group of its own. Its stdin is a socket of
// ours; its stdout a pipe to ReadLine (read it if the child is chatty: a full
// pipe stops it); its stderr goes to the desktop's log.
class Process {
 public:
  Process(pid_t pid, int stdin_fd, int stdout_fd, std::string name);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& name() const { return name_; }
  bool running();  // false once it has exited (and was reaped)
  // Its exit status once reaped, when it exited rather than died of a signal.
  std::optional<int> exit_status() const { return exit_status_; }

  // One line of its stdout without the newline; nullopt on timeout or EOF.
  // A timeout of 0 takes only a line that has already come.
  std::optional<std::string> ReadLine(Timeout timeout = kDefaultTimeout);
  bool WriteLine(std::string_view line);

  // Signals its whole process group.
  void Signal(int signal);
  // SIGTERM to the group, SIGKILL after a bounded wait; reaps it. Idempotent.
  void Stop(Timeout grace = std::chrono::milliseconds(2000));

 private:
  pid_t pid_;
  int stdin_fd_, stdout_fd_;
  std::string name_;
  std::string buffer_;
  bool reaped_ = false;
  std::optional<int> exit_status_;
  void Reaped(int status);
};

// A property read from outside, raw.
struct RawProperty {
  bool exists = false;
  std::string type;  // atom name
  int format = 0;
  std::string bytes;
  friend bool operator==(const RawProperty&, const RawProperty&) = default;
};
RawProperty Utf8Property(std::string_view utf8);      // UTF8_STRING, 8
// Bytes as lower-case hex, as the title client's commands take them.
std::string Hex(std::string_view bytes);
RawProperty StringProperty(std::string_view latin1);  // STRING, 8

struct Geometry {
  int x = 0, y = 0;  // the window's own origin on the root, inside any frame
  unsigned width = 0, height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// towari_title_client, started by Desktop::StartTitleClient.
struct TitleClient {
  Process* process = nullptr;
  std::vector<Window> windows;  // from its "ready" line, in creation order
  std::string error;            // empty when it started
  explicit operator bool() const { return error.empty(); }

  // Sends one command and returns its answer ("ok", "ready WID", "error ...").
  std::string Send(std::string_view command, Timeout timeout = kDefaultTimeout);
  bool Ok(std::string_view command) { return Send(command) == "ok"; }
  // "create" with these options; the new window, also appended to windows.
  std::optional<Window> Create(const std::vector<std::string>& options);
};

struct Options {
  bool window_manager = true;  // openbox
  bool tray = false;           // tint2 or trayer, owning _NET_SYSTEM_TRAY_S0
  std::string screen = "1280x800";  // the screen's size, as Xvfb takes it
};

class Desktop {
 public:
  // nullptr with *error set when a part did not come up in time.
  static std::unique_ptr<Desktop> Start(const Options& options, std::string* error);
  ~Desktop();  // ends everything it started, last started first
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  Window root() const;
  // Environment for children: ours, with DISPLAY, DBUS_SESSION_BUS_ADDRESS and
  // a fresh XDG_RUNTIME_DIR; no WAYLAND_DISPLAY.
  const std::vector<std::string>& env() const { return env_; }
  // Puts those variables into this process's environment (for Qt tests).
  void ExportToThisProcess() const;
  std::string Log() const;  // what the children wrote to stderr

  // Starts a child (argv[0] looked up in PATH). The desktop owns it and ends
  // it in teardown; Process::Stop ends it sooner. Null when it cannot start.
  Process* Spawn(const std::vector<std::string>& argv,
                 const std::vector<std::string>& extra_env = {});
  TitleClient StartTitleClient(const std::vector<std::string>& args,
                               Timeout timeout = kDefaultTimeout);

  // The first top-level client window that matches, polled until the timeout;
  // 0 when none did. Clients are those of _NET_CLIENT_LIST when a manager runs,
  // else the root's mapped children.
  Window WaitForWindow(const std::function<bool(Window)>& match, Timeout timeout = kDefaultTimeout);
  Window WaitForWindowOfPid(pid_t pid, Timeout timeout = kDefaultTimeout);
  Window WaitForWindowTitled(std::string_view utf8, Timeout timeout = kDefaultTimeout);

  RawProperty ReadProperty(Window window, std::string_view name);
  void WriteProperty(Window window, std::string_view name, const RawProperty& value);
  // _NET_WM_NAME when UTF8_STRING, else WM_NAME when STRING or UTF8_STRING.
  std::optional<std::string> Title(Window window);
  std::vector<Window> ClientListStacking();  // bottom to top
  std::optional<Geometry> GetGeometry(Window window);
  std::vector<std::string> AtomList(Window window, std::string_view name);  // type ATOM
  bool Exists(Window window);

  // Polls pred until it holds; wakes on property changes of windows watched
  // by WaitForProperty and of the root.
  bool WaitUntil(const std::function<bool()>& pred, Timeout timeout = kDefaultTimeout);
  bool WaitForProperty(Window window, std::string_view name,
                       const std::function<bool(const RawProperty&)>& pred,
                       Timeout timeout = kDefaultTimeout);
  bool WaitForPropertyEquals(Window window, std::string_view name, const RawProperty& value,
                             Timeout timeout = kDefaultTimeout);

  // Waits until a program of ours has handled everything sent to it before
  // (input, property changes): it answers a _TOWARI_SYNC message to its
  // window by setting _TOWARI_SYNCED there to the serial sent. Then a test
  // can check at once that something did not happen. False on timeout.
  bool SyncWith(Window program_window, Timeout timeout = kDefaultTimeout);

  // Asks the manager to raise a window, and waits until it is topmost.
  bool Raise(Window window, Timeout timeout = kDefaultTimeout);

  // Ends openbox; its properties on the root stay behind, stale.
  void StopWindowManager();
  Process& server() { return *server_; }
  // Every process started, daemons included, for checks after teardown.
  std::vector<pid_t> pids() const;

 private:
  Desktop() = default;
  bool Boot(const Options& options, std::string* error);
  // fd3 >= 0 becomes the child's descriptor 3; without capture_stdout its
  // stdout goes to the log, so that nobody has to read it.
  Process* SpawnOne(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                    int fd3, bool capture_stdout);
  void LogLine(const std::string& line);
  bool WindowManagerManages();
  struct Probe;
  std::unique_ptr<Probe> probe_;
  std::string runtime_dir_;
  std::string display_;
  std::vector<std::string> env_;
  int log_fd_ = -1;
  std::vector<std::unique_ptr<Process>> processes_;  // in start order
  Process* server_ = nullptr;
  Process* window_manager_ = nullptr;
};

}  // namespace towari::testdesk
