// title_helper.cpp: a Win32 GUI program whose top-level windows the tests
// act on from another process.
//
//   towari_title_helper [--hidden | --minimized] TITLE ...
//
// Makes one window per TITLE, in the order given, shown without activation
// unless a flag before the title says otherwise; then writes
// "ready H1 H2 ...\n" (the windows' handles, 32-bit decimal) to stdout and
// runs until its last window is closed (WM_CLOSE), a WM_QUIT reaches its
// thread, or it is terminated.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

int live_windows = 0;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && --live_windows == 0) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void WriteOut(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;

  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"TowariTitleHelper";
  if (!RegisterClassW(&window_class)) return 2;

  std::string ready = "ready";
  int show = SW_SHOWNOACTIVATE;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--hidden") {
      show = SW_HIDE;
      continue;
    }
    if (arg == L"--minimized") {
      show = SW_SHOWMINNOACTIVE;
      continue;
    }
    const int offset = 40 * live_windows;  // apart, so none hides another
    HWND hwnd =
        CreateWindowExW(0, window_class.lpszClassName, arg.c_str(), WS_OVERLAPPEDWINDOW,
                        100 + offset, 100 + offset, 320, 160, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 3;
    ++live_windows;
    ShowWindow(hwnd, show);
    show = SW_SHOWNOACTIVATE;
    ready += ' ' + std::to_string(static_cast<unsigned>(reinterpret_cast<UINT_PTR>(hwnd)));
  }
  LocalFree(argv);
  WriteOut(ready + "\n");
  if (live_windows == 0) return 0;

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
