// create.cpp: the one factory that picks the window services and text store of this build.
#include "towari/platform.h"

#include "towari/config.h"
#if TOWARI_HAVE_TEXT
#include "towari/file_text_store.h"
#endif
#if TOWARI_HAVE_X11
#include "towari/x11_display_instance.h"
#include "towari/x11_window_services.h"
#endif
#if TOWARI_HAVE_WIN32
#include "towari/win32_window_services.h"
#endif

namespace towari {
namespace {

// Without a window system every operation simply has no effect.
class NullWindowServices final : public WindowServices {
 public:
  void EnumWindows(const EnumProc&) override {}
  int GetWindowTextA(WindowHandle, char* buffer, int count) override {
    if (buffer && count > 0) buffer[0] = '\0';
    return 0;
  }
  void SetWindowTextA(WindowHandle, std::string_view) override {}
  int IsWindowVisible(WindowHandle) override { return 0; }
  void SetWindowPos(WindowHandle, int, unsigned) override {}
  void SetForegroundWindow(WindowHandle) override {}
  std::optional<SavedTitle> SaveTitle(WindowHandle) override { return std::nullopt; }
  void RestoreTitle(WindowHandle, const SavedTitle&) override {}
};

#if !TOWARI_HAVE_TEXT
// A build without the file text store (no ICU): empty, and loads fail.
class NullTextStore final : public TextStore {
 public:
  int GetLineCount() const override { return 1; }
  int GetLine(int, char*, int) const override { return 0; }
  LoadResult LoadFile(const std::string&) override { return {LoadError::ReadFailed, {}}; }
};
#endif

}  // namespace

std::unique_ptr<WindowServices> CreateWindowServices() {
#if TOWARI_HAVE_WIN32
  return std::make_unique<Win32WindowServices>();
#endif
#if TOWARI_HAVE_X11
  auto x11 = std::make_unique<X11WindowServices>();
  if (x11->connected()) return x11;
#endif
  return std::make_unique<NullWindowServices>();
}

std::unique_ptr<DisplayInstance> CreateDisplayInstance() {
#if TOWARI_HAVE_X11
  auto x11 = std::make_unique<X11DisplayInstance>();
  if (x11->connected()) return x11;
#endif
  return nullptr;
}

std::unique_ptr<TextStore> CreateTextStore() {
#if TOWARI_HAVE_TEXT
  return std::make_unique<FileTextStore>();
#else
  return std::make_unique<NullTextStore>();
#endif
}

}  // namespace towari
