// main.cpp: start-up of towari.
#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "about.h"
#include "accessible.h"
#include "command_line.h"
#include "form1.h"
#include "language.h"
#include "settings_file.h"
#include "single_instance.h"
#include "start_up.h"
#include "sync_answer.h"
#include "towari/guardian.h"
#include "towari/platform.h"

namespace {

// False, with errno, when the text did not all get out (a full disk, a closed pipe).
bool Print(std::FILE* to, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  const std::size_t n = static_cast<std::size_t>(bytes.size());
  errno = 0;
  const bool written = std::fwrite(bytes.constData(), 1, n, to) == n;
  return std::fflush(to) == 0 && written;
}

// Qt's xcb plugin aborts when it cannot connect, and says why only in a
// message: try first, and tell the user in words of their own.
bool DisplayOpensForQt(const towari::shell::CommandLine& command_line) {
  QString platform = command_line.platform;
  if (platform.isEmpty()) platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  platform = platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
  if (!platform.isEmpty() && platform != QLatin1String("xcb")) return true;  // not ours to judge
  return towari::DisplayOpens();
}

}  // namespace

int main(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const towari::shell::CommandLine command_line = towari::shell::ParseCommandLine(arguments);
  switch (command_line.action) {
    case towari::shell::CommandLine::Action::Help:
    case towari::shell::CommandLine::Action::Version:
      if (!Print(stdout, command_line.text)) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
        Print(stderr, towari::shell::WriteFailureMessage(why) + QLatin1Char('\n'));
        return EXIT_FAILURE;
      }
      return EXIT_SUCCESS;
    case towari::shell::CommandLine::Action::Error:
      Print(stderr, command_line.text + QLatin1Char('\n'));
      return EXIT_FAILURE;
    case towari::shell::CommandLine::Action::Run:
      break;
  }
  // The window services and the guardian connect to $DISPLAY, Qt to -display:
  // all of them to the display named.
  towari::shell::UseDisplay(command_line.display);
  if (!DisplayOpensForQt(command_line)) {
    Print(stderr, towari::shell::NoDisplayMessage(qEnvironmentVariable("DISPLAY"), towari::WaylandSession()) +
                      QLatin1Char('\n'));
    return EXIT_FAILURE;
  }
  for (const QString& note : command_line.notes) Print(stderr, note + QLatin1Char('\n'));

  // Before any thread exists: on POSIX systems the guardian is a fork of
  // this process; on Windows it inherits only the handles made for it.
  auto guardian = towari::Guardian::Start([] { return towari::CreateWindowServices(); });
  // Then a thread that reads the fonts and the icon while the start goes on.
  towari::shell::ReadAhead ahead;

  // Quiet: nothing is logged, not even Qt's own warnings (a lost X server
  // ends the program with one). Only a message that ends the program is
  // shown, so that it does not end without a word.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) Print(stderr, message + QLatin1Char('\n'));
  });

  const bool wayland = towari::WaylandSession();
  if (wayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  // Without shared memory for its images, Qt does not wait for the server
  // after each repaint: a step repaints only the small position box. Qt
  // turns shared memory off when the variable is set at all, even empty: a
  // user's choice is left as it is, and "0" turns shared memory back on.
  const bool shm_chosen = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  const bool shm_wanted = shm_chosen && qgetenv("QT_XCB_NO_MITSHM") == "0";
  if (!shm_chosen) qputenv("QT_XCB_NO_MITSHM", "1");
  if (shm_wanted) qunsetenv("QT_XCB_NO_MITSHM");
  QApplication app(argc, argv);
  ahead.ApplicationMade();
  // Not for the programs we start: they get what we were given.
  if (!shm_chosen) qunsetenv("QT_XCB_NO_MITSHM");
  if (shm_wanted) qputenv("QT_XCB_NO_MITSHM", "0");
  QApplication::setQuitOnLastWindowClosed(false);  // the tray may hold the program
  towari::shell::RestCursorAfterInput(&app);         // an idle window does not blink for ever
  const towari::shell::SyncAnswer sync_answer;     // lets tests wait for the program

  // One program per display: a second start hands its file to the running
  // one and ends before it touches any window; a start beside another
  // user's program ends with a word.
  towari::shell::SingleInstance::Start start;
  auto instance = towari::shell::SingleInstance::Claim(
      towari::CreateDisplayInstance(),
      command_line.files.isEmpty() ? QString() : command_line.files.front(), command_line.line,
      &start);
  if (!start.message.isEmpty()) Print(stderr, start.message + QLatin1Char('\n'));
  if (start.verdict != towari::shell::SingleInstance::Verdict::kRun) {
    ahead.Finish();
    if (guardian) guardian->CleanExit();
    return start.verdict == towari::shell::SingleInstance::Verdict::kHandedOver ? EXIT_SUCCESS
                                                                                : EXIT_FAILURE;
  }

  towari::shell::UseInterfaceFont();

  auto wm = towari::CreateWindowServices();
  auto store = towari::CreateTextStore();
  auto registry = towari::CreateRegistry();
  towari::shell::DesktopSysInfoHost sysinfo;

  // The settings and the reading progress, in the platform's place.
  towari::shell::SettingsFile settings;
  // Japanese whatever the locale unless English is chosen; Qt's own dialogs
  // follow, their dates too.
  towari::shell::UseLanguage(settings.settings().language);
  // Keys that work while another program has the focus, as this session has them.
  auto keys = towari::CreateGlobalKeys();

  towari::shell::Form1 form({wm.get(), store.get(), registry.get(), &sysinfo, nullptr, keys.get(), &settings});
  if (guardian) form.reader().SetCarrierObserver(guardian.get());
  towari::shell::EndOnSignals(&form);
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    form.ShowNativeWaylandNote();
  } else if (wayland) {
    form.ShowWaylandNote();
  }
  // What went wrong with the command line's file is said where it was typed,
  // as well as in the path box's tooltip.
  const QString named = command_line.files.isEmpty() ? QString() : command_line.files.front();
  const std::optional<int> line = command_line.line;
  form.StartReading(command_line.files, line, [named, line](const towari::shell::Form1::StartOutcome& started) {
    if (started.error != towari::LoadError::None) {
      Print(stderr, towari::shell::LoadFailureMessage(named, started.error) + QLatin1Char('\n'));
    } else if (line && !started.line_taken) {
      Print(stderr, towari::shell::LineUnusedMessage(*line) + QLatin1Char('\n'));
    }
  });
  form.ReportSettingsKeptAside(settings.kept_aside());
  if (instance) {
    instance->SetHandler([&form](const QString& file, std::optional<int> line) {
      if (!file.isEmpty()) form.OpenFileAt(file, line);
      form.BringBack();
    });
  }
  // The end of the desktop session quits the application: unload first.
  QObject::connect(&app, &QApplication::aboutToQuit, &form, [&form] { form.Form_Unload(); });
  ahead.Finish();
  form.show();
  const int status = QApplication::exec();
  form.Form_Unload();
  if (guardian) guardian->CleanExit();
  return status;
}
