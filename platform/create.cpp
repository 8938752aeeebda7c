// create.cpp: the one factory that picks every backend of this build.
#include "towari/platform.h"

#include <cstdlib>
#include <string_view>

#include "towari/config.h"
#if TOWARI_HAVE_TEXT
#include "towari/file_text_store.h"
#endif
#if TOWARI_HAVE_X11
#include <xcb/xcb.h>

#include "towari/x11_display_instance.h"
#include "towari/x11_global_keys.h"
#include "towari/x11_window_services.h"
#endif
#if TOWARI_HAVE_WIN32
#include "towari/win32_global_keys.h"
#include "towari/win32_registry.h"
#include "towari/win32_window_services.h"
#endif
#if TOWARI_HAVE_PORTAL
#include "towari/portal_global_keys.h"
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
  WriteResult WriteCarriedTitle(WindowHandle, std::string_view, TitleLedger&,
                                const BeforeWrite&) override {
    return WriteResult::kGone;
  }
  void GiveBackTitle(WindowHandle, const TitleLedger&) override {}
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

std::unique_ptr<GlobalKeys> CreateGlobalKeys() {
#if TOWARI_HAVE_WIN32
  return std::make_unique<Win32GlobalKeys>();
#else
#if TOWARI_HAVE_PORTAL
  if (WaylandSession()) return std::make_unique<PortalGlobalKeys>();
#endif
#if TOWARI_HAVE_X11
  if (!WaylandSession()) return std::make_unique<X11GlobalKeys>();
#endif
  return std::make_unique<NoGlobalKeys>();
#endif
}

std::unique_ptr<Registry> CreateRegistry() {
#if TOWARI_HAVE_WIN32
  return std::make_unique<Win32Registry>();
#else
  return std::make_unique<EmptyRegistry>();
#endif
}

bool WaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string_view(type) == "wayland");
}

bool DisplayOpens() {
#if TOWARI_HAVE_X11
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
#else
  return true;
#endif
}

}  // namespace towari
