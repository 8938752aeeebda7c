// win32_window_services.cpp: the window services over user32.
#include "towari/win32_window_services.h"

#include "towari/utf8.h"
#include "title_writer.h"
#include "utf16.h"

#include <windows.h>
#include <dwmapi.h>

#include <cstring>
#include <vector>

namespace towari {
namespace {

HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(HwndFromHandle(window)); }

BOOL CALLBACK Collect(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

// The whole title, or nullopt when the handle names no window. For another
// process's window GetWindowTextW reads the caption without a message, so a
// hung program cannot block the read; GetWindowTextLengthW would send one.
std::optional<std::wstring> ReadTitle(HWND hwnd) {
  if (!hwnd || !::IsWindow(hwnd)) return std::nullopt;
  constexpr std::size_t kMaxChars = std::size_t{1} << 20;
  std::wstring title(512, L'\0');
  for (;;) {
    const int n = ::GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()));
    // A full buffer may mean a cut title: read again into a larger one.
    if (n < 0 || static_cast<std::size_t>(n) + 1 < title.size() || title.size() >= kMaxChars) {
      title.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      return title;
    }
    title.resize(title.size() * 2);
  }
}

// A title as the ledger keeps it: its UTF-16 units, whatever they hold.
TitleProperty Units(const std::wstring& title) {
  return TitleProperty{true, "UTF-16LE", 16,
                       std::string(reinterpret_cast<const char*>(title.data()),
                                   title.size() * sizeof(wchar_t))};
}

// The title to put back; a value of 8-bit units is UTF-8.
std::wstring FromUnits(const TitleProperty& p) {
  if (p.format != 16) return win32::Widen(p.bytes);
  std::wstring title(p.bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(title.data(), p.bytes.data(), title.size() * sizeof(wchar_t));
  return title;
}

// DWM's answer; a call that fails (no DWM, as under Wine) means not cloaked.
bool DwmCloaked(WindowHandle window) {
  DWORD cloaked = 0;
  const HRESULT hr =
      ::DwmGetWindowAttribute(ToHwnd(window), DWMWA_CLOAKED, &cloaked, sizeof cloaked);
  return SUCCEEDED(hr) && cloaked != 0;
}

// The shell's own rule for its task switcher and taskbar: a tool window or
// an owned window (a dialog, a palette) is not a window of its own, unless
// it asks to be one.
bool StandsAlone(HWND hwnd) {
  const LONG_PTR ex = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  if (ex & WS_EX_APPWINDOW) return true;
  if (ex & WS_EX_TOOLWINDOW) return false;
  return ::GetWindow(hwnd, GW_OWNER) == nullptr;
}

}  // namespace

Win32WindowServices::Win32WindowServices(unsigned write_wait_ms, CloakedQuery cloaked)
    : write_wait_ms_(write_wait_ms),
      cloaked_(std::move(cloaked)),
      writer_(std::make_unique<win32::TitleWriter>(std::chrono::milliseconds(kSendTimeoutMs),
                                                   std::chrono::milliseconds(kUnansweredWaitMs))) {}

Win32WindowServices::~Win32WindowServices() = default;

bool Win32WindowServices::Cloaked(WindowHandle window) const {
  return cloaked_ ? cloaked_(window) : DwmCloaked(window);
}

void Win32WindowServices::EnumWindows(const EnumProc& proc) {
  std::vector<HWND> windows;
  ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
  for (HWND hwnd : windows) {
    const WindowHandle window = HandleFromHwnd(reinterpret_cast<std::uintptr_t>(hwnd));
    if (window == 0 || !StandsAlone(hwnd) || Cloaked(window)) continue;
    if (!proc(window)) return;
  }
}

int Win32WindowServices::GetWindowTextA(WindowHandle window, char* buffer, int count) {
  if (!buffer || count <= 0) return 0;
  buffer[0] = '\0';
  const auto title = ReadTitle(ToHwnd(window));
  if (!title) return 0;
  const std::string text = win32::Narrow(*title);
  const std::string_view cut = utf8::CutBytes(text, static_cast<std::size_t>(count - 1));
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return static_cast<int>(cut.size());
}

void Win32WindowServices::SetWindowTextA(WindowHandle window, std::string_view text) {
  HWND hwnd = ToHwnd(window);
  if (!hwnd || !::IsWindow(hwnd)) return;
  writer_->Write(hwnd, win32::Widen(text), std::chrono::milliseconds(write_wait_ms_));
}

int Win32WindowServices::IsWindowVisible(WindowHandle window) {
  HWND hwnd = ToHwnd(window);
  return hwnd && ::IsWindowVisible(hwnd) && !Cloaked(window) ? 1 : 0;
}

void Win32WindowServices::SetWindowPos(WindowHandle window, int insertAfter, unsigned flags) {
  HWND hwnd = ToHwnd(window);
  if (!hwnd) return;
  HWND after = reinterpret_cast<HWND>(static_cast<INT_PTR>(insertAfter));
  ::SetWindowPos(hwnd, after, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
}

void Win32WindowServices::SetForegroundWindow(WindowHandle window) {
  if (HWND hwnd = ToHwnd(window)) ::SetForegroundWindow(hwnd);
}

WindowServices::WriteResult Win32WindowServices::WriteCarriedTitle(
    WindowHandle window, std::string_view text, TitleLedger& ledger,
    const BeforeWrite& before_write) {
  HWND hwnd = ToHwnd(window);
  const auto now = ReadTitle(hwnd);
  if (!now) return WriteResult::kGone;
  PropertyLedger& p = Entry(ledger, kTextProperty);
  TakeBeforeWrite(p, Units(*now));
  std::wstring line = win32::Widen(text);
  RecordWrite(p, Units(line));
  if (before_write) before_write(ledger);
  const auto outcome = writer_->Write(hwnd, line, std::chrono::milliseconds(write_wait_ms_));
  if (outcome != win32::TitleWriter::Outcome::kTaken) return WriteResult::kFailed;
  // A write that does not read back as written did not happen as asked.
  const auto after = ReadTitle(hwnd);
  if (!after) return WriteResult::kGone;
  return *after == line ? WriteResult::kWritten : WriteResult::kFailed;
}

void Win32WindowServices::GiveBackTitle(WindowHandle window, const TitleLedger& ledger) {
  HWND hwnd = ToHwnd(window);
  const auto now = ReadTitle(hwnd);
  if (!now) return;
  for (const PropertyLedger& p : ledger.properties) {
    if (p.name != kTextProperty || !ShouldGiveBack(p, Units(*now), false)) continue;
    writer_->Write(hwnd, FromUnits(p.own), std::chrono::milliseconds(write_wait_ms_));
  }
}

}  // namespace towari
