// main.cpp: start-up of towari.
#ifdef _WIN32
#include "towari/win32_registry.h"  // before <windows.h>, whose macros clash
#endif

#include <QApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>

#include <cstdlib>
#include <string_view>

#include "about.h"
#include "form1.h"
#include "towari/platform.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "towari/guardian.h"
#endif

namespace {

#ifndef _WIN32

int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(signal_pipe[1], &byte, 1);
}

// SIGTERM and its kin end the program through its normal unload, run from the
// event loop rather than inside the handler.
void EndOnSignals(QWidget* window) {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char drain[64];
    while (read(signal_pipe[0], drain, sizeof drain) > 0) {
    }
    window->close();
  });
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}
#endif

// Other programs' windows are reachable only through X11: under a Wayland
// session the program runs on XWayland.
bool WaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string_view(type) == "wayland");
}

}  // namespace

int main(int argc, char* argv[]) {
#ifndef _WIN32
  // Before any thread exists: the guardian is a fork of this process.
  auto guardian = towari::Guardian::Start([] { return towari::CreateWindowServices(); });
#endif

  // Quiet: nothing is logged, not even Qt's own warnings (a lost X server
  // ends the program with one).
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

  const bool wayland = WaylandSession();
  if (wayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // the tray may hold the program

  // The interface is Japanese whatever the locale: so are Qt's own dialogs.
  QTranslator qt_ja;
  if (qt_ja.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_ja);
  }

  towari::shell::UseInterfaceFont();

  auto wm = towari::CreateWindowServices();
  auto store = towari::CreateTextStore();
#ifdef _WIN32
  towari::Win32Registry registry;
#else
  towari::EmptyRegistry registry;  // this platform has no registry
#endif
  towari::shell::DesktopSysInfoHost sysinfo;

  towari::shell::Form1 form({wm.get(), store.get(), &registry, &sysinfo, nullptr});
#ifndef _WIN32
  if (guardian) form.reader().SetCarrierObserver(guardian.get());
  EndOnSignals(&form);
#endif
  if (wayland) form.ShowWaylandNote();
  // The end of the desktop session quits the application: unload first.
  QObject::connect(&app, &QApplication::aboutToQuit, &form, [&form] { form.Form_Unload(); });
  form.show();
  const int status = QApplication::exec();
  form.Form_Unload();
#ifndef _WIN32
  if (guardian) guardian->CleanExit();
#endif
  return status;
}
