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

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring HelperPath() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"towari_title_helper.exe";
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

}  // namespace

std::optional<unsigned long> RunCommand(const std::wstring& command_line) {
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
    WaitForSingleObject(info.hProcess, Millis(kProcessTimeout));
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  return code;
}

TitleHelper::TitleHelper(const std::vector<HelperWindow>& windows) : expected_(windows.size()) {
  std::wstring line = Quote(HelperPath());
  for (const HelperWindow& w : windows) {
    if (w.show == HelperWindow::Hidden) line += L" --hidden";
    if (w.show == HelperWindow::Minimized) line += L" --minimized";
    line += L' ' + Quote(w.title);
  }

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return;
  Handle reader{read_end};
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
  CloseHandle(write_end);  // the helper holds the only write end now
  if (!started) return;
  CloseHandle(info.hThread);
  process_ = info.hProcess;

  // A pipe read has no timeout of its own: read on a thread and wait for its
  // answer. If the helper hangs it is terminated, which ends the read.
  auto first_line = std::async(std::launch::async, [read_end] {
    std::string text;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(read_end, &c, 1, &got, nullptr) && got == 1 && c != '\n') text.push_back(c);
    return text;
  });
  if (first_line.wait_for(kProcessTimeout) != std::future_status::ready) {
    TerminateProcess(process_, 1);
  }
  std::istringstream words(first_line.get());
  std::string word;
  if (!(words >> word) || word != "ready") return;
  for (unsigned long h = 0; words >> h;) windows_.push_back(static_cast<WindowHandle>(h));
}

TitleHelper::~TitleHelper() {
  if (!process_) return;
  TerminateProcess(process_, 0);
  WaitForSingleObject(process_, Millis(kProcessTimeout));
  CloseHandle(process_);
}

bool TitleHelper::Close(std::size_t i) {
  HWND hwnd = ToHwnd(window(i));
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, WM_CLOSE, 0, 0, SMTO_NORMAL, Millis(kProcessTimeout), &result);
  return !IsWindow(hwnd);
}

std::optional<std::wstring> WideTitle(WindowHandle window) {
  HWND hwnd = ToHwnd(window);
  if (!IsWindow(hwnd)) return std::nullopt;
  std::wstring title(4096, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, title.data(), 4096)));
  return title;
}

bool SetWideTitle(WindowHandle window, const std::wstring& title) {
  return SetWindowTextW(ToHwnd(window), title.c_str()) != FALSE;
}

}  // namespace towari::test
