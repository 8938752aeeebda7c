// minimal_window: the references the real program is measured against, as
// plain as Qt Widgets makes them.
//
//   minimal_window          a fixed-size window with one Japanese label: the
//                           start-up anchor
//   minimal_window --sized  the same label in a window sized from its text
//   minimal_window --echo   a window with one line edit whose text becomes the
//                           window's title as it changes: the least a key
//                           press can take to show in a title bar
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QString>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--echo")) {
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("echo:"));
    QObject::connect(&edit, &QLineEdit::textChanged,
                     [&edit](const QString& text) { edit.setWindowTitle(QStringLiteral("echo:") + text); });
    edit.show();
    return QApplication::exec();
  }
  QLabel label(QStringLiteral("読みたいファイルの指定"));
  // Fixed: the window's size asks nothing of the fonts before it is mapped.
  if (!(argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--sized"))) label.setFixedSize(320, 80);
  label.show();
  return QApplication::exec();
}
