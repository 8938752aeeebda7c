// settings_keys_test.cpp: the global keys' setting as files of each age
// hold it, and the settings box's key fields: a refused key keeps the old
// one, and the box says when a field has the keyboard.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "settings_dialog.h"
#include "settings_file.h"

namespace towari::shell {
namespace {

struct KeysFileCase {
  const char* name;
  const char* text;  // nullptr: no file
  bool on;
};
void PrintTo(const KeysFileCase& c, std::ostream* os) { *os << c.name; }

class KeysFileTest : public testing::TestWithParam<KeysFileCase> {};

TEST_P(KeysFileTest, TheKeysAreOnOnlyWhenAFileSaysSo) {
  QTemporaryDir dir;
  if (GetParam().text) {
    QFile f(dir.path() + "/towari.conf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().text);
  }
  EXPECT_EQ(SettingsFile(dir.path()).settings().global_keys, GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeysFileTest,
    testing::Values(KeysFileCase{"FirstStart", nullptr, false},
                    // Every version has written the key with every save.
                    KeysFileCase{"On", "[General]\nformat=1\n\n[keys]\nenabled=true\n", true},
                    KeysFileCase{"Off", "[General]\nformat=1\n\n[keys]\nenabled=false\n", false},
                    KeysFileCase{"NotSaid", "[General]\nformat=1\n\n[reading]\nline_columns=60\n", false}),
    [](const testing::TestParamInfo<KeysFileCase>& i) { return std::string(i.param.name); });

class KeyFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    Settings s;
    s.global_keys = true;
    dialog_ = std::make_unique<SettingsDialog>(
        nullptr, s, [this](const Settings& next) { told_.push_back(next); },
        [this](bool editing) { editing_.push_back(editing); });
    dialog_->Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }
  QKeySequenceEdit* Field(const char* name) { return dialog_->findChild<QKeySequenceEdit*>(name); }

  std::unique_ptr<SettingsDialog> dialog_;
  std::vector<Settings> told_;
  std::vector<bool> editing_;
};

TEST_F(KeyFieldTest, APlainLetterIsRefusedAndTheOldKeyStays) {
  QKeySequenceEdit* field = Field("KeyPreviousLine");
  ASSERT_TRUE(field);
  const KeyChord old = dialog_->settings().key(KeyAction::kPreviousLine);
  // The editor takes a chord a second after its last key is let go.
  QTest::keyClick(field, Qt::Key_A);
  QTRY_COMPARE(dialog_->KeyStatusText(KeyAction::kPreviousLine), QString("Ctrl か Alt と組み合わせてください"));
  EXPECT_EQ(dialog_->settings().key(KeyAction::kPreviousLine), old);
  EXPECT_TRUE(told_.empty()) << "told of " << ToText(told_.back().key(KeyAction::kPreviousLine));
  // Ctrl pressed and let go alone is no choice either.
  QTest::keyPress(field, Qt::Key_Control);
  QTest::keyRelease(field, Qt::Key_Control);
  EXPECT_TRUE(field->keySequence().isEmpty());
  // When the editing ends the field shows the key the action has.
  QTRY_COMPARE(field->keySequence().toString(QKeySequence::PortableText), QString("Ctrl+Alt+PgUp"));
  EXPECT_TRUE(told_.empty()) << "told of " << ToText(told_.back().key(KeyAction::kPreviousLine));
  // A chord is taken, and the ✕ still clears.
  QTest::keyClick(field, Qt::Key_F7, Qt::ControlModifier);
  QTRY_COMPARE(told_.size(), 1u);
  EXPECT_EQ(told_.back().key(KeyAction::kPreviousLine), (KeyChord{kModControl, "F7"}));
  field->clear();
  ASSERT_EQ(told_.size(), 2u);
  EXPECT_TRUE(told_.back().key(KeyAction::kPreviousLine).empty());
}

TEST_F(KeyFieldTest, TheBoxSaysWhileAKeyFieldHasTheKeyboard) {
  Field("KeyNextLine")->setFocus();
  Field("KeyPreviousLine")->setFocus();  // from one field to the next: still editing
  dialog_->findChild<QCheckBox*>("Resume")->setFocus();
  Field("KeyHideShow")->setFocus();
  dialog_->hide();
  EXPECT_EQ(editing_, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(dialog_->editingKeys());
}

}  // namespace
}  // namespace towari::shell
