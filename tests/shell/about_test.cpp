// about_test.cpp: the About box's layout, its keys, its licence tip and its tool button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "about.h"
#include "layout.h"

namespace towari::shell {
namespace {

struct Host : SysInfoHost {
  std::vector<std::string> programs, started;
  bool FileExists(const std::string&) override { return false; }
  std::string FindProgram(const std::string& n) override {
    for (auto& p : programs)
      if (p == n) return "/usr/bin/" + n;
    return {};
  }
  bool Start(const std::string& p) override {
    started.push_back(p);
    return true;
  }
};

TEST(AboutTest, LooksAsDesigned) {
  EmptyRegistry reg;
  Host host;
  frmAbout about(reg, host);
  EXPECT_EQ(about.windowTitle(), "トワリ");
  EXPECT_EQ(about.size(), QSize(218, 121));
  EXPECT_EQ(about.pos(), QPoint(156, 121));
  for (const ControlSpec& c : kAboutControls) {
    auto* w = about.findChild<QWidget*>(c.name);
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(w->geometry(), QRect(Px(c.left), Px(c.top), Px(c.width), Px(c.height))) << c.name;
  }
  auto* image = about.findChild<QLabel*>("Image1");
  EXPECT_EQ(image->pixmap().size(), QSize(200, 50));
  EXPECT_EQ(about.findChild<QLabel*>("Label1")->text(), "V　1.00");
  EXPECT_EQ(about.findChild<QPushButton*>("cmdSysInfo")->text(), "ｼｽﾃﾑ情報(&S)...");
  EXPECT_TRUE(about.findChild<QPushButton*>("cmdOK")->isDefault());
}

TEST(AboutTest, EnterAndEscapeClose) {
  EmptyRegistry reg;
  Host host;
  // A fresh box for each key, since the key before it has closed its own.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    frmAbout about(reg, host);
    about.show();
    QTest::keyClick(&about, key);
    EXPECT_FALSE(about.isVisible()) << key;
  }
}

TEST(AboutTest, SysInfoStartsAToolOrSaysItCannot) {
  EmptyRegistry reg;
  Host host;
  frmAbout about(reg, host);
  QString shown;
  // The click below does not return while the message box is open. The zero timer is queued first
  // so that it fires inside the box's own event loop, takes down the text and accepts; without it
  // the test would hang at the click.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        shown = box->text() + "|" + box->windowTitle();
        box->accept();
      }
    }
  });
  about.findChild<QPushButton*>("cmdSysInfo")->click();
  EXPECT_EQ(shown, "現時点ではｼｽﾃﾑ情報を使用できません|トワリ");

  host.programs = {"gnome-system-monitor"};
  about.findChild<QPushButton*>("cmdSysInfo")->click();
  // Comparing the whole list also shows that the first click, which found no program, started
  // nothing.
  EXPECT_EQ(host.started, std::vector<std::string>{"/usr/bin/gnome-system-monitor"});
}

// The licence is one hover away on every control that has no tooltip of its own.
TEST(AboutTest, HoverShowsTheLicence) {
  EmptyRegistry reg;
  Host host;
  frmAbout about(reg, host);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  for (const ControlSpec& c : kAboutControls) {
    auto* w = about.findChild<QWidget*>(c.name);
    QToolTip::hideText();
    // The event goes straight to the control, so the test need not wait for a pointer to rest
    // there.
    QHelpEvent hover(QEvent::ToolTip, w->rect().center(), w->mapToGlobal(w->rect().center()));
    QApplication::sendEvent(w, &hover);
    EXPECT_EQ(QToolTip::text(), "Licence: MIT\nCopyright (c) 2026 The トワリ developers") << c.name;
  }
  QToolTip::hideText();
}

}  // namespace
}  // namespace towari::shell
