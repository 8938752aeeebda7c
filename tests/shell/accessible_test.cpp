// accessible_test.cpp: the main window as a screen reader hears it, what a
// click on a label and the keys and wheel over the position box do, and a
// text cursor that rests when the user does.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>

#include <map>
#include <ostream>

#include "accessible.h"
#include "form1.h"
#include "layout.h"
#include "shell_fakes.h"
#include "towari/fake_text_store.h"
#include "towari/fake_window_services.h"

namespace towari::shell {
namespace {

class AccessibleForm : public testing::Test {
 protected:
  FakeWindowServices wm;
  FakeTextStore store;
  EmptyRegistry registry;
  NoTools tools;
  WindowHandle editor = 0;
  std::unique_ptr<Form1> form;

  void SetUp() override {
    editor = wm.Add("Editor - notes.txt");
    store.files["/t/novel.txt"] = {{"第一行", true}, {"第二行", true}, {"第三行", true}};
    form = std::make_unique<Form1>(Form1Services{&wm, &store, &registry, &tools});
  }
  template <typename T = QWidget>
  T* Child(const char* name) {
    auto* w = form->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  // A file loaded and the editor chosen: each step shows in its title.
  void Read() {
    form->OpenFileAt("/t/novel.txt", std::nullopt);
    auto* list = Child<QListWidget>("List1");
    list->setCurrentRow(0);
    ASSERT_EQ(wm.TitleOf(editor), "第一行");
  }
  std::map<QString, QRect> Places() {
    std::map<QString, QRect> places;
    for (const ControlSpec& c : kForm1Controls) places[c.name] = Child(c.name)->geometry();
    return places;
  }
  void Wheel(QWidget* w, int notches_down, int parts = 1) {
    for (int i = 0; i < parts; ++i) {
      QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(),
                        QPoint(0, -120 * notches_down / parts), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(w, &wheel);
    }
  }
};

struct NameCase {
  const char* control;
  const char* name;
  const char* description;  // a part of it; nullptr: none asked for
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.control; }

class AccessibleNameTest : public AccessibleForm, public testing::WithParamInterface<NameCase> {};

TEST_P(AccessibleNameTest, ScreenReadersHearWhatTheControlIs) {
  const NameCase& c = GetParam();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Child(c.control));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.name);
  if (c.description) {
    EXPECT_TRUE(a->text(QAccessible::Description).contains(QString::fromUtf8(c.description)))
        << a->text(QAccessible::Description).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, AccessibleNameTest,
    testing::Values(NameCase{"Text4", "行番号", "矢印キー"},
                    NameCase{"VScroll1", "行番号のスクロールバー", "行を表示"},
                    NameCase{"Command3", "元の大きさに戻す", "縮小表示"},
                    NameCase{"Command8", "タスクトレイ", "通知領域"},
                    NameCase{"Command7", "About", "トワリについて"},
                    NameCase{"Text3", "読みたい（txt）ファイルの指定", "ドロップ"},
                    NameCase{"Command5", "参照", "ファイル"},
                    NameCase{"Command6", "更新", "下のリストの更新"},
                    NameCase{"List1", "変更するウィンドウの選択", "一行ずつ"},
                    NameCase{"Frame1", "オプション", nullptr},
                    NameCase{"Check2", "自動スクロール機能", "次の行"},
                    NameCase{"Text5", "自動スクロールの間隔（秒）", "秒数"},
                    NameCase{"Check1", "常に手前に表示する。", "手前に"},
                    NameCase{"Command4", "縮小表示", "行番号"}),
    [](const testing::TestParamInfo<NameCase>& i) { return std::string(i.param.control); });

// The path box's tooltip says why a file did not load: so does its
// description, as the tooltip changes.
TEST_F(AccessibleForm, ThePathBoxDescribesAFailedLoad) {
  form->OpenFileAt("/t/missing.txt", std::nullopt);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Child("Text3"));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->text(QAccessible::Description).contains("見つかりません"))
      << a->text(QAccessible::Description).toStdString();
  // A file that loads takes the reason away again.
  form->OpenFileAt("/t/novel.txt", std::nullopt);
  EXPECT_TRUE(a->text(QAccessible::Description).contains("ドロップ"))
      << a->text(QAccessible::Description).toStdString();
}

struct LabelCase {
  const char* label;
  const char* box;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.label; }

class LabelClickTest : public AccessibleForm, public testing::WithParamInterface<LabelCase> {};

TEST_P(LabelClickTest, AClickOnTheLabelTogglesItsBoxAndMovesNothing) {
  const auto before = Places();
  auto* label = Child<QLabel>(GetParam().label);
  auto* box = Child<QCheckBox>(GetParam().box);
  wm.log.clear();
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, label->height() / 2));
  EXPECT_TRUE(box->isChecked());
  // Its handler ran, as for a click on the box itself.
  if (box->objectName() == "Check2") {
    EXPECT_TRUE(Child("Text5")->isEnabled());
  } else {
    ASSERT_FALSE(wm.log.empty());
    EXPECT_TRUE(wm.log.back().starts_with("SetWindowPos")) << wm.log.back();
  }
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, label->height() / 2));
  EXPECT_FALSE(box->isChecked());
  if (box->objectName() == "Check2") {
    EXPECT_FALSE(Child("Text5")->isEnabled());
  }
  // A right click is the context menu's, not the box's.
  QTest::mouseClick(label, Qt::RightButton, {}, QPoint(10, label->height() / 2));
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(Places(), before);
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelClickTest,
                         testing::Values(LabelCase{"Label3", "Check2"}, LabelCase{"Label2", "Check1"}),
                         [](const testing::TestParamInfo<LabelCase>& i) {
                           return std::string(i.param.label);
                         });

TEST_F(AccessibleForm, ArrowKeysInThePositionBoxStepOneLine) {
  Read();
  auto* text4 = Child<QLineEdit>("Text4");
  auto* scroll = Child<QScrollBar>("VScroll1");
  QTest::keyClick(text4, Qt::Key_Down);
  EXPECT_EQ(text4->text(), "2");
  EXPECT_EQ(wm.TitleOf(editor), "第二行");
  EXPECT_EQ(form->windowTitle(), "2/3");
  QTest::keyClick(text4, Qt::Key_Down);
  QTest::keyClick(text4, Qt::Key_Down);  // past the end: stays at the last line
  EXPECT_EQ(text4->text(), "3");
  EXPECT_EQ(wm.TitleOf(editor), "第三行");
  QTest::keyClick(text4, Qt::Key_Up);
  EXPECT_EQ(text4->text(), "2");
  EXPECT_EQ(wm.TitleOf(editor), "第二行");
  // The scroll bar keeps its own value, as for typing: its next step goes on from there.
  EXPECT_EQ(scroll->value(), 1);
  scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(text4->text(), "2");
}

// Counts the paints of a widget: a blinking cursor repaints its box.
class Paints final : public QObject {
 public:
  explicit Paints(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
  int count = 0;
};

TEST(CursorRest, TheCursorStopsBlinkingAfterARestAndBlinksAgainAtTheNextKey) {
  QStyleHints* hints = QGuiApplication::styleHints();
  const int platform_flash = hints->cursorFlashTime();
  hints->setCursorFlashTime(100);  // a blink every 50 ms
  {
    QObject owner;
    QLineEdit box("12");
    box.show();
    box.activateWindow();
    box.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    RestCursorAfterInput(&owner, std::chrono::milliseconds(400));
    QTest::keyClick(&box, Qt::Key_End);
    Paints paints(&box);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count >= 4; }, 2000)) << "it does not blink";
    // At rest: no paint for four blinks in a row, within a few rests.
    int seen = paints.count;
    QElapsedTimer quiet;
    quiet.start();
    const bool rested = QTest::qWaitFor([&] {
      if (paints.count != seen) {
        seen = paints.count;
        quiet.restart();
      }
      return quiet.elapsed() >= 200;
    }, 3000);
    EXPECT_TRUE(rested) << "still blinking";
    EXPECT_EQ(box.text(), "12");
    // A key: blinking again, at the pace it had.
    QTest::keyClick(&box, Qt::Key_Home);
    const int at_key = paints.count;
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count >= at_key + 4; }, 2000)) << "it stays at rest";
    EXPECT_EQ(hints->cursorFlashTime(), 100);
  }
  // Gone with its owner: blinking as the platform has it.
  EXPECT_EQ(hints->cursorFlashTime(), 100);
  hints->setCursorFlashTime(platform_flash);
}

TEST_F(AccessibleForm, TheWheelOverThePositionBoxStepsOneLineANotch) {
  Read();
  auto* text4 = Child<QLineEdit>("Text4");
  Wheel(text4, 1);
  EXPECT_EQ(text4->text(), "2");
  EXPECT_EQ(wm.TitleOf(editor), "第二行");
  Wheel(text4, 1, 4);  // a touchpad's quarter notches make one
  EXPECT_EQ(text4->text(), "3");
  Wheel(text4, -2);
  EXPECT_EQ(text4->text(), "1");
  EXPECT_EQ(wm.TitleOf(editor), "第一行");
  EXPECT_EQ(Child<QScrollBar>("VScroll1")->value(), 1);
}

// Under Wayland the note stays where the user looks for windows, after the
// first step has taken the caption.
TEST_F(AccessibleForm, UnderWaylandTheListSaysWhatCanBeReachedAfterTheFirstStep) {
  form->show();
  form->ShowWaylandNote();
  form->OpenFileAt("/t/novel.txt", std::nullopt);
  EXPECT_EQ(form->windowTitle(), "1/3");
  const QString note = QString::fromUtf8(kWaylandNote);
  EXPECT_EQ(Child("List1")->toolTip(), note);
  EXPECT_EQ(Child("Label4")->toolTip(), note);
  auto* list = Child<QListWidget>("List1");
  list->clear();  // no X11 program's window at all
  auto* placeholder = list->findChild<QLabel*>("ListPlaceholder");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_EQ(placeholder->text(), note);
  list->addItem("xterm");
  EXPECT_FALSE(placeholder->isVisible());
}

// Forced onto Qt's own Wayland platform, nothing is silently dead.
TEST_F(AccessibleForm, AsANativeWaylandWindowItSaysWhatDoesNotWork) {
  form->show();
  form->ShowNativeWaylandNote();
  auto* check1 = Child<QCheckBox>("Check1");
  EXPECT_FALSE(check1->isEnabled());
  EXPECT_TRUE(check1->toolTip().contains("QT_QPA_PLATFORM=xcb")) << check1->toolTip().toStdString();
  EXPECT_EQ(Child("Label2")->toolTip(), check1->toolTip());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(check1);
  EXPECT_EQ(a->text(QAccessible::Description), check1->toolTip());
  wm.log.clear();
  QTest::mouseClick(Child("Label2"), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_FALSE(check1->isChecked());
  auto* list = Child<QListWidget>("List1");
  EXPECT_TRUE(list->toolTip().contains("Xwayland")) << list->toolTip().toStdString();
  list->clear();
  auto* placeholder = list->findChild<QLabel*>("ListPlaceholder");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_EQ(placeholder->text(), list->toolTip());
}

}  // namespace
}  // namespace towari::shell
