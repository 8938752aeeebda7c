// helper_process.cpp: starting, driving and ending the Win32 tests' other processes.
#include "helper_process.h"

#include "towari/win32_window_services.h"

// After our headers: <windows.h> defines some of their names as macros.
#include <windows.h>

#include <future>
#include <sstream>

namespace towari::test {
namespace {

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(HwndFromHandle(window)); }

DWORD Millis(std::chrono::milliseconds timeout) { return static_cast<DWORD>(timeout.count()); }

// Closes its handle at the end of the scope. A copy would close the same handle twice, so it is
// only made in place.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

// A pipe read has no timeout of its own: read on a thread and wait for its
// answer. If the writer hangs, `on_timeout` ends it, which ends the read.
template <typename OnTimeout>
std::optional<std::string> ReadLineFrom(HANDLE pipe, OnTimeout on_timeout) {
  auto line = std::async(std::launch::async, [pipe]() -> std::optional<std::string> {
    std::string text;
    char c = 0;
    DWORD got = 0;
    // Reads one byte at a time because no buffer is kept between calls: anything read past the
    // line end would be lost to the next call. "ready 42\r\n" comes back as "ready 42".
    while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
      if (c == '\n') return text;
      if (c != '\r') text.push_back(c);
    }
    // The pipe ended or failed before a line end, so a partial line is dropped.
    return std::nullopt;
  });
  // get() waits without a limit, so on_timeout must make ReadFile return. Ending the writer does
  // that only if no other process, this one included, still holds a write end.
  if (line.wait_for(kProcessTimeout) != std::future_status::ready) on_timeout();
  return line.get();
}

}  // namespace

std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote. One backslash and a quote become 1 * 2 + 1
    // = 3 backslashes and the quote, while those in C:\dir stay single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and Windows' does not. GetModuleHandleW adds no reference,
  // so there is nothing to free.
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring BesideTests(const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  // The + 1 keeps the separator. With no separator, npos + 1 wraps to 0 and the result is just
  // `name`.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

std::optional<unsigned long> RunCommand(const std::wstring& command_line) {
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  std::wstring line = command_line;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    return std::nullopt;
  }
  Handle process{info.hProcess}, thread{info.hThread};
  if (WaitForSingleObject(info.hProcess, Millis(kProcessTimeout)) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
    // TerminateProcess only begins the end, so wait until the process is really gone.
    WaitForSingleObject(info.hProcess, Millis(kProcessTimeout));
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  return code;
}

// An early return leaves windows_ empty, so ready() is false whenever windows were asked for.
TitleHelper::TitleHelper(const std::vector<HelperWindow>& windows) : expected_(windows.size()) {
  std::wstring line = Quote(BesideTests(L"towari_title_helper.exe"));
  for (const HelperWindow& w : windows) {
    // A window's options go before its title, and kinds can be combined: a hidden tool window "a"
    // becomes --hidden --tool "a". Shown has no option.
    if (w.show == HelperWindow::Hidden) line += L" --hidden";
    if (w.show == HelperWindow::Minimized) line += L" --minimized";
    if (w.kind & HelperWindow::kTool) line += L" --tool";
    if (w.kind & HelperWindow::kAppWindow) line += L" --appwindow";
    if (w.kind & HelperWindow::kOwned) line += L" --owned";
    if (w.kind & HelperWindow::kRefuses) line += L" --refuses";
    if (w.kind & HelperWindow::kHangs) line += L" --hangs";
    line += L' ' + Quote(w.title);
  }

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return;
  Handle reader{read_end};
  // The pipe was made with both ends inheritable, but the helper needs only the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION info = {};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &info);
  // If this copy stayed open, the read below would not end even after the helper was terminated.
  CloseHandle(write_end);  // the helper holds the only write end now
  if (!started) return;
  CloseHandle(info.hThread);
  process_ = info.hProcess;

  const auto first_line = ReadLineFrom(read_end, [this] { TerminateProcess(process_, 1); });
  std::istringstream words(first_line.value_or(""));
  std::string word;
  if (!(words >> word) || word != "ready") return;
  // "ready 131 132" gives two handles, in the order of the windows asked for. Window handles have
  // 32 significant bits, so unsigned long holds them on 64-bit Windows too.
  for (unsigned long h = 0; words >> h;) windows_.push_back(static_cast<WindowHandle>(h));
}

TitleHelper::~TitleHelper() {
  if (!process_) return;
  TerminateProcess(process_, 0);
  // Waits so that the windows are gone before a later test lists or searches windows.
  WaitForSingleObject(process_, Millis(kProcessTimeout));
  CloseHandle(process_);
}

bool TitleHelper::Close(std::size_t i) {
  HWND hwnd = ToHwnd(window(i));
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, WM_CLOSE, 0, 0, SMTO_NORMAL, Millis(kProcessTimeout), &result);
  // The window itself is asked, not the send's return value, which would only tell that WM_CLOSE
  // was answered.
  return !IsWindow(hwnd);
}

bool TitleHelper::Hang(std::size_t i, unsigned ms) {
  DWORD_PTR result = 0;
  // Nonzero means the window's thread answered in time; the answer's own value in `result` is not
  // used.
  return SendMessageTimeoutW(ToHwnd(window(i)), WM_APP, ms, 0, SMTO_NORMAL,
                             Millis(kProcessTimeout), &result) != 0;
}

// Messages sent from other threads are handled in the order they came.
bool TitleHelper::Sync(std::size_t i) {
  DWORD_PTR result = 0;
  // WM_NULL does nothing in itself, so its answer only shows that the messages sent before it are
  // done.
  return SendMessageTimeoutW(ToHwnd(window(i)), WM_NULL, 0, 0, SMTO_NORMAL,
                             Millis(kProcessTimeout), &result) != 0;
}

ChildProcess::ChildProcess(const std::wstring& command_line) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE child_in = nullptr, child_out = nullptr, in = nullptr, out = nullptr;
  // CreatePipe gives the read end first. The child reads child_in and we write `in`; for the
  // output pipe the roles are swapped.
  if (!CreatePipe(&child_in, &in, &inherit, 0)) return;
  if (!CreatePipe(&out, &child_out, &inherit, 0)) {
    CloseHandle(child_in);
    CloseHandle(in);
    return;
  }
  // A child that inherited `in` would hold a write end of its own input and never see that input
  // end.
  SetHandleInformation(in, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
  // Stored before the start, so the destructor closes both even when CreateProcessW fails.
  in_ = in;
  out_ = out;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  // Errors share the output pipe, so ReadLine() returns them as ordinary lines.
  startup.hStdError = child_out;
  PROCESS_INFORMATION info = {};
  std::wstring line = command_line;
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  // The child has its own copies now. Keeping child_out here would hide the child's end from
  // ReadLine(), and keeping child_in would let writes to an ended child succeed.
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (!started) return;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
}

// Ended before its input closes: a child that quits at the end of its input
// would otherwise be in its own exit when it is terminated, two ends of one
// process at once.
ChildProcess::~ChildProcess() {
  if (process_) {
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, Millis(kProcessTimeout));
    CloseHandle(process_);
  }
  if (in_) CloseHandle(in_);
  if (out_) CloseHandle(out_);
}

std::optional<std::string> ChildProcess::ReadLine() {
  if (!process_) return std::nullopt;
  // A silent child is ended with code 1, so a timeout here also finishes it for later calls.
  return ReadLineFrom(out_, [this] { TerminateProcess(process_, 1); });
}

bool ChildProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  return in_ && WriteFile(in_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

std::optional<unsigned long> ChildProcess::Wait() {
  // A timeout leaves the process running, so the caller may wait again.
  if (!process_ || WaitForSingleObject(process_, Millis(kProcessTimeout)) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

void ChildProcess::Kill() {
  if (!process_) return;
  TerminateProcess(process_, 1);
  // On return the process has ended, so what a test does next happens after its death. Wait() then
  // gives 1.
  WaitForSingleObject(process_, Millis(kProcessTimeout));
}

bool ChildProcess::WaitForInputIdle() {
  // The :: picks the Win32 function, as the plain name would be this method. It returns 0 on
  // success; a timeout or a program without a message queue gives false.
  return process_ && ::WaitForInputIdle(process_, Millis(kProcessTimeout)) == 0;
}

WatchedProcess::WatchedProcess(unsigned long pid)
    : process_(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}

WatchedProcess::~WatchedProcess() {
  if (process_) CloseHandle(process_);
}

std::optional<unsigned long> WatchedProcess::Wait() {
  if (!process_ || WaitForSingleObject(process_, Millis(kProcessTimeout)) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

std::vector<WindowHandle> WindowsOf(unsigned long pid) {
  struct Search {
    DWORD pid;
    std::vector<WindowHandle> found;
  } search{pid, {}};
  // EnumWindows returns only after the last callback, so `search` can live on the stack. The
  // lambda captures nothing, as a Win32 callback must, and gets it through the LPARAM.
  EnumWindows(
      [](HWND hwnd, LPARAM context) {
        auto* s = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->pid && IsWindowVisible(hwnd) && GetWindowTextLengthW(hwnd) > 0)
          s->found.push_back(HandleFromHwnd(reinterpret_cast<std::uintptr_t>(hwnd)));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<std::wstring> WideTitle(WindowHandle window) {
  HWND hwnd = ToHwnd(window);
  if (!IsWindow(hwnd)) return std::nullopt;
  std::wstring title(4096, L'\0');
  // The 4096 includes the terminating null, so a longer title is cut to 4095 characters. An
  // untitled window gives an empty string, unlike the nullopt of one that has gone.
  title.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), 4096)));
  return title;
}

bool ShowsTitleWithin(WindowHandle window, const std::wstring& title,
                      std::chrono::milliseconds timeout) {
  // The title has no notice of its own across processes: it is read until
  // it shows, at a bounded rate.
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (WideTitle(window) == title) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    Sleep(10);
  }
}

bool SetWideTitle(WindowHandle window, const std::wstring& title) {
  return SetWindowTextW(ToHwnd(window), title.c_str()) != FALSE;
}

}  // namespace towari::test
