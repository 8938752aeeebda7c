// form1_test.cpp: the main window as a user drives it, on the in-memory desktop.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <iterator>
#include <ostream>

#include "form1.h"
#include "shell_fakes.h"
#include "layout.h"
#include "towari/fake_text_store.h"
#include "towari/fake_window_services.h"

namespace towari::shell {
namespace {

// Drives Form1 through its own controls and events, then reads back what the window shows and what
// reached the titles of other windows. A typical run loads a text with Command5, which asks the
// chooser below, picks a row in List1, then moves the position and looks at the target's title or
// at wm.log. The fixture fills the fake desktop before it builds the form, because the form lists
// the windows as it is built. ListGestureTest adds windows to that fixture, refreshes the list and
// shows the form, so that mouse and key events can be sent to its rows.
struct ScriptedChooser : FileChooser {
  // Read at the moment the form asks, so a test must set it before it clicks Command5.
  std::optional<std::string> answer;
  std::optional<std::string> ChooseOpenFile(const OpenFileSettings&) override { return answer; }
};

class Form1Test : public testing::Test {
 protected:
  FakeWindowServices wm;
  FakeTextStore store;
  EmptyRegistry registry;
  NoTools tools;
  ScriptedChooser chooser;
  WindowHandle editor = 0;
  // Declared after the fakes it points to: members are destroyed in reverse order, so the form
  // goes while they still exist.
  std::unique_ptr<Form1> form;

  void SetUp() override {
    // The two system titles around the editor are there to be filtered out; the list must end up
    // with the editor alone.
    wm.Add("Program Manager");
    editor = wm.Add("Editor - notes.txt");
    wm.Add("Default IME");
    store.files["/t/novel.txt"] = {{"第一行", true}, {"第二行", true}, {"第三行", true}};
    form = std::make_unique<Form1>(Form1Services{&wm, &store, &registry, &tools, &chooser});
  }
  // A missing name is reported and null returned, since gtest's ASSERT macros cannot stand in a
  // function that returns a value. A control of another type than T counts as missing too.
  template <typename T = QWidget>
  T* Child(const char* name) {
    auto* w = form->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  // The load is over when the click returns: the tests read the caption and the path box straight
  // after it.
  void Load() {
    chooser.answer = "/t/novel.txt";
    Child<QPushButton>("Command5")->click();
  }
  void ChooseEditor() {
    auto* list = Child<QListWidget>("List1");
    auto items = list->findItems("Editor - notes.txt", Qt::MatchExactly);
    // A failure here leaves this helper but not the test that called it.
    ASSERT_EQ(items.size(), 1);
    list->setCurrentItem(items.front());  // a keyboard-like move runs the selection
  }
};

// Each control as the user finds it: where it is in logical pixels (the
// twips of the original form at 15 to the pixel, rounded), in which frame,
// with which text and tooltip.
struct PlacedControl {
  const char* name;
  // Counted from the parent named below, so Check2 at (6, 21) lies inside Frame1 and not near the
  // corner of the window.
  QRect geometry;
  const char* parent;   // nullptr: the client area
  const char* text;     // nullptr: not checked
  const char* tooltip;  // nullptr: none
};

// Hidden controls are listed as well. Text1, Text2 and Command2 lie outside the 472 by 222 client
// area, at y 300, y 243 and x 552.
const PlacedControl kForm1Placed[] = {
    {"Text4", {8, 6, 57, 25}, nullptr, "1", nullptr},
    {"VScroll1", {64, 8, 17, 25}, nullptr, nullptr, nullptr},
    {"Command3", {88, 8, 17, 25}, nullptr, "設", nullptr},
    {"Command8", {399, 6, 19, 16}, nullptr, "-", "タスクトレイ"},
    {"Command7", {423, 6, 43, 16}, nullptr, "About", "トワリについて"},
    {"Label1", {16, 39, 425, 49}, nullptr, "読みたい（txt）ファイルの指定　", nullptr},
    {"Text3", {6, 54, 403, 25}, nullptr, "", nullptr},
    {"Command5", {414, 57, 52, 25}, nullptr, "参 照", "参照"},
    {"Label4", {16, 96, 257, 17}, nullptr, "変更するウィンドウの選択", nullptr},
    {"Command6", {159, 93, 90, 19}, nullptr, "更　　　新", "下のリストの更新"},
    {"List1", {9, 118, 243, 112}, nullptr, nullptr, nullptr},
    {"Frame1", {258, 99, 208, 100}, nullptr, "オプション", nullptr},
    {"Check2", {6, 21, 17, 17}, "Frame1", "Check2", nullptr},
    {"Label3", {28, 24, 121, 17}, "Frame1", "自動スクロール機能", nullptr},
    {"Text5", {142, 21, 34, 18}, "Frame1", "2", nullptr},
    {"Label5", {178, 24, 25, 17}, "Frame1", "（秒）", nullptr},
    {"Check1", {6, 48, 17, 17}, "Frame1", "Check1", nullptr},
    {"Label2", {28, 51, 161, 16}, "Frame1", "常に手前に表示する。", nullptr},
    {"Command4", {261, 207, 202, 25}, nullptr, "縮　小　表　示", "縮小表示"},
    {"Text2", {6, 243, 225, 25}, nullptr, "", nullptr},
    {"Text1", {9, 300, 217, 25}, nullptr, "", nullptr},
    {"Command2", {552, 344, 17, 17}, nullptr, "X", nullptr},
};

TEST_F(Form1Test, EveryControlSitsWhereTheTableSays) {
  // The loop below walks this table alone, so a control added to kForm1Controls and not here would
  // go unnoticed without the count.
  EXPECT_EQ(std::size(kForm1Placed), std::size(kForm1Controls));  // none left unchecked
  for (const PlacedControl& c : kForm1Placed) {
    QWidget* w = Child(c.name);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->geometry(), c.geometry) << c.name;
    // Controls outside a frame belong to the widget named "client", not to the form itself, so
    // their positions do not depend on the menu bar's height.
    EXPECT_EQ(w->parentWidget()->objectName(), c.parent ? c.parent : "client") << c.name;
    EXPECT_EQ(w->toolTip(), c.tooltip ? QString::fromUtf8(c.tooltip) : QString()) << c.name;
    if (!c.text) continue;
    QString text;
    // QWidget has no text of its own, so each kind of control is asked in its own way. A kind not
    // covered here leaves the text empty and fails against a row that expects words.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
  }
  // In logical pixels the layout is the same at any scale; what is drawn is
  // scaled (QT_SCALE_FACTOR=1.5 stands for a 144 dpi screen).
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                           ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                           : 1.0;
  EXPECT_DOUBLE_EQ(form->devicePixelRatioF(), scale);
  // grab() gives device pixels, size() logical ones: at a scale of 1.5 a width of 472 must be
  // drawn 708 wide.
  EXPECT_EQ(form->grab().size(), (QSizeF(form->size()) * scale).toSize());
}

TEST_F(Form1Test, StartsAsDesigned) {
  EXPECT_EQ(form->windowTitle(), "");
  // The form has not been shown, so isVisible() would be false for everything. isVisibleTo() tells
  // whether the widget would show along with the form.
  EXPECT_FALSE(form->menuBar()->isVisibleTo(form.get()));
  EXPECT_EQ(form->mnuMain()->title(), "メニュー");
  ASSERT_EQ(form->mnuMain()->actions().size(), 2);
  EXPECT_EQ(form->mnuMain()->actions()[0]->text(), "設定");
  EXPECT_EQ(form->mnuMain()->actions()[1]->text(), "終了");
  EXPECT_EQ(Child<QLineEdit>("Text4")->text(), "1");
  auto* text5 = Child<QLineEdit>("Text5");
  EXPECT_EQ(text5->text(), "2");
  EXPECT_FALSE(text5->isEnabled());
  // The mask takes off the vertical bits, so the check holds whatever the vertical alignment is.
  EXPECT_EQ(text5->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_FALSE(Child<QCheckBox>("Check1")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>("Check2")->isChecked());
  auto* scroll = Child<QScrollBar>("VScroll1");
  EXPECT_EQ(scroll->minimum(), 1);
  EXPECT_EQ(scroll->maximum(), 32767);
  EXPECT_EQ(scroll->value(), 1);
  EXPECT_EQ(scroll->singleStep(), 1);
  EXPECT_EQ(scroll->pageStep(), 1);
  for (const char* hidden : {"Text1", "Text2", "Command2"}) {
    EXPECT_FALSE(Child(hidden)->isVisibleTo(form.get())) << hidden;
  }
  auto* list = Child<QListWidget>("List1");
  ASSERT_EQ(list->count(), 1);  // system windows filtered out
  EXPECT_EQ(list->item(0)->text(), "Editor - notes.txt");
  EXPECT_TRUE(Child("Text3")->acceptDrops());
  const Qt::WindowFlags f = form->windowFlags();
  // Qt::Tool is made of several bits and testFlag() wants all of them, so an ordinary window or
  // dialog does not pass.
  EXPECT_TRUE(f.testFlag(Qt::Tool));
  EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());  // no resizing
}

TEST_F(Form1Test, SavedSizeIsTheStartSizeWithTheMenuBarInside) {
  // The menu bar is hidden, yet its preferred height is part of the form's height and so of the
  // saved one.
  const int menu = form->menuBar()->sizeHint().height();
  EXPECT_EQ(form->size(), QSize(472, 222 + menu));
  // The saved sizes are in twips, 15 to the pixel: 472 pixels are saved as 7080.
  EXPECT_FLOAT_EQ(form->SavedWidth, 472 * 15);
  EXPECT_EQ(form->SavedHeight, (222 + menu) * 15);
}

TEST_F(Form1Test, CompactViewAndRestore) {
  const QSize start = form->size();
  form->Command3_Click();  // restore without compact: nothing changes
  EXPECT_EQ(form->size(), start);
  Child<QPushButton>("Command4")->click();
  // 1700 x 915 twips is the outer size, frame included.
  const QMargins frame = form->windowHandle()->frameMargins();
  // size() leaves the window's frame out, so the margins are added before comparing. 915 twips are
  // 61 pixels in all, and the form itself gets what the frame leaves of them.
  EXPECT_EQ(form->size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()),
            QSize(Px(kCompactWidth), Px(kCompactHeight)));
  Child<QPushButton>("Command3")->click();
  EXPECT_EQ(form->size(), start);
}

// One session in order, each step resting on the one before: load, choose, type a position,
// scroll, type nonsense, close.
TEST_F(Form1Test, TheRoadOfATypicalUse) {
  Load();
  EXPECT_EQ(form->windowTitle(), "1/3");
  EXPECT_EQ(Child<QLineEdit>("Text3")->text(), "/t/novel.txt");
  ChooseEditor();
  EXPECT_EQ(wm.TitleOf(editor), "第一行");
  // Text2 holds the title the window had when it was chosen, although the window itself now shows
  // the first line.
  EXPECT_EQ(Child<QLineEdit>("Text2")->text(), "Editor - notes.txt");

  auto* text4 = Child<QLineEdit>("Text4");
  text4->selectAll();
  QTest::keyClicks(text4, "2");
  EXPECT_EQ(form->windowTitle(), "2/3");
  EXPECT_EQ(wm.TitleOf(editor), "第二行");

  auto* scroll = Child<QScrollBar>("VScroll1");
  scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // 1 -> 2
  scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // 2 -> 3
  EXPECT_EQ(text4->text(), "3");
  EXPECT_EQ(wm.TitleOf(editor), "第三行");

  // The scroll step left the cursor at the end of the box, so the key is added to the "3" instead
  // of replacing it.
  QTest::keyClicks(text4, "x");  // "3x": not a number, shown as typed
  EXPECT_EQ(form->windowTitle(), "3x/3");
  EXPECT_EQ(wm.TitleOf(editor), std::string(255, ' '));
  EXPECT_EQ(scroll->value(), 3);  // the scroll bar does not follow typing

  form->close();  // Form_Unload
  // Closing gives the target its own title back in place of the blanks just written.
  EXPECT_EQ(wm.TitleOf(editor), "Editor - notes.txt");
}

TEST_F(Form1Test, AutoAdvanceDrivesTheTimer) {
  auto* timer = form->findChild<QTimer*>("Timer2");
  ASSERT_TRUE(timer);
  EXPECT_FALSE(timer->isActive());  // interval 0 never fires
  Child<QCheckBox>("Check2")->click();
  EXPECT_TRUE(Child("Text5")->isEnabled());
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 2000);
  auto* text5 = Child<QLineEdit>("Text5");
  text5->selectAll();
  // The keys arrive one by one, so the box passes through "0" and "0." on the way. The check is on
  // the interval after the last key: 0.5 seconds, 500 ms.
  QTest::keyClicks(text5, "0.5");
  EXPECT_EQ(timer->interval(), 500);
  text5->selectAll();
  QTest::keyClicks(text5, "0");
  EXPECT_FALSE(timer->isActive());
  // Done while the interval of 0 keeps the timer still, so the position is sure to be 1 when the
  // ticks begin.
  Load();
  ChooseEditor();
  text5->selectAll();
  QTest::keyClicks(text5, "0.001");  // a real tick, 1 ms away
  auto* text4 = Child<QLineEdit>("Text4");
  EXPECT_TRUE(QTest::qWaitFor([&] { return text4->text() != "1"; }, 5000));
  // Switched off before the position is read; a tick between reading the box and reading the title
  // would make them differ.
  Child<QCheckBox>("Check2")->click();
  const int reached = text4->text().toInt();
  EXPECT_GE(reached, 2);
  // Several ticks may have passed by now, so the expected title follows from the position reached:
  // 2 gives the second line, at index 1, and anything beyond 3 gives blanks.
  EXPECT_EQ(wm.TitleOf(editor), reached <= 3 ? store.files["/t/novel.txt"][reached - 1].text
                                             : std::string(255, ' '));
  EXPECT_FALSE(Child("Text5")->isEnabled());
  EXPECT_FALSE(timer->isActive());
}

TEST_F(Form1Test, AlwaysOnTopGoesThroughTheWindowServices) {
  Child<QCheckBox>("Check1")->click();
  ASSERT_FALSE(wm.log.empty());
  EXPECT_TRUE(wm.log.back().starts_with("SetWindowPos")) << wm.log.back();
  // The log entry ends with the place in the window order and then the flags. -1 is the Win32
  // value for topmost and -2 the one that takes it back.
  const std::string shown = " " + std::to_string(kSwpShowWindow);
  EXPECT_TRUE(wm.log.back().ends_with(" -1" + shown)) << wm.log.back();
  Child<QCheckBox>("Check1")->click();
  EXPECT_TRUE(wm.log.back().ends_with(" -2" + shown)) << wm.log.back();
}

#ifndef _WIN32
// The news comes on a descriptor only where the window system has one (X11).
TEST_F(Form1Test, NewsOfOtherWindowsIsTakenInWhileIdle) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The fixture's form was built before there was a descriptor, so a new one is built once
  // notice_fd is set.
  form.reset();
  wm.notice_fd = fds[0];
  form = std::make_unique<Form1>(Form1Services{&wm, &store, &registry, &tools, &chooser});
  // Each byte counts as one notice, so two bytes must be read before the wait ends.
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm.notices_read == 2; }, 2000));

  // A connection that broke is not watched any more, though it stays readable.
  wm.notice_fd = -1;
  ASSERT_EQ(write(fds[1], "c", 1), 1);
  // Taken before the event loop runs again, so the call that finds the descriptor gone is counted
  // from here.
  const int calls = wm.notice_calls;
  EXPECT_TRUE(QTest::qWaitFor([&] { return wm.notice_calls > calls; }, 2000));
  // A descriptor still watched would be seen readable on each pass.
  for (int pass = 0; pass < 5; ++pass) QCoreApplication::processEvents();
  // Exactly one more call: the one that learns of the break and ends the watching.
  EXPECT_EQ(wm.notice_calls, calls + 1);
  // The form goes before the descriptors are closed, so it never watches a closed one.
  form.reset();
  close(fds[0]);
  close(fds[1]);
}
#endif

// Drags the data onto the widget and lets go; true when the drag was taken.
bool Drop(QWidget* target, QMimeData* mime) {
  // sendEvent() would deliver a drop even after a refused drag, so the enter event goes first and
  // a refusal ends the gesture, as it does on a desktop. The caller keeps ownership of the mime
  // data, which must outlive both events.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

TEST_F(Form1Test, DropsTakeTheFirstFileOnly) {
  auto* text3 = Child<QLineEdit>("Text3");
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/t/novel.txt"), QUrl::fromLocalFile("/t/other.txt")});
  EXPECT_TRUE(Drop(text3, &files));
  // The second file must not even be tried: the store's record of loads holds the first path
  // alone.
  EXPECT_EQ(store.loads, std::vector<std::string>{"/t/novel.txt"});
  EXPECT_EQ(text3->text(), "/t/novel.txt");

  QMimeData text;
  text.setText("dragged words");
  EXPECT_FALSE(Drop(text3, &text));
  EXPECT_EQ(text3->text(), "/t/novel.txt");  // text never lands in the box
  EXPECT_EQ(store.loads.size(), 1u);

  QMimeData folder;
  // A folder arrives as a local URL just as a file does, so it has to be told apart by what is on
  // the disk.
  folder.setUrls({QUrl::fromLocalFile("/tmp")});
  EXPECT_FALSE(Drop(text3, &folder));
  EXPECT_EQ(store.loads.size(), 1u);
}

// A load that fails must leave the earlier text and its path in place; the reason appears in the
// path box's tooltip alone.
TEST_F(Form1Test, FailedLoadIsShownQuietlyInTheTooltip) {
  Load();
  store.failures["/t/picture.png"] = LoadError::NotText;
  chooser.answer = "/t/picture.png";
  Child<QPushButton>("Command5")->click();
  auto* text3 = Child<QLineEdit>("Text3");
  EXPECT_EQ(text3->text(), "/t/novel.txt");
  EXPECT_EQ(text3->toolTip(), LoadFailureText("/t/picture.png", LoadError::NotText));
  EXPECT_TRUE(text3->toolTip().contains("テキストファイルではありません"));
  Load();  // a good load clears it
  EXPECT_EQ(text3->toolTip(), "");
}

TEST_F(Form1Test, AWriteTheTargetDidNotTakeIsShownQuietlyInTheListsTooltip) {
  Load();
  // Set before a window is chosen, so that the very first write to it is the one that fails.
  wm.writes_fail = true;  // a hung program, or one with higher rights
  ChooseEditor();
  auto* list = Child<QListWidget>("List1");
  EXPECT_EQ(list->toolTip(), WriteFailureText("Editor - notes.txt"));
  wm.writes_fail = false;
  auto* text4 = Child<QLineEdit>("Text4");
  text4->selectAll();
  QTest::keyClicks(text4, "2");  // the next write takes: it clears
  EXPECT_EQ(wm.TitleOf(editor), "第二行");
  EXPECT_EQ(list->toolTip(), "");
}

TEST_F(Form1Test, TrayIconHasTheProgramIconAndItsTooltip) {
  EXPECT_EQ(form->trayIcon()->toolTip(), "トワリの設定");
  EXPECT_FALSE(form->trayIcon()->icon().isNull());
  EXPECT_FALSE(form->trayIcon()->isVisible());  // until tray mode
  EXPECT_EQ(form->windowIcon().availableSizes().size(), 8);
}

TEST_F(Form1Test, TrayClicksOtherThanRightDoNothing) {
  wm.log.clear();
  form->Form_MouseMove(0x202);
  form->Form_MouseMove(0x203);
  EXPECT_TRUE(wm.log.empty());
  EXPECT_FALSE(form->mnuMain()->isVisible());
}

TEST_F(Form1Test, WithoutATrayHostTheWindowStaysShown) {
  form->show();
  // States what the rest relies on: where there is a tray, the test ends here instead of blaming
  // the form for hiding.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen has none
  Child<QPushButton>("Command8")->click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->trayIcon()->isVisible());
}

TEST_F(Form1Test, EndFromTheMenuRestoresTheTargetAndRemovesTheIcon) {
  Load();
  ChooseEditor();
  // A form never shown is not visible anyway; showing it first gives the check after the menu
  // entry its meaning.
  form->show();
  form->mnuMain()->actions()[1]->trigger();  // 終了
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(wm.TitleOf(editor), "Editor - notes.txt");
  EXPECT_FALSE(form->trayIcon()->isVisible());
}

// The gestures that choose a window in the list, sent through the window as
// the window system would deliver them.
enum class Gesture { ClickOnAnotherRow, DragFromOneRowToAnother, ClickOnTheChosenRow, ArrowKey };

// These words also become the names of the test instances, through PrintToString, so they must be
// unique and valid as gtest names. A new gesture needs its own case here, or its name comes out
// empty.
void PrintTo(Gesture g, std::ostream* os) {
  switch (g) {
    case Gesture::ClickOnAnotherRow: *os << "ClickOnAnotherRow"; break;
    case Gesture::DragFromOneRowToAnother: *os << "DragFromOneRowToAnother"; break;
    case Gesture::ClickOnTheChosenRow: *os << "ClickOnTheChosenRow"; break;
    case Gesture::ArrowKey: *os << "ArrowKey"; break;
  }
}

class ListGestureTest : public Form1Test, public testing::WithParamInterface<Gesture> {
 protected:
  WindowHandle alpha = 0, bravo = 0;
  QListWidget* list = nullptr;

  void SetUp() override {
    // The base builds the form with the editor alone in the list. The two windows added next
    // appear after the refresh by Command6.
    Form1Test::SetUp();
    alpha = wm.Add("Alpha - report.txt");
    bravo = wm.Add("Bravo - letter.txt");
    // A text must be loaded before a row is chosen, since the tests recognise a choice by the
    // first line landing in the title.
    Load();
    Child<QPushButton>("Command6")->click();  // refresh: now three rows
    list = Child<QListWidget>("List1");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // Gives -1 for a title that is missing and also for one that appears twice, as neither names a
  // single row.
  int RowOf(const char* title) {
    auto items = list->findItems(title, Qt::MatchExactly);
    return items.size() == 1 ? list->row(items.front()) : -1;
  }
  // The centre of a row, in the coordinates of the main window's QWindow.
  QPoint At(int row) {
    // The rectangle is in the coordinates of the list's viewport, while the mouse events go to the
    // window, so the point is mapped up to the form.
    const QRect r = list->visualItemRect(list->item(row));
    return list->viewport()->mapTo(form.get(), r.center());
  }
  int WritesOf(WindowHandle w, const std::string& text) {
    // Compares whole log entries, handle and text included, so writes to other windows or of other
    // texts, such as a restored title, are not counted.
    const std::string entry = "SetWindowTextA " + std::to_string(w) + " " + text;
    return static_cast<int>(std::count(wm.log.begin(), wm.log.end(), entry));
  }
};

TEST_P(ListGestureTest, ChoosesTheRowItLeavesSelectedOnce) {
  const int from = RowOf("Alpha - report.txt"), to = RowOf("Bravo - letter.txt");
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  ASSERT_EQ(list->currentRow(), -1);  // the refresh chose nothing
  QWindow* window = form->windowHandle();
  // The first click makes the row the chosen one, and its write is cleared from the log. The
  // second changes no row, yet must write the line once more.
  if (GetParam() == Gesture::ClickOnTheChosenRow) {
    QTest::mouseClick(window, Qt::LeftButton, {}, At(to));
    ASSERT_EQ(wm.TitleOf(bravo), "第一行");
    wm.log.clear();
    QTest::mouseClick(window, Qt::LeftButton, {}, At(to));
  } else if (GetParam() == Gesture::ClickOnAnotherRow) {
    // Makes Alpha the target first, so that moving on to Bravo must also give Alpha its title
    // back, which is checked at the end.
    QTest::mouseClick(window, Qt::LeftButton, {}, At(from));
    wm.log.clear();
    QTest::mouseClick(window, Qt::LeftButton, {}, At(to));
  } else if (GetParam() == Gesture::DragFromOneRowToAnother) {
    QTest::mousePress(window, Qt::LeftButton, {}, At(from));
    // The pointer moves in quarters of the way, so that the list sees a drag and not a jump. The
    // quarters are rounded, and the release is at the exact centre of the last row.
    const QPoint step = (At(to) - At(from)) / 4;
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(window, At(from) + step * i);
    QTest::mouseRelease(window, Qt::LeftButton, {}, At(to));
  } else {
    list->setFocus();
    list->setCurrentRow(from);
    wm.log.clear();
    // One key moves one row, so the two rows must be neighbours. The direction is taken from their
    // order, so it does not matter which comes first.
    QTest::keyClick(list, to > from ? Qt::Key_Down : Qt::Key_Up);
  }
  EXPECT_EQ(list->currentRow(), to);
  EXPECT_EQ(Child<QLineEdit>("Text2")->text(), "Bravo - letter.txt");
  EXPECT_EQ(wm.TitleOf(bravo), "第一行");
  // A gesture can reach the form as several events, a press, a change of row and a release;
  // together they must make one write.
  EXPECT_EQ(WritesOf(bravo, "第一行"), 1) << testing::PrintToString(wm.log);
  EXPECT_EQ(wm.TitleOf(alpha), "Alpha - report.txt");
  EXPECT_EQ(wm.TitleOf(editor), "Editor - notes.txt");

  // Refilling the list is no choice: nothing is written, the target stays.
  wm.log.clear();
  // Refilling empties the list and with it the selection, which must not be taken for a choice of
  // another window or of none.
  Child<QPushButton>("Command6")->click();
  EXPECT_EQ(std::count_if(wm.log.begin(), wm.log.end(),
                          [](const std::string& e) { return e.starts_with("SetWindowTextA"); }),
            0);
  EXPECT_EQ(Child<QLineEdit>("Text2")->text(), "Bravo - letter.txt");
  EXPECT_EQ(wm.TitleOf(bravo), "第一行");
}

INSTANTIATE_TEST_SUITE_P(Gestures, ListGestureTest,
                         testing::Values(Gesture::ClickOnAnotherRow,
                                         Gesture::DragFromOneRowToAnother,
                                         Gesture::ClickOnTheChosenRow, Gesture::ArrowKey),
                         [](const testing::TestParamInfo<Gesture>& i) {
                           return testing::PrintToString(i.param);
                         });

// Several names behave as a drop of several files does: the first is loaded and the others are not
// tried.
TEST_F(Form1Test, FilesNamedAtStartLoadAsADrop) {
  form->LoadAtStart({"/t/novel.txt", "/t/other.txt"});
  EXPECT_EQ(store.loads, std::vector<std::string>{"/t/novel.txt"});
  EXPECT_EQ(Child<QLineEdit>("Text3")->text(), "/t/novel.txt");
  EXPECT_EQ(form->windowTitle(), "1/3");

  // A relative name is found from the current folder.
  const std::string here = QDir::current().absoluteFilePath("here.txt").toStdString();
  // The store is keyed by the absolute path, so the load succeeds only if the form completes the
  // name from the current folder before asking for it.
  store.files[here] = {{"ここ", true}};
  form->LoadAtStart({"here.txt"});
  EXPECT_EQ(Child<QLineEdit>("Text3")->text().toStdString(), here);
  EXPECT_EQ(form->windowTitle(), "1/1");

  // A file that cannot be read says so in the tooltip, and the text stays.
  form->LoadAtStart({"/t/missing.txt"});
  EXPECT_EQ(Child<QLineEdit>("Text3")->text().toStdString(), here);
  // The path is in neither files nor failures of the fake store, which answers such a path with
  // NotFound.
  EXPECT_EQ(Child<QLineEdit>("Text3")->toolTip(),
            LoadFailureText("/t/missing.txt", LoadError::NotFound));
}

}  // namespace
}  // namespace towari::shell
