// main.cpp: start-up of towari.
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "about.h"
#include "form1.h"
#include "towari/platform.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("towari"));
  QApplication::setQuitOnLastWindowClosed(false);  // the tray may hold the program

  // The interface is Japanese whatever the locale: so are Qt's own dialogs.
  QTranslator qt_ja;
  if (qt_ja.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qt_ja);
  }

  auto wm = towari::CreateWindowServices();
  auto store = towari::CreateTextStore();
  towari::EmptyRegistry registry;  // this platform has no registry
  towari::shell::DesktopSysInfoHost sysinfo;

  towari::shell::Form1 form({wm.get(), store.get(), &registry, &sysinfo, nullptr});
  form.show();
  return QApplication::exec();
}
