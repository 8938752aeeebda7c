// read_ahead_test.cpp: what the start reads on a thread of its own, each case
// in a process of its own (the pictures are read once a process, and the
// first case has no application at all).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "form1.h"
#include "start_up.h"

namespace towari::shell {
namespace {

// A second start hands its file over and ends before QApplication is made:
// the thread must then leave Qt alone (its font database needs the
// application) and end when asked.
TEST(ReadAheadTest, AStartThatEndsBeforeTheApplicationEndsWithoutQt) {
  ReadAhead ahead;
  ahead.Finish();
  ahead.Finish();  // the destructor's, again: nothing left to wait for
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// The window asks for its icon while the thread may still be decoding it:
// it gets every picture, each as the resources have it (as a pixmap holds
// it, premultiplied, as a QIcon made from the files would show it).
TEST(ReadAheadTest, TheIconAskedForWhileItIsReadIsWhole) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ReadAhead ahead;
  int argc = 1;
  char name[] = "read_ahead_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ahead.ApplicationMade();
  const QIcon icon = ProgramIcon();  // at once, beside the thread
  ahead.Finish();

  const QList<QSize> sizes = icon.availableSizes();
  ASSERT_EQ(sizes.size(), 8);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(sizes.contains(QSize(size, size)));
    const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage();
    const QImage file = QPixmap(QStringLiteral(":/icons/%1.png").arg(size)).toImage();
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(shown, file);
  }
  EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

}  // namespace
}  // namespace towari::shell
