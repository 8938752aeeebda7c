// desktop.cpp: Xvfb, a session bus, openbox and a tray host for one test suite.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "towari/testdesk.h"

// Builds a throwaway X desktop out of child processes, then drives and inspects it over an xcb
// connection of its own. Start calls Boot, which makes the folder, log and environment first, then
// brings up the X server, the connection, the bus and, on request, the window manager and a tray
// host. The display and the bus address join env_ as they become known, so children started later
// inherit them. SpawnOne records children in processes_ in start order, and the destructor ends
// them backwards. Window queries go through Probe, and waits on X state go through WaitUntil,
// which checks a condition again after an event or a short step.
extern char** environ;

namespace towari::testdesk {
namespace {

// Each startup wait gets the full ten seconds for itself, so Boot as a whole can take several
// times as long.
constexpr Timeout kStartTimeout{10000};
constexpr Timeout kPollStep{20};  // upper bound between two checks of a condition

// xcb allocates replies with malloc and leaves them to the caller, so they need free rather than
// delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// Null when the request failed, for example on a window that has gone, or when the connection
// broke; callers test it before reading a field.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Variables of the surrounding session that must not leak into ours.
bool Inherited(std::string_view entry) {
  // The '=' belongs to each entry so that only the whole name matches: "DISPLAY=" drops DISPLAY=:0
  // but would keep a variable called DISPLAY_MODE.
  static constexpr std::string_view kDropped[] = {
      "DISPLAY=",         "WAYLAND_DISPLAY=",  "WAYLAND_SOCKET=",  "DBUS_SESSION_BUS_ADDRESS=",
      "XDG_RUNTIME_DIR=", "XDG_SESSION_TYPE=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
      "SESSION_MANAGER=", "XAUTHORITY="};
  return std::none_of(std::begin(kDropped), std::end(kDropped),
                      [&](std::string_view key) { return entry.starts_with(key); });
}

// For "XDG_CACHE_HOME=/x" this is "XDG_CACHE_HOME". Without a '=' find returns npos and the whole
// entry counts as the name.
std::string Key(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

// Reads one line from a descriptor a child writes to (-displayfd and the bus
// address); empty on timeout or EOF.
std::string ReadLineFrom(int fd, Timeout timeout) {
  // The deadline is fixed once, so a child that sends its line in small pieces cannot stretch the
  // total wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    // A timeout and an interrupted poll both go back to the top, where the time left decides
    // whether to give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A line cut off by end of file is dropped, so the caller never takes half a display number or
    // address for a whole one.
    if (n <= 0) return {};
    if (c == '\n') return line;
    line += c;
  }
}

// Latin-1 bytes equal the first 256 code points, so two UTF-8 bytes are enough for the upper half.
// For 0xE9 (é), 0xE9 >> 6 is 3 and gives 0xC3, and the low six bits 0x29 give 0xA9.
std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The bytes are read as unsigned: 0xE9 splits into 14 and 9 and gives "e9", while a negative
  // char would index outside kDigits.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Sets exists because RawProperty compares field by field, and a property that Probe::Read found
// has it set.
RawProperty Utf8Property(std::string_view utf8) {
  return {true, "UTF8_STRING", 8, std::string(utf8)};
}

RawProperty StringProperty(std::string_view latin1) {
  return {true, "STRING", 8, std::string(latin1)};
}

// The desktop's own connection, for looking at windows from outside.
struct Desktop::Probe {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  // Atom fills both maps and Name only the second. Neither needs invalidating, since an atom keeps
  // its number and name while the server runs and -noreset stops it from starting over.
  std::map<std::string, xcb_atom_t, std::less<>> atoms;
  std::map<xcb_atom_t, std::string> names;

  ~Probe() {
    if (c) xcb_disconnect(c);
  }
  // xcb_connect reports failure through the connection object, not with a null pointer, so the
  // error state has to be asked for. The null test covers a Probe that has not connected yet.
  bool ok() const { return c && !xcb_connection_has_error(c); }

  xcb_atom_t Atom(std::string_view name) {
    if (auto it = atoms.find(name); it != atoms.end()) return it->second;
    if (!ok()) return XCB_ATOM_NONE;
    // The 0 is only_if_exists: an unknown atom is created, so a property can be waited for before
    // any program has used its name.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    if (!reply) return XCB_ATOM_NONE;
    atoms.emplace(std::string(name), reply->atom);
    names[reply->atom] = std::string(name);
    return reply->atom;
  }

  std::string Name(xcb_atom_t atom) {
    if (auto it = names.find(atom); it != names.end()) return it->second;
    if (!ok()) return {};
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    std::string name(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    names[atom] = name;
    return name;
  }

  RawProperty Read(xcb_window_t w, std::string_view property) {
    RawProperty p;
    const xcb_atom_t atom = Atom(property);
    if (!ok() || atom == XCB_ATOM_NONE) return p;
    // The length limit counts four-byte units, so 1 << 20 lets up to 4 MiB come back in one reply.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
    // Type None is the server's answer for a property that is not set, and a vanished window gives
    // no reply. Both leave exists false, while a property that is set but empty goes on and gets
    // true.
    if (!reply || reply->type == XCB_ATOM_NONE) return p;
    p.exists = true;
    p.type = Name(reply->type);
    p.format = reply->format;
    p.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                   static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return p;
  }

  std::vector<std::uint32_t> Longs(xcb_window_t w, std::string_view property) {
    const RawProperty p = Read(w, property);
    std::vector<std::uint32_t> out;
    // A missing property has format 0, so it ends here too, and callers see one empty list for
    // absent and for wrongly typed values. With format 32, 12 bytes become three values.
    if (p.format != 32) return out;
    out.resize(p.bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), p.bytes.data(), out.size() * 4);
    return out;
  }

  bool WindowManagerLive() {
    const auto check = Longs(root, "_NET_SUPPORTING_WM_CHECK");
    if (check.empty()) return false;
    // The root property outlives a manager that has died, but its check window does not. Only a
    // window that still exists and names itself proves that a manager is running.
    const auto self = Longs(check[0], "_NET_SUPPORTING_WM_CHECK");
    return !self.empty() && self[0] == check[0];
  }

  // Our own event mask on someone else's window: wakes WaitUntil on changes.
  void Watch(xcb_window_t w) {
    if (!ok()) return;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The request is not checked: if the window has gone, the error arrives among the events,
    // where WaitForEvent discards it.
    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
  }

  void WaitForEvent(Timeout timeout) {
    if (!ok()) return;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    // Events that xcb read while it waited for a reply sit in its own queue and do not make the
    // descriptor readable. The short timeout from WaitUntil limits the delay this can cause. The
    // events serve only as a wake-up, so their content is ignored.
    poll(&fd, 1, static_cast<int>(timeout.count()));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
  }
};

std::string TitleClient::Send(std::string_view command, Timeout timeout) {
  // Failures on our side take the same "error ..." form as the client's answers, so Ok and Create
  // need no separate path for them.
  if (!process || !process->WriteLine(command)) return "error not running";
  return process->ReadLine(timeout).value_or("error no answer");
}

std::optional<Window> TitleClient::Create(const std::vector<std::string>& options) {
  // Tokens are split at spaces by the client: escape spaces and percent signs.
  std::string command = "create";
  // An option "50% off" travels as "50%25%20off". Escaping the percent sign as well keeps a
  // literal "%20", sent as "%2520", distinct from an escaped space.
  for (const std::string& option : options) {
    command += ' ';
    for (char c : option) {
      if (c == ' ') {
        command += "%20";
      } else if (c == '%') {
        command += "%25";
      } else {
        command += c;
      }
    }
  }
  const std::string answer = Send(command);
  if (!answer.starts_with("ready ")) return std::nullopt;
  // Skips the six characters of "ready ", so "ready 4194305" gives window 4194305.
  const Window w = static_cast<Window>(std::stoul(answer.substr(6)));
  windows.push_back(w);
  return w;
}

std::unique_ptr<Desktop> Desktop::Start(const Options& options, std::string* error) {
  // The constructor is private, which make_unique could not reach.
  std::unique_ptr<Desktop> desk(new Desktop());
  std::string message;
  if (!desk->Boot(options, &message)) {
    // The log must be read while desk is alive, because its destructor removes the folder that
    // holds it.
    if (error) *error = message + "\n--- log ---\n" + desk->Log();
    return nullptr;  // the destructor ends what did start
  }
  return desk;
}

// Returns at the first failure without undoing anything. The folder, the log, the processes and
// the connection are already in members by then, so the destructor can clean up after any step.
bool Desktop::Boot(const Options& options, std::string* error) {
  char dir[] = "/tmp/towari-desk-XXXXXX";
  if (!mkdtemp(dir)) {
    *error = "cannot create a runtime folder";
    return false;
  }
  runtime_dir_ = dir;  // mkdtemp makes it 0700, as XDG_RUNTIME_DIR must be
  // The children and LogLine share this file, and O_APPEND puts each write at its end.
  // Close-on-exec does not get in the way, since SpawnOne hands out dup2 copies, which lack the
  // flag.
  log_fd_ = open((runtime_dir_ + "/desktop.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                 0600);
  std::filesystem::create_directories(runtime_dir_ + "/config");
  std::filesystem::create_directories(runtime_dir_ + "/cache");
  for (char** e = environ; *e; ++e)
    if (Inherited(*e)) env_.emplace_back(*e);
  env_.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
  // Keeps the user's openbox and tint2 settings out, and their first-run
  // copies of default settings out of $HOME.
  env_.push_back("XDG_CONFIG_HOME=" + runtime_dir_ + "/config");
  env_.push_back("XDG_CACHE_HOME=" + runtime_dir_ + "/cache");

  // The server picks a free display and writes its number to fd 3.
  int display_pipe[2];
  if (pipe2(display_pipe, O_CLOEXEC) != 0) return false;
  server_ =
      SpawnOne({"Xvfb", "-displayfd", "3", "-screen", "0", options.screen + "x24", "-nolisten",
                "tcp", "-noreset" /* keep root properties when the last client leaves */},
               {}, display_pipe[1], false);
  // Our copy of the write end has to go before reading. Otherwise the pipe would not report end of
  // file when Xvfb dies early, and ReadLineFrom would sit out its whole timeout.
  close(display_pipe[1]);
  const std::string number = server_ ? ReadLineFrom(display_pipe[0], kStartTimeout) : "";
  close(display_pipe[0]);
  if (!server_) {
    *error = "cannot start Xvfb (is the xvfb package installed?)";
    return false;
  }
  if (number.empty()) {
    *error = "Xvfb reported no display";
    return false;
  }
  display_ = ":" + number;
  env_.push_back("DISPLAY=" + display_);

  probe_ = std::make_unique<Probe>();
  probe_->c = xcb_connect(display_.c_str(), nullptr);
  if (!probe_->ok()) {
    *error = "cannot connect to " + display_;
    return false;
  }
  probe_->root = xcb_setup_roots_iterator(xcb_get_setup(probe_->c)).data->root;
  // Events on the root wake WaitUntil when the manager updates its client lists there.
  probe_->Watch(probe_->root);

  // A private bus, run in the foreground so that it stays our child: the
  // daemon dbus-launch forks would be nobody's to reap.
  int bus_pipe[2];
  if (pipe2(bus_pipe, O_CLOEXEC) != 0) return false;
  Process* bus =
      SpawnOne({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, {},
               bus_pipe[1], false);
  close(bus_pipe[1]);
  const std::string address = bus ? ReadLineFrom(bus_pipe[0], kStartTimeout) : "";
  close(bus_pipe[0]);
  if (address.empty()) {
    *error = "no session bus";
    return false;
  }
  env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

  if (options.window_manager) {
    window_manager_ = SpawnOne({"openbox", "--sm-disable"}, {}, -1, false);
    if (!window_manager_ ||
        !WaitUntil([&] { return probe_->WindowManagerLive(); }, kStartTimeout) ||
        !WindowManagerManages()) {
      *error = "openbox did not come up";
      return false;
    }
  }

  if (options.tray) {
    const xcb_atom_t selection = probe_->Atom("_NET_SYSTEM_TRAY_S0");
    auto owned = [&] {
      Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
          probe_->c, xcb_get_selection_owner(probe_->c, selection), nullptr));
      return reply && reply->owner != XCB_WINDOW_NONE;
    };
    // SpawnOne gives null when a program cannot be executed, for instance because it is not
    // installed, and only then is trayer tried. Starting is not enough: the host is ready once it
    // owns the selection.
    Process* tray = SpawnOne({"tint2"}, {}, -1, false);
    if (!tray) {
      tray = SpawnOne({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                       "--height", "24", "--SetDockType", "true", "--transparent", "false"},
                      {}, -1, false);
    }
    if (!tray || !WaitUntil(owned, kStartTimeout)) {
      *error = "no tray host owns _NET_SYSTEM_TRAY_S0";
      return false;
    }
  }
  return true;
}

// openbox names its check window before it handles map requests, and one
// that comes in between is lost. A window of our own that it manages (mapped
// again until it does) shows that it is really there.
bool Desktop::WindowManagerManages() {
  xcb_connection_t* c = probe_->c;
  const xcb_window_t w = xcb_generate_id(c);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, probe_->root, 0, 0, 1, 1, 0 /* border */,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  probe_->Watch(w);
  const bool managed = WaitUntil(
      [&] {
        // The manager sets WM_STATE on windows it has taken over, so its presence shows that a map
        // request got through. Until then each check asks again.
        if (probe_->Read(w, "WM_STATE").exists) return true;
        xcb_map_window(c, w);
        xcb_flush(c);
        return false;
      },
      kStartTimeout);
  xcb_destroy_window(c, w);
  xcb_flush(c);
  auto listed = [&] {
    const auto clients = probe_->Longs(probe_->root, "_NET_CLIENT_LIST");
    return std::find(clients.begin(), clients.end(), w) != clients.end();
  };
  // Waits for the test window to leave the client list too, so that a later WaitForWindow does not
  // come across it.
  return managed && WaitUntil([&] { return !listed(); }, kStartTimeout);
}

Desktop::~Desktop() {
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    // The server was started first, so in this reverse walk its clients have already been stopped
    // when its turn comes.
    if (&**it == server_) probe_.reset();  // our last words to the server
    (*it)->Stop();
  }
  probe_.reset();
  if (log_fd_ >= 0) close(log_fd_);
  if (!runtime_dir_.empty()) {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(runtime_dir_, ignored);
  }
}

Window Desktop::root() const { return probe_ ? probe_->root : 0; }

void Desktop::ExportToThisProcess() const {
  for (const std::string& entry : env_) {
    const std::string key = Key(entry);
    // The value starts one past the key, behind the '='. For "DISPLAY=:5" the key has seven
    // characters and the value begins at index 8.
    if (key == "DISPLAY" || key == "DBUS_SESSION_BUS_ADDRESS" || key.starts_with("XDG_"))
      setenv(key.c_str(), entry.c_str() + key.size() + 1, 1);
  }
  // Inherited keeps this variable out of env_, so the loop above cannot replace the value this
  // process may have.
  unsetenv("WAYLAND_DISPLAY");
}

std::string Desktop::Log() const {
  std::ifstream in(runtime_dir_ + "/desktop.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Process* Desktop::Spawn(const std::vector<std::string>& argv,
                        const std::vector<std::string>& extra_env) {
  return SpawnOne(argv, extra_env, -1, true);
}

Process* Desktop::SpawnOne(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extra_env, int fd3,
                           bool capture_stdout) {
  if (argv.empty()) return nullptr;
  std::vector<std::string> env;
  for (const std::string& entry : env_) {
    // An entry that extra_env also sets is left out rather than duplicated, since a lookup in the
    // child could otherwise find the old value first.
    const bool overridden = std::any_of(extra_env.begin(), extra_env.end(),
                                        [&](auto& extra) { return Key(extra) == Key(entry); });
    if (!overridden) env.push_back(entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> argv_c, env_c;
  // These pointers lead into the strings of argv and env. env is complete by now; adding to it
  // later could move its strings and leave the pointers dangling.
  for (const auto& a : argv) argv_c.push_back(const_cast<char*>(a.c_str()));
  argv_c.push_back(nullptr);
  for (const auto& e : env) env_c.push_back(const_cast<char*>(e.c_str()));
  env_c.push_back(nullptr);

  // stdin is a socket so that writing to a child that has gone fails with
  // EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in the test.
  int in[2], out[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return nullptr;
  if (capture_stdout && pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return nullptr;
  }
  // A socket carries data both ways; this ends the child's sending direction, so its stdin can
  // only be read.
  shutdown(in[0], SHUT_WR);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, capture_stdout ? out[1] : log_fd_, 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd_, 2);
  // Comes after the copies to 1 and 2, because log_fd_ may itself be number 3, which this
  // replaces.
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  // Nothing else of ours, or of whoever started us, leaks into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, fd3 >= 0 ? 4 : 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Children start with no blocked signals and default handling of those a
  // test harness may have changed.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  // Without these flags the group and signal settings below would be ignored.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, to end it whole
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv_c[0], &actions, &attributes, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child has its own copies. Keeping ours would hide its exit: its stdout would never reach
  // end of file, and writes to its stdin would not fail.
  close(in[0]);
  if (out[1] >= 0) close(out[1]);
  if (rc != 0) {
    close(in[1]);
    if (out[0] >= 0) close(out[0]);
    LogLine("cannot start " + argv[0] + ": " + std::strerror(rc));
    return nullptr;
  }
  // out[0] is still -1 when stdout goes to the log. The returned pointer stays valid as processes_
  // grows, since the vector moves only the unique_ptrs.
  processes_.push_back(std::make_unique<Process>(pid, in[1], out[0], argv[0]));
  return processes_.back().get();
}

void Desktop::LogLine(const std::string& line) {
  const std::string text = "testdesk: " + line + "\n";
  if (log_fd_ < 0 || write(log_fd_, text.data(), text.size()) < 0) return;
}

TitleClient Desktop::StartTitleClient(const std::vector<std::string>& args, Timeout timeout) {
  TitleClient client;
  std::vector<std::string> argv = {TOWARI_TITLE_CLIENT_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  client.process = Spawn(argv);
  if (!client.process) {
    client.error = "cannot start " + argv[0];
    return client;
  }
  const auto line = client.process->ReadLine(timeout);
  if (!line || !line->starts_with("ready")) {
    client.error = "towari_title_client: " + line.value_or("no ready line") + "\n" + Log();
    return client;
  }
  // From "ready 10 11" this leaves " 10 11", which gives two windows; a bare "ready" gives none.
  std::istringstream in(line->substr(5));
  for (unsigned long w; in >> w;) client.windows.push_back(static_cast<Window>(w));
  return client;
}

bool Desktop::WaitUntil(const std::function<bool()>& pred, Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is checked before the clock, so even a timeout of 0 checks it once.
    if (pred()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // With 8 ms left this waits at most 8 ms, not the full step, and so keeps to the deadline.
    probe_->WaitForEvent(std::min(left, kPollStep));
  }
}

std::vector<Window> Desktop::ClientListStacking() {
  return probe_->Longs(probe_->root, "_NET_CLIENT_LIST_STACKING");
}

Window Desktop::WaitForWindow(const std::function<bool(Window)>& match, Timeout timeout) {
  Window found = 0;
  WaitUntil(
      [&] {
        std::vector<Window> candidates;
        // Asked anew in each round, so the search changes its source if the manager comes or goes
        // during the wait.
        if (probe_->WindowManagerLive()) {
          candidates = probe_->Longs(probe_->root, "_NET_CLIENT_LIST");
        } else if (probe_->ok()) {
          Reply<xcb_query_tree_reply_t> tree(
              xcb_query_tree_reply(probe_->c, xcb_query_tree(probe_->c, probe_->root), nullptr));
          if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            candidates.assign(children, children + xcb_query_tree_children_length(tree.get()));
          }
        }
        for (Window w : candidates) {
          if (match(w)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

Window Desktop::WaitForWindowOfPid(pid_t pid, Timeout timeout) {
  return WaitForWindow(
      [&](Window w) {
        // The program sets this property on its own windows, so a window without it never matches.
        const auto value = probe_->Longs(w, "_NET_WM_PID");
        return !value.empty() && value[0] == static_cast<std::uint32_t>(pid);
      },
      timeout);
}

Window Desktop::WaitForWindowTitled(std::string_view utf8, Timeout timeout) {
  // A window without a readable title yields nullopt, which differs from every string, the empty
  // one included.
  return WaitForWindow([&](Window w) { return Title(w) == utf8; }, timeout);
}

RawProperty Desktop::ReadProperty(Window window, std::string_view name) {
  return probe_->Read(window, name);
}

void Desktop::WriteProperty(Window window, std::string_view name, const RawProperty& value) {
  if (!probe_->ok()) return;
  const xcb_atom_t property = probe_->Atom(name);
  if (!value.exists) {
    xcb_delete_property(probe_->c, window, property);
  } else {
    // The server counts elements, not bytes: with format 32 the unit is 4, so 12 bytes are sent as
    // 3. The lower bound of 1 avoids dividing by zero when format is 0.
    const int unit = std::max(value.format / 8, 1);
    xcb_change_property(probe_->c, XCB_PROP_MODE_REPLACE, window, property,
                        probe_->Atom(value.type), static_cast<std::uint8_t>(value.format),
                        static_cast<std::uint32_t>(value.bytes.size() / unit), value.bytes.data());
  }
  // A round trip, so that others see the change once this returns.
  Reply<xcb_get_input_focus_reply_t>(
      xcb_get_input_focus_reply(probe_->c, xcb_get_input_focus(probe_->c), nullptr));
}

std::optional<std::string> Desktop::Title(Window window) {
  const RawProperty net = probe_->Read(window, "_NET_WM_NAME");
  // A _NET_WM_NAME of another type or format is passed over, and WM_NAME gets its chance.
  if (net.exists && net.type == "UTF8_STRING" && net.format == 8) return net.bytes;
  const RawProperty wm = probe_->Read(window, "WM_NAME");
  if (!wm.exists || wm.format != 8) return std::nullopt;
  if (wm.type == "STRING") return Latin1ToUtf8(wm.bytes);
  if (wm.type == "UTF8_STRING") return wm.bytes;
  return std::nullopt;
}

std::optional<Geometry> Desktop::GetGeometry(Window window) {
  if (!probe_->ok()) return std::nullopt;
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(probe_->c, xcb_get_geometry(probe_->c, window), nullptr));
  // The position in the geometry reply is relative to the parent, which may be the manager's
  // frame, so the window's point 0,0 is translated to the root instead.
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      probe_->c, xcb_translate_coordinates(probe_->c, window, probe_->root, 0, 0), nullptr));
  if (!geometry || !origin) return std::nullopt;
  return Geometry{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

std::vector<std::string> Desktop::AtomList(Window window, std::string_view name) {
  std::vector<std::string> names;
  // An atom whose name cannot be fetched becomes an empty string, so the list keeps its length.
  for (std::uint32_t atom : probe_->Longs(window, name)) names.push_back(probe_->Name(atom));
  return names;
}

bool Desktop::Exists(Window window) {
  if (!probe_->ok()) return false;
  Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
      probe_->c, xcb_get_window_attributes(probe_->c, window), nullptr));
  return a != nullptr;
}

bool Desktop::WaitForProperty(Window window, std::string_view name,
                              const std::function<bool(const RawProperty&)>& pred,
                              Timeout timeout) {
  // Must come before the first check, or a change between the check and the watch would cause no
  // wake-up. The watch stays on after the wait.
  probe_->Watch(window);
  return WaitUntil([&] { return pred(probe_->Read(window, name)); }, timeout);
}

bool Desktop::WaitForPropertyEquals(Window window, std::string_view name, const RawProperty& value,
                                    Timeout timeout) {
  return WaitForProperty(
      window, name, [&](const RawProperty& p) { return p == value; }, timeout);
}

bool Desktop::Raise(Window window, Timeout timeout) {
  if (!probe_->ok()) return false;
  // _NET_RESTACK_WINDOW from a pager (source 2): sibling None, Above.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = probe_->Atom("_NET_RESTACK_WINDOW");
  event.data.data32[0] = 2;
  event.data.data32[1] = XCB_WINDOW_NONE;
  event.data.data32[2] = XCB_STACK_MODE_ABOVE;
  // Goes to the root with the substructure masks, because the manager listens there; the window
  // itself would not pass it on.
  xcb_send_event(probe_->c, 0, probe_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(probe_->c);
  return WaitUntil(
      [&] {
        const auto stacking = ClientListStacking();
        return !stacking.empty() && stacking.back() == window;
      },
      timeout);
}

bool Desktop::SyncWith(Window program_window, Timeout timeout) {
  if (!probe_->ok()) return false;
  static std::uint32_t serials = 0;
  // A new serial for each call means an answer left from an earlier one cannot match: the second
  // call waits for 2 while the property still holds 1.
  const std::uint32_t serial = ++serials;
  probe_->Watch(program_window);
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = program_window;
  event.type = probe_->Atom("_TOWARI_SYNC");
  event.data.data32[0] = serial;
  // No event mask: the message goes to the client that made the window.
  xcb_send_event(probe_->c, 0, program_window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(probe_->c);
  std::string bytes(4, '\0');
  // Copies the serial in this machine's byte order, the form in which Probe::Read returns format
  // 32 values.
  std::memcpy(bytes.data(), &serial, 4);
  return WaitForPropertyEquals(program_window, "_TOWARI_SYNCED",
                               RawProperty{true, "CARDINAL", 32, bytes}, timeout);
}

void Desktop::StopWindowManager() {
  // The process stays in processes_, and the destructor stops it a second time, which relies on
  // Stop being repeatable.
  if (window_manager_) window_manager_->Stop();
}

std::vector<pid_t> Desktop::pids() const {
  std::vector<pid_t> out;
  for (const auto& p : processes_) out.push_back(p->pid());
  return out;
}

}  // namespace towari::testdesk
