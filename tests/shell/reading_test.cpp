// reading_test.cpp: reading from any window, in the shell: the settings file,
// the find and settings boxes, the context menu, global keys and hiding.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <random>

#include "find_box.h"
#include "form1.h"
#include "language.h"
#include "settings_dialog.h"
#include "settings_file.h"
#include "shell_fakes.h"
#include "towari/fake_text_store.h"
#include "towari/fake_window_services.h"

namespace towari::shell {
namespace {

// ---- the settings file ----

class SettingsFileTest : public testing::Test {
 protected:
  // A new fixture is built for each test, so each one starts with an empty folder, and the folder
  // is deleted with the fixture.
  QTemporaryDir dir_;
  QString Path(const char* name) const { return dir_.path() + "/" + name; }
  // The bytes go out as given, with no text translation, so a test can compare them exactly later.
  // The file is closed when the helper returns, before a SettingsFile opens it. A failed ASSERT
  // here ends only this helper, not the test that called it.
  void Write(const char* name, const QByteArray& bytes) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves
  // that the file exists.
  QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A settings value that differs from the defaults in several kinds of field: flags, a number,
  // text, a place and two keys. The empty chord for kPauseResume matters: an action with no key
  // has to come back without one, not with its default.
  static Settings Changed() {
    Settings s;
    s.resume = true;
    s.line_columns = 42;
    s.global_keys = false;
    s.key(KeyAction::kHideShow) = {kModControl | kModShift, "F9"};
    s.key(KeyAction::kPauseResume) = {};
    s.interval = "0.5";
    s.on_top = true;
    s.place = QPoint(120, 80);
    return s;
  }
};

// The inner block destroys the SettingsFile before the folder is listed, so a write made on
// destruction would be caught as well as one made on opening.
TEST_F(SettingsFileTest, AsTheyComeNothingIsWritten) {
  {
    SettingsFile file(dir_.path());
    EXPECT_EQ(file.settings(), Settings{});
    EXPECT_TRUE(file.progress().entries().empty());
    EXPECT_TRUE(file.kept_aside().isEmpty());
  }
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SettingsFileTest, WhatIsSavedIsReadBack) {
  {
    SettingsFile file(dir_.path());
    ASSERT_TRUE(file.Save(Changed()));
    // The hash has its top bit set, so it does not fit a signed 64-bit number, and the path is not
    // ASCII. Both must survive the trip through the file.
    file.progress().Record({"/books/吾輩は猫である.txt", 123456, 0xfedcba9876543210ull}, 4242, 17);
    file.progress().Record({"/books/other.txt", 9, 7}, 0, 1);
    ASSERT_TRUE(file.SaveProgress());
  }
  SettingsFile again(dir_.path());
  EXPECT_TRUE(again.kept_aside().isEmpty());
  EXPECT_EQ(again.settings(), Changed());
  ASSERT_EQ(again.progress().entries().size(), 2u);
  // Size 0 and hash 0 do not match what was recorded, yet the entry must be found: the path alone
  // is enough for Find. The stored size and hash are then checked from the result.
  const ProgressEntry* e = again.progress().Find({"/books/吾輩は猫である.txt", 0, 0});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->file.size, 123456u);
  EXPECT_EQ(e->file.head_hash, 0xfedcba9876543210ull);
  EXPECT_EQ(e->offset, 4242u);
  EXPECT_EQ(e->line, 17);
  // The order of recording is kept too: other.txt was recorded second, so it is the latest after
  // reading back.
  EXPECT_EQ(again.progress().Latest()->file.path, "/books/other.txt");
  EXPECT_EQ(again.settings_location(), Path("towari.conf"));
  EXPECT_EQ(again.progress_location(), Path("progress.conf"));
}

struct DamageCase {
  const char* name;
  QByteArray bytes;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes through WithParamInterface because SettingsFileTest already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class DamagedSettingsTest : public SettingsFileTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedSettingsTest, StartsFromTheDefaultsAndKeepsTheFileAside) {
  Write("towari.conf", GetParam().bytes);
  Write("progress.conf", GetParam().bytes);
  SettingsFile file(dir_.path());
  EXPECT_EQ(file.settings(), Settings{});
  EXPECT_TRUE(file.progress().entries().empty());
  // Both files got the same bytes and both are put aside, the settings file first in the list.
  ASSERT_EQ(file.kept_aside().size(), 2);
  EXPECT_EQ(file.kept_aside()[0], Path("towari.conf.damaged"));
  EXPECT_EQ(Read(Path("towari.conf.damaged")), GetParam().bytes);
  EXPECT_FALSE(QFile::exists(Path("towari.conf")));
  // The next save is whole again, and a second damage finds a name of its own.
  ASSERT_TRUE(file.Save(Changed()));
  EXPECT_EQ(SettingsFile(dir_.path()).settings(), Changed());
  Write("towari.conf", GetParam().bytes);
  SettingsFile twice(dir_.path());
  // Only one this time: progress.conf was moved away in the first round and nothing has written it
  // again.
  ASSERT_EQ(twice.kept_aside().size(), 1);
  EXPECT_TRUE(twice.kept_aside()[0].startsWith(Path("towari.conf.damaged-"))) << twice.kept_aside()[0].toStdString();
  EXPECT_EQ(Read(Path("towari.conf.damaged")), GetParam().bytes);  // the first one is kept
}

// Bytes that hold a zero need their length given: without it QByteArray stops at the first zero,
// and the Binary case would shrink from 16 bytes to 8. The last two cases are well-formed text,
// refused for a missing format and for a format other than the 1 used by the files that are
// accepted below.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSettingsTest,
    testing::Values(DamageCase{"Garbage", QByteArray("\x01\x02\xff no equals here\n", 19)},
                    DamageCase{"CutInASection", "[reading\nresume=true\n"},
                    DamageCase{"Binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
                    DamageCase{"NotOurs", "[General]\nsomething=else\n"},
                    DamageCase{"AnotherLayout", "[General]\nformat=99\n"}),
    [](const testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// The folder has to be moved, not just skipped, because the save that follows needs its name for
// the new file.
TEST_F(SettingsFileTest, AFolderInTheFilesPlaceIsPutAsideToo) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("towari.conf"));
  SettingsFile file(dir_.path());
  EXPECT_EQ(file.kept_aside(), QStringList{Path("towari.conf.damaged")});
  EXPECT_TRUE(file.Save(Changed()));
  EXPECT_EQ(SettingsFile(dir_.path()).settings(), Changed());
}

// A bad value is not damage: nothing is put aside and the good values beside it still count. A
// width of 5 is raised to the minimum, while an unreadable key or interval goes back to its
// default. In the progress file, entry 2 is dropped whole for its size "ten", which leaves one of
// the two. The doubled backslashes put a single one in the file, as QSettings writes array
// entries.
TEST_F(SettingsFileTest, ValuesThatDoNotReadFallBackOneByOne) {
  Write("towari.conf",
        "format=1\n[reading]\nresume=true\nline_columns=5\n[keys]\nnext_line=Ctrl+Bogus\n"
        "previous_line=Ctrl+F7\n[window]\ninterval=abc\nx=12\n");
  Write("progress.conf",
        "format=1\n[files]\nsize=2\n1\\path=/ok.txt\n1\\size=10\n1\\hash=0x1f\n1\\offset=3\n1\\line=2\n"
        "1\\order=5\n2\\path=/bad.txt\n2\\size=ten\n2\\hash=1\n2\\offset=0\n2\\line=1\n2\\order=6\n");
  SettingsFile file(dir_.path());
  EXPECT_TRUE(file.kept_aside().isEmpty());
  const Settings& s = file.settings();
  EXPECT_TRUE(s.resume);
  EXPECT_EQ(s.line_columns, kMinLineColumns);
  EXPECT_EQ(s.key(KeyAction::kNextLine), DefaultChord(KeyAction::kNextLine));
  EXPECT_EQ(s.key(KeyAction::kPreviousLine), (KeyChord{kModControl, "F7"}));
  EXPECT_EQ(s.interval, "2");
  EXPECT_FALSE(s.place);  // half a place is none
  ASSERT_EQ(file.progress().entries().size(), 1u);
  EXPECT_EQ(file.progress().entries()[0].file.path, "/ok.txt");
  EXPECT_EQ(file.progress().entries()[0].file.head_hash, 0x1fu);
}

#ifndef _WIN32  // a writer killed through fork and SIGKILL
// A writer killed at any moment of its saves leaves a file that reads whole:
// the old settings or the new, never a damaged file.
TEST_F(SettingsFileTest, AWriterKilledMidWriteLeavesAReadableFile) {
  { ASSERT_TRUE(SettingsFile(dir_.path()).Save(Changed())); }
  // The fixed seed gives the same save counts on each run; the exact instant of each kill still
  // varies.
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // With its own copy of the read end closed, the child cannot go on for good if the test
      // process dies: its next write to the pipe then fails or raises SIGPIPE.
      close(pipe_fds[0]);
      SettingsFile file(dir_.path());
      Settings a = Changed(), b;
      b.line_columns = 77;
      // Even rounds save b and odd rounds save a, so each save changes the content. The byte is
      // sent only after Save returns, so one byte read by the parent means one finished save.
      // _exit leaves without running the exit handlers and flushing the output buffers copied from
      // the parent.
      for (int i = 0;; ++i) {
        file.Save(i % 2 ? a : b);
        if (write(pipe_fds[1], "s", 1) != 1) _exit(0);
      }
    }
    // While the parent held a write end, a child that died early would leave the read below
    // waiting forever; now that read returns 0 and the ASSERT fails.
    close(pipe_fds[1]);
    // Some saves done, then the kill lands somewhere in the next.
    const int saves = 1 + static_cast<int>(random() % 40);
    char c;
    // Waits for 1 to 40 finished saves. The child does not wait for the parent, so it may already
    // be further on when the signal comes.
    for (int i = 0; i < saves; ++i) ASSERT_EQ(read(pipe_fds[0], &c, 1), 1);
    kill(child, SIGKILL);
    // The child must be gone before the folder is read, or it could still be changing the files.
    // Waiting also keeps finished children from piling up over the rounds.
    waitpid(child, nullptr, 0);
    close(pipe_fds[0]);
    // The folder is the same in all rounds, so this also has to cope with whatever the earlier
    // kills left in it.
    SettingsFile after(dir_.path());
    EXPECT_TRUE(after.kept_aside().isEmpty()) << "round " << round;
    EXPECT_TRUE(after.settings().line_columns == 77 || after.settings() == Changed()) << "round " << round;
  }
}
#endif

// ---- the main window ----

class ReadingShellTest : public testing::Test {
 protected:
  FakeWindowServices wm;
  FakeTextStore store;
  EmptyRegistry registry;
  NoTools tools;
  FakeGlobalKeys keys;
  QTemporaryDir dir;
  std::unique_ptr<SettingsFile> settings;
  // Declared after the settings and the fakes because members are destroyed in reverse order: the
  // form holds pointers to them and has to go first.
  std::unique_ptr<Form1> form;
  WindowHandle editor = 0;

  void SetUp() override {
    editor = wm.Add("Editor - notes.txt");
    store.files["/t/novel.txt"] = {{"Chapter one", true}, {"the cat sat", true}, {"ＣＡＴ and dog", true},
                                   {"last line", true}};
  }
  // `keys_on`: a settings file with the global keys ticked, unless the test
  // wrote one of its own; else a first start.
  void Start(bool keys_on = true) {
    if (keys_on && !QFile::exists(dir.path() + "/towari.conf")) {
      Settings s;
      s.global_keys = true;
      ASSERT_TRUE(SettingsFile(dir.path()).Save(s));
    }
    settings = std::make_unique<SettingsFile>(dir.path());
    form = std::make_unique<Form1>(Form1Services{&wm, &store, &registry, &tools, nullptr, &keys, settings.get()});
    form->show();
    QCoreApplication::processEvents();
  }
  void LoadAndChoose() {
    form->StartReading({"/t/novel.txt"}, std::nullopt);
    auto* list = form->findChild<QListWidget*>("List1");
    list->setCurrentRow(0);
    ASSERT_EQ(wm.TitleOf(editor), "Chapter one");
  }
  std::string Caption() { return form->windowTitle().toStdString(); }
  template <typename T = QWidget>
  T* In(QWidget* parent, const char* name) {
    auto* w = parent->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
};

TEST_F(ReadingShellTest, TheContextMenuOffersFindAndSettingsWithTheirKeys) {
  Start();
  QMenu* menu = form->contextMenu();
  ASSERT_TRUE(menu);
  QStringList texts;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) texts << a->text() + "|" + a->shortcut().toString(QKeySequence::PortableText);
  }
  EXPECT_EQ(texts, (QStringList{"検索...|Ctrl+F", "次を検索|F3", "前を検索|Shift+F3", "目次...|Ctrl+T",
                                "次の章|Ctrl+PgDown", "前の章|Ctrl+PgUp", "最近開いたファイル|",
                                "文字コードを指定して開き直す|", "読み方とキーの設定...|"}));
  EXPECT_EQ(form->centralWidget()->contextMenuPolicy(), Qt::CustomContextMenu);
  // Nothing of the main window moved for them.
  EXPECT_EQ(form->findChild<QWidget*>("Text4")->geometry(), QRect(8, 6, 57, 25));
}

TEST_F(ReadingShellTest, CtrlFOpensTheFindBoxAndAMatchMovesThePosition) {
  Start();
  LoadAndChoose();
  form->activateWindow();
  QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
  FindBox* box = form->findBox();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  // Beside the main window, not over it.
  EXPECT_FALSE(box->frameGeometry().intersects(form->frameGeometry()));
  auto* text = In<QLineEdit>(box, "FindText");
  QTest::keyClicks(text, "cat");
  QTest::keyClick(text, Qt::Key_Return);
  EXPECT_EQ(Caption(), "2/4");
  EXPECT_EQ(wm.TitleOf(editor), "the cat sat");
  EXPECT_EQ(box->Status(), "2 行目");
  In<QPushButton>(box, "FindNext")->click();  // the fake store's find is byte for byte
  EXPECT_EQ(box->Status(), "末尾まで検索したので、先頭から続けました（2 行目）");
  text->clear();
  QTest::keyClicks(text, "horse");
  In<QPushButton>(box, "FindPrevious")->click();
  EXPECT_EQ(box->Status(), "「horse」は見つかりません");
  EXPECT_EQ(Caption(), "2/4");
  // F3 in the main window finds again with the box's text.
  text->clear();
  QTest::keyClicks(text, "last");
  form->FindNext();
  EXPECT_EQ(Caption(), "4/4");
}

TEST_F(ReadingShellTest, TheSettingsBoxAppliesAtOnceAndKeepsIt) {
  Start();
  LoadAndChoose();
  form->findChild<QLineEdit*>("Text4")->setText("2");
  form->Text4_Change();
  form->move(0, 0);  // room below it on the small offscreen screen
  form->OpenSettings();
  SettingsDialog* dialog = form->settingsDialog();
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_FALSE(dialog->frameGeometry().intersects(form->frameGeometry()));
  EXPECT_EQ(dialog->KeyStatusText(KeyAction::kNextLine), "使えます");

  // The width: the text is broken again and the position keeps its character.
  auto* width = In<QSpinBox>(dialog, "LineWidth");
  EXPECT_EQ(width->value(), kWrapColumns);
  // Seven lines come from four: the first three are each too long for 10 columns and break in two,
  // and "last line" has 9 characters and stays whole.
  width->setValue(10);
  EXPECT_EQ(store.WrapColumns(), 10);
  // Chapter on / e / the cat sa / t / ...: "the cat sat" began the second
  // line, and begins the third.
  EXPECT_EQ(Caption(), "3/7");
  EXPECT_EQ(wm.TitleOf(editor).value_or("").substr(0, 10), "the cat sa");
  // A fresh SettingsFile reads from the disk, so this shows that the change was saved while the
  // box was still open.
  EXPECT_EQ(SettingsFile(dir.path()).settings().line_columns, 10);

  // Resume on: kept, and the position is remembered from now on.
  In<QCheckBox>(dialog, "Resume")->click();
  EXPECT_TRUE(SettingsFile(dir.path()).settings().resume);

  // A key: taken at once; the same key twice is said beside the second.
  const std::size_t takes = keys.takes.size();
  auto* edit = In<QKeySequenceEdit>(dialog, "KeyHideShow");
  // This is the default key of kNextLine, so the two actions now clash.
  edit->setKeySequence(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_PageDown));
  EXPECT_GT(keys.takes.size(), takes);
  EXPECT_EQ(dialog->KeyStatusText(KeyAction::kHideShow), "ほかの操作と同じキーです");
  EXPECT_EQ(dialog->KeyStatusText(KeyAction::kNextLine), "使えます");
  // A key nobody could type any more is not taken.
  In<QKeySequenceEdit>(dialog, "KeyPauseResume")->setKeySequence(QKeySequence(Qt::Key_A));
  EXPECT_EQ(dialog->KeyStatusText(KeyAction::kPauseResume), "Ctrl か Alt と組み合わせてください");
  In<QPushButton>(dialog, "DefaultKeys")->click();
  EXPECT_EQ(dialog->KeyStatusText(KeyAction::kHideShow), "使えます");
  EXPECT_EQ(SettingsFile(dir.path()).settings().keys, Settings{}.keys);
  // Off: every key let go.
  const int releases = keys.releases;
  In<QCheckBox>(dialog, "GlobalKeys")->click();
  EXPECT_GT(keys.releases, releases);
  EXPECT_FALSE(SettingsFile(dir.path()).settings().global_keys);
}

TEST_F(ReadingShellTest, AKeyAnotherProgramHoldsIsReportedInABoxThatNamesIt) {
  // Set before Start, because the form takes its keys while starting.
  keys.statuses["Ctrl+Alt+PgDown"] = KeyStatus::kHeldElsewhere;
  Start();
  // Keeps the event loop running until the box shows or the time runs out, so the box need not be
  // there as soon as Start returns.
  QTRY_VERIFY(form->keyProblemBox() && form->keyProblemBox()->isVisible());
  QMessageBox* box = form->keyProblemBox();
  EXPECT_EQ(box->windowTitle(), "トワリ: キー Ctrl+Alt+PgDown は使えません");
  EXPECT_TRUE(box->text().contains("「次の行」のキー Ctrl+Alt+PgDown: ほかのプログラムが使っています"))
      << box->text().toStdString();
  EXPECT_TRUE(box->informativeText().contains("読み方とキーの設定")) << box->informativeText().toStdString();
  box->hide();
  // The same outcome again (a keyboard mapping change) is not news.
  const auto again = keys.takes.back();
  // `again` is a copy on purpose: Take appends to `takes`, which may move its elements, and a
  // reference into it would dangle while Take is still looping over the bindings.
  keys.Take(again);
  QCoreApplication::processEvents();
  EXPECT_FALSE(box->isVisible());
}

TEST_F(ReadingShellTest, WithoutGlobalKeysTheSettingsBoxSaysSoPlainly) {
  keys.available = false;
  Start();
  EXPECT_TRUE(keys.takes.empty());
  EXPECT_FALSE(form->keyProblemBox());  // no box at every start
  form->OpenSettings();
  auto* note = In<QLabel>(form->settingsDialog(), "KeysNote");
  // isVisibleTo asks whether the note would show whenever its dialog does, so the answer does not
  // depend on the dialog being on screen.
  EXPECT_TRUE(note->isVisibleTo(form->settingsDialog()));
  EXPECT_EQ(note->text(), "ここにはグローバルキーがありません");
  EXPECT_FALSE(In<QCheckBox>(form->settingsDialog(), "GlobalKeys")->isEnabled());
}

// A session with no keys backend at all gets one that never has keys: the
// settings box says so, in the interface's language.
struct NoKeysCase {
  const char* name;
  bool given;  // a NoGlobalKeys handed in, or none at all
  Language language;
  const char* note;
  friend void PrintTo(const NoKeysCase& c, std::ostream* os) { *os << c.name; }
};
class NoKeysBackendTest : public ReadingShellTest, public testing::WithParamInterface<NoKeysCase> {};

TEST_P(NoKeysBackendTest, TheSettingsBoxSaysThereAreNone) {
  NoGlobalKeys none;
  UseLanguage(GetParam().language);
  form = std::make_unique<Form1>(
      Form1Services{&wm, &store, &registry, &tools, nullptr, GetParam().given ? &none : nullptr, nullptr});
  form->show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->keyProblemBox());
  form->OpenSettings();
  auto* note = In<QLabel>(form->settingsDialog(), "KeysNote");
  EXPECT_TRUE(note->isVisibleTo(form->settingsDialog()));
  EXPECT_EQ(note->text(), QString::fromUtf8(GetParam().note));
  EXPECT_FALSE(In<QCheckBox>(form->settingsDialog(), "GlobalKeys")->isEnabled());
  form->Form_Unload();
  form.reset();
  UseLanguage(Language::kJapanese);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, NoKeysBackendTest,
    testing::Values(NoKeysCase{"NoneGiven", false, Language::kJapanese, "この環境ではグローバルキーを使えません。"},
                    NoKeysCase{"DoNothingBackend", true, Language::kJapanese,
                               "この環境ではグローバルキーを使えません。"},
                    NoKeysCase{"NoneGivenInEnglish", false, Language::kEnglish, "There are no global keys here."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadingShellTest, TheKeysStepHideAndPause) {
  Start();
  LoadAndChoose();
  ASSERT_EQ(keys.takes.size(), 1u);
  EXPECT_EQ(keys.takes[0], Settings{}.Bindings());
  keys.Press(KeyAction::kNextLine);
  EXPECT_EQ(Caption(), "2/4");
  EXPECT_EQ(wm.TitleOf(editor), "the cat sat");
  // Opened so that hiding has a second window to take away and bring back.
  form->OpenFindBox();
  ASSERT_TRUE(form->findBox()->isVisible());

  keys.Press(KeyAction::kHideShow);
  // Hiding also gives the editor its own title back; showing again puts the current line there
  // once more.
  EXPECT_EQ(wm.TitleOf(editor), "Editor - notes.txt");
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->findBox()->isVisible());
  keys.Press(KeyAction::kHideShow, true);  // held: stays hidden
  EXPECT_FALSE(form->isVisible());
  keys.Press(KeyAction::kHideShow);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->findBox()->isVisible());
  EXPECT_EQ(wm.TitleOf(editor), "the cat sat");

  auto* check2 = form->findChild<QCheckBox*>("Check2");
  keys.Press(KeyAction::kPauseResume);
  EXPECT_TRUE(check2->isChecked());
  EXPECT_TRUE(form->findChild<QLineEdit*>("Text5")->isEnabled());
  keys.Press(KeyAction::kPauseResume);
  EXPECT_FALSE(check2->isChecked());

  form->close();
  EXPECT_GT(keys.releases, 0);  // let go at the end
}

TEST_F(ReadingShellTest, WithResumeOffAReadingLeavesNoFileBehind) {
  Start(/*keys_on=*/false);
  LoadAndChoose();
  keys.Press(KeyAction::kNextLine);
  form->move(form->pos() + QPoint(30, 20));
  form->close();
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ReadingShellTest, WithResumeOnTheNextStartGoesOnWhereThisOneStopped) {
  // Saved before Start, since the form gets its settings from the SettingsFile opened there.
  Settings on;
  on.resume = true;
  ASSERT_TRUE(SettingsFile(dir.path()).Save(on));
  // A real file, so that it can be recognised again.
  const QString path = dir.path() + "/novel.txt";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Chapter one\r\n");
  }
  // The form reads its text from the fake store, so the lines are entered under the real path too;
  // what the file on disk contains is not what gets read.
  store.files[path.toStdString()] = store.files["/t/novel.txt"];
  Start();
  form->StartReading({path}, std::nullopt);
  keys.Press(KeyAction::kNextLine);
  keys.Press(KeyAction::kNextLine);
  auto* text5 = form->findChild<QLineEdit*>("Text5");
  text5->setText("0.5");
  form->Text5_Change();
  form->close();
  // The form goes before the second Start replaces the SettingsFile it points to.
  form.reset();

  Start();
  form->StartReading({}, std::nullopt);  // no file named: the last one
  EXPECT_EQ(Caption(), "3/4");
  EXPECT_EQ(form->findChild<QLineEdit*>("Text3")->text(), path);
  EXPECT_EQ(form->findChild<QLineEdit*>("Text5")->text(), "0.5");
  // The command line's line wins over what was remembered.
  form->StartReading({path}, 2);
  EXPECT_EQ(Caption(), "2/4");
}

}  // namespace
}  // namespace towari::shell
