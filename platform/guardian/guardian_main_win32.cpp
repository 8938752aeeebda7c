// guardian_main_win32.cpp: towari-guardian.exe, started by the program only.
//
//   towari-guardian --pipe HANDLE --program HANDLE
//
// Both handles are inherited from the program. Ends when the program does;
// its exit code is the number of windows it looked at to give titles back.
#include "towari/guardian.h"
#include "towari/win32_window_services.h"

// After our headers: <windows.h> makes macros of some of their names.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

HANDLE HandleArgument(const wchar_t* text) {
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, 10);
  if (end == text || *end != L'\0') return nullptr;
  return reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(value));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // A failure of ours must not put a dialog in front of the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 0;
  HANDLE pipe = nullptr, program = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    if (option == L"--pipe") pipe = HandleArgument(argv[i + 1]);
    if (option == L"--program") program = HandleArgument(argv[i + 1]);
  }
  LocalFree(argv);
  if (!pipe) return 0;
  // The guardian has time: each write may wait for its window as long as the
  // program's own writes ever do.
  return towari::RunGuardian(pipe, program, [] {
    return std::make_unique<towari::Win32WindowServices>(
        towari::Win32WindowServices::kSendTimeoutMs);
  });
}
