// key_report_test.cpp: the global keys as the settings ask for them, beside
// a bare window: which are taken, and what the user hears of those that
// cannot be had.
#include "key_report.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "settings_dialog.h"
#include "shell_fakes.h"

namespace towari::shell {
namespace {

class KeyReportTest : public testing::Test {
 protected:
  QWidget main;
  FakeGlobalKeys keys;
  Settings settings;
  std::vector<KeyAction> pressed;
  int opened = 0;
  KeyReport report{&main,
                   keys,
                   settings,
                   [this](KeyAction a, bool) { pressed.push_back(a); },
                   [this] { ++opened; },
                   [](std::function<void()> f) { f(); }};

  void SetUp() override { settings.global_keys = true; }
  bool BoxShown() const { return report.box() && report.box()->isVisible(); }
};

TEST_F(KeyReportTest, TheSettingsKeysAreTakenAndTheirPressesComeThrough) {
  report.ApplyKeys();
  ASSERT_EQ(keys.takes.size(), 1u);
  EXPECT_EQ(keys.takes[0], settings.Bindings());
  keys.Press(KeyAction::kHideShow);
  EXPECT_EQ(pressed, std::vector<KeyAction>{KeyAction::kHideShow});
  EXPECT_FALSE(report.box());  // all held: nothing to say

  // Off: every key let go, nothing taken.
  settings.global_keys = false;
  report.ApplyKeys();
  EXPECT_EQ(keys.takes.size(), 1u);
  EXPECT_EQ(keys.releases, 1);
}

TEST_F(KeyReportTest, OneKeyForTwoActionsIsSaidForTheSecondThoughTheBackendHeldTheFirst) {
  settings.key(KeyAction::kPauseResume) = settings.key(KeyAction::kNextLine);
  report.ApplyKeys();
  ASSERT_EQ(keys.takes.size(), 1u);
  EXPECT_EQ(keys.takes[0].size(), 3u);  // the chord is asked for once
  ASSERT_TRUE(BoxShown());
  const QString chord = QString::fromStdString(ToText(settings.key(KeyAction::kNextLine)));
  EXPECT_EQ(report.box()->windowTitle(), "トワリ: キー " + chord + " は使えません");
  EXPECT_TRUE(report.box()->text().contains("「自動スクロールの一時停止／再開」のキー " + chord))
      << report.box()->text().toStdString();
  // Its button opens the settings.
  for (QAbstractButton* b : report.box()->buttons()) {
    if (b->text() == "設定を開く") b->click();
  }
  EXPECT_EQ(opened, 1);
}

TEST_F(KeyReportTest, AFailureIsSaidOnceAndAgainOnlyWhenItChanges) {
  keys.statuses["Ctrl+Alt+PgDown"] = KeyStatus::kHeldElsewhere;
  report.ApplyKeys();
  ASSERT_TRUE(BoxShown());
  report.box()->hide();
  report.ApplyKeys();  // the same outcome: not news
  EXPECT_FALSE(BoxShown());
  keys.statuses["Ctrl+Alt+PgDown"] = KeyStatus::kNoSuchKey;
  report.ApplyKeys();
  EXPECT_TRUE(BoxShown());
  EXPECT_TRUE(report.box()->text().contains("Ctrl+Alt+PgDown"))
      << report.box()->text().toStdString();
}

TEST_F(KeyReportTest, WithTheSettingsBoxOpenItIsSaidBesideTheKeyAndNotInABox) {
  keys.statuses["Ctrl+Alt+PgDown"] = KeyStatus::kHeldElsewhere;
  report.ApplyKeys();  // said in a box: the settings box was not there yet
  ASSERT_TRUE(BoxShown());
  report.box()->hide();
  SettingsDialog dialog(&main, settings, [](const Settings&) {});
  report.ShowIn(&dialog);  // and it hears the last outcomes at once
  EXPECT_EQ(dialog.KeyStatusText(KeyAction::kNextLine), "ほかのプログラムが使っています");
  dialog.Open();
  keys.statuses["Ctrl+Alt+PgDown"] = KeyStatus::kNoSuchKey;
  report.ApplyKeys();
  EXPECT_FALSE(BoxShown());
  EXPECT_EQ(dialog.KeyStatusText(KeyAction::kNextLine),
            SettingsDialog::StatusText({KeyAction::kNextLine, {}, KeyStatus::kNoSuchKey, {}}));
}

TEST_F(KeyReportTest, WhileAKeyFieldHasTheKeyboardEveryKeyIsLetGo) {
  report.ApplyKeys();
  report.EditingKeys(true);
  EXPECT_EQ(keys.releases, 1);
  // A change meanwhile is checked with the backend, and let go again.
  settings.key(KeyAction::kHideShow) = {kModControl, "F9"};
  report.ApplyKeys();
  EXPECT_EQ(keys.takes.size(), 2u);
  EXPECT_EQ(keys.releases, 2);
  report.EditingKeys(false);  // taken again for good
  EXPECT_EQ(keys.takes.size(), 3u);
  EXPECT_EQ(keys.releases, 2);
}

TEST_F(KeyReportTest, WithoutGlobalKeysNothingIsTakenAndNoBoxComes) {
  keys.available = false;
  report.ApplyKeys();
  EXPECT_TRUE(keys.takes.empty());
  EXPECT_FALSE(report.box());
  SettingsDialog dialog(&main, settings, [](const Settings&) {});
  report.ShowIn(&dialog);
  EXPECT_EQ(dialog.findChild<QLabel*>("KeysNote")->text(), "ここにはグローバルキーがありません");
}

}  // namespace
}  // namespace towari::shell
