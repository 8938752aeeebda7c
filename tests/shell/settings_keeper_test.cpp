// settings_keeper_test.cpp: what the settings keeper keeps, when it writes
// the settings file, and when it says that it could not.
#include "settings_keeper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace towari::shell {
namespace {

class SettingsKeeperTest : public testing::Test {
 protected:
  QTemporaryDir dir;
  QWidget main;
  std::vector<std::function<void()>> waiting;  // for the main window to be mapped
  SettingsKeeper::WhenExposed later = [this](std::function<void()> f) {
    waiting.push_back(std::move(f));
  };

  Settings Saved() const { return SettingsFile(dir.path()).settings(); }
  void Lock() { ASSERT_TRUE(QDir(dir.path()).mkdir("towari.conf.lock")); }
  void Unlock() { ASSERT_TRUE(QDir(dir.path()).rmdir("towari.conf.lock")); }
  qsizetype Boxes() const {
    return main.findChildren<QMessageBox*>("SettingsSaveFailedBox").size();
  }
  static Settings ResumeOn() {
    Settings s;
    s.resume = true;
    return s;
  }
};

TEST_F(SettingsKeeperTest, OnlyWhatTheSettingsBoxEditsIsTaken) {
  SettingsFile file(dir.path());
  SettingsKeeper keeper(&main, &file, later);
  Settings next = ResumeOn();
  next.line_columns = 42;
  next.global_keys = true;
  next.key(KeyAction::kHideShow) = {kModControl, "F9"};
  next.language = Language::kEnglish;
  // The box's copy of the window's state is old.
  next.interval = "9";
  next.on_top = true;
  next.place = QPoint(5, 5);
  const Settings before = keeper.TakeEdited(next);
  EXPECT_EQ(before, Settings{});
  Settings expected = next;
  expected.interval = Settings{}.interval;
  expected.on_top = false;
  expected.place.reset();
  EXPECT_EQ(keeper.settings(), expected);
  EXPECT_TRUE(keeper.resume().enabled());
  EXPECT_EQ(Saved(), Settings{});  // kept at the next save
  keeper.SaveNow();
  EXPECT_EQ(Saved(), expected);
}

TEST_F(SettingsKeeperTest, TheWindowsStateIsKeptOnlyWhileResumeIsOnAndSavedSoon) {
  SettingsFile file(dir.path());
  SettingsKeeper keeper(&main, &file, later);
  keeper.RememberWindowState({"0.5", true, QPoint(120, 80)});
  EXPECT_EQ(keeper.settings(), Settings{});

  keeper.TakeEdited(ResumeOn());
  keeper.SaveNow();
  // An interval that reads as none leaves the last good one.
  keeper.RememberWindowState({"0.5x", true, std::nullopt});
  EXPECT_EQ(keeper.settings().interval, Settings{}.interval);
  EXPECT_TRUE(keeper.settings().on_top);
  keeper.RememberWindowState({"0.5", true, QPoint(120, 80)});
  EXPECT_EQ(keeper.settings().interval, "0.5");
  EXPECT_EQ(keeper.settings().place, QPoint(120, 80));
  EXPECT_FALSE(Saved().on_top);  // not at every step
  ASSERT_TRUE(QTest::qWaitFor([&] { return Saved() == keeper.settings(); }, 10000));
}

TEST_F(SettingsKeeperTest, AFailedSaveIsSaidOnceOnceTheWindowIsUpAndNotAtTheEnd) {
  Lock();
  SettingsFile file(dir.path());
  SettingsKeeper keeper(&main, &file, later);
  keeper.TakeEdited(ResumeOn());
  keeper.SaveNow();
  // The main window is not mapped yet: the box waits for it.
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(Boxes(), 0);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  waiting.front()();
  ASSERT_EQ(Boxes(), 1);
  EXPECT_NE(
      main.findChild<QMessageBox*>("SettingsSaveFailedBox")->text().indexOf("towari.conf.lock"),
      -1);
  keeper.SaveNow();  // still failing: said already
  EXPECT_EQ(Boxes(), 1);
  EXPECT_TRUE(keeper.settings().resume);  // in use all the same

  Unlock();
  keeper.SaveNow();
  EXPECT_TRUE(Saved().resume);
  Lock();
  Settings next = ResumeOn();
  next.line_columns = 50;
  keeper.TakeEdited(next);
  keeper.SaveNow();  // news again
  EXPECT_EQ(Boxes(), 2);
  next.line_columns = 60;
  keeper.TakeEdited(next);
  keeper.SaveAtEnd();  // the window is going: no box
  EXPECT_EQ(Boxes(), 2);
  EXPECT_EQ(waiting.size(), 1u);
}

TEST_F(SettingsKeeperTest, WithoutAFileTheProgressIsKeptInUseAndNothingIsWritten) {
  SettingsKeeper keeper(&main, nullptr, later);
  keeper.TakeEdited(ResumeOn());
  keeper.SaveNow();
  EXPECT_TRUE(keeper.settings().resume);
  EXPECT_TRUE(keeper.progress().entries().empty());
  EXPECT_EQ(Boxes(), 0);
  EXPECT_TRUE(waiting.empty());
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
}  // namespace towari::shell
