// minimal_window: the reference for start-up, a Qt Widgets window with one
// Japanese label and nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("読みたいファイルの指定"));
  label.show();
  return QApplication::exec();
}
