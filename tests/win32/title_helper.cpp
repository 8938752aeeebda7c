// title_helper.cpp: a Win32 GUI program whose top-level windows the tests
// act on from another process.
//
//   towari_title_helper [FLAG ...] TITLE ...
//
// Makes one window per TITLE, in the order given, shown without activation;
// flags before a title apply to that window alone:
//   --hidden      not shown            --minimized  shown minimized
//   --tool        a tool window        --appwindow  asks for a taskbar button
//   --owned       owned by the window made before it
//   --refuses     answers WM_SETTEXT with FALSE and keeps its title
//   --hangs       its thread stops answering for WPARAM milliseconds (0:
//                 for good) once it gets WM_APP, after replying to it, as a
//                 hung program does
// Then writes "ready H1 H2 ...\n" (the windows' handles, 32-bit decimal) to
// stdout and runs until its last window is closed (WM_CLOSE), a WM_QUIT
// reaches its thread, or it is terminated.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

int live_windows = 0;

enum Behaviour : LONG_PTR { kPlain = 0, kRefuses = 1, kHangs = 2 };

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const LONG_PTR behaviour = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  if (message == WM_SETTEXT && (behaviour & kRefuses)) return FALSE;
  if (message == WM_APP && (behaviour & kHangs)) {
    ReplyMessage(0);
    Sleep(wparam ? static_cast<DWORD>(wparam) : INFINITE);
    return 0;
  }
  if (message == WM_DESTROY && --live_windows == 0) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void WriteOut(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

struct Options {
  int show = SW_SHOWNOACTIVATE;
  DWORD ex_style = 0;
  bool owned = false;
  LONG_PTR behaviour = kPlain;
};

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
  Options next;
  HWND previous = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--hidden") {
      next.show = SW_HIDE;
    } else if (arg == L"--minimized") {
      next.show = SW_SHOWMINNOACTIVE;
    } else if (arg == L"--tool") {
      next.ex_style |= WS_EX_TOOLWINDOW;
    } else if (arg == L"--appwindow") {
      next.ex_style |= WS_EX_APPWINDOW;
    } else if (arg == L"--owned") {
      next.owned = true;
    } else if (arg == L"--refuses") {
      next.behaviour |= kRefuses;
    } else if (arg == L"--hangs") {
      next.behaviour |= kHangs;
    } else {
      const int offset = 40 * live_windows;  // apart, so none hides another
      HWND hwnd = CreateWindowExW(next.ex_style, window_class.lpszClassName, arg.c_str(),
                                  WS_OVERLAPPEDWINDOW, 100 + offset, 100 + offset, 320, 160,
                                  next.owned ? previous : nullptr, nullptr, instance, nullptr);
      if (!hwnd) return 3;
      ++live_windows;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, next.behaviour);
      ShowWindow(hwnd, next.show);
      ready += ' ' + std::to_string(static_cast<unsigned>(reinterpret_cast<UINT_PTR>(hwnd)));
      previous = hwnd;
      next = Options{};
    }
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
