// keeping_test.cpp: settings files the program cannot or must not write, and
// how the main window says so.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "form1.h"
#include "settings_file.h"
#include "shell_fakes.h"
#include "towari/fake_text_store.h"
#include "towari/fake_window_services.h"

namespace towari::shell {
namespace {

// A new QTemporaryDir per test keeps one test's locks, links and files from reaching the next. The
// members are public because the NotOursCase functions, which are not members, receive the fixture
// and call Write on it.
class KeepingTest : public testing::Test {
 public:
  QTemporaryDir dir_;
  QString Path(const QString& name) const { return dir_.path() + "/" + name; }
  void Write(const QString& name, const QByteArray& bytes) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Read(const QString& name) {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }
  // These values must stay different from Settings{}, or a change kept in use after a failed save
  // would look the same as the defaults.
  static Settings Changed() {
    Settings s;
    s.resume = true;
    s.line_columns = 42;
    s.interval = "0.5";
    return s;
  }
};

#ifndef _WIN32
// A path the program must not write through: each case sets it up, and
// after the refused saves checks nothing of it changed.
struct NotOursCase {
  const char* name;
  std::function<void(KeepingTest&, const QString& dir)> set_up;
  std::function<void(const QString& dir)> check;
};
// googletest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const NotOursCase& c, std::ostream* os) { *os << c.name; }

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

class NotOursTest : public KeepingTest, public testing::WithParamInterface<NotOursCase> {};

TEST_P(NotOursTest, TheSaveIsRefusedAtOnceAndSaysWhy) {
  GetParam().set_up(*this, dir_.path());
  QElapsedTimer clock;
  clock.start();
  {
    // The inner block ends the object's life before the clock and the folder are looked at, so
    // whatever its destructor does is counted too.
    SettingsFile file(dir_.path());
    EXPECT_FALSE(file.Save(Changed()));
    EXPECT_FALSE(file.save_error().isEmpty());
    EXPECT_EQ(file.settings(), Changed());  // in use all the same
    file.progress().Record({"/books/a.txt", 9, 7}, 0, 3);
    EXPECT_FALSE(file.SaveProgress());
  }  // and nothing is written at the end either
  // Both refusals together must take less than one lock wait, so neither may sit out the wait for
  // a lock that can never be had.
  EXPECT_LT(clock.elapsed(), kLockWaitMs);
  GetParam().check(dir_.path());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NotOursTest,
    testing::Values(
        NotOursCase{"LockIsAFolder",
                    [](KeepingTest&, const QString& d) {
                      // A folder under the lock's name cannot be opened as a lock file. Settings
                      // and progress have a lock each, so both names are taken.
                      QDir(d).mkdir("towari.conf.lock");
                      QDir(d).mkdir("progress.conf.lock");
                    },
                    [](const QString& d) {
                      EXPECT_FALSE(QFile::exists(d + "/towari.conf"));
                      EXPECT_FALSE(QFile::exists(d + "/progress.conf"));
                    }},
        NotOursCase{"LinkToAMissingFile",
                    [](KeepingTest&, const QString& d) {
                      // The first argument is the target and the second the link, so both links
                      // dangle: writing through one would create its target.
                      QFile::link(d + "/elsewhere.conf", d + "/towari.conf");
                      QFile::link(d + "/elsewhere-progress.conf", d + "/progress.conf");
                    },
                    [](const QString& d) {
                      EXPECT_FALSE(QFile::exists(d + "/elsewhere.conf"));
                      EXPECT_FALSE(QFile::exists(d + "/elsewhere-progress.conf"));
                      // isSymLink looks at the link itself, so a save that replaced the link with
                      // a plain file is caught as well.
                      EXPECT_TRUE(QFileInfo(d + "/towari.conf").isSymLink());
                    }},
        NotOursCase{"LinkToAnEmptyFile",
                    [](KeepingTest& t, const QString& d) {
                      t.Write("elsewhere.conf", {});
                      QFile::link(d + "/elsewhere.conf", d + "/towari.conf");
                      QFile::link(d + "/elsewhere.conf", d + "/progress.conf");
                    },
                    [](const QString& d) { EXPECT_EQ(Bytes(d + "/elsewhere.conf"), QByteArray()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeepingTest, ALockAnotherWriterHoldsIsWaitedForWithinABoundThenNotAgain) {
  SettingsFile file(dir_.path());
  // Two QLockFile objects on one path exclude each other even within a process, so no second
  // process is needed.
  QLockFile held(Path("towari.conf.lock"));
  ASSERT_TRUE(held.lock());
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(file.Save(Changed()));
  EXPECT_GE(clock.elapsed(), kLockWaitMs - 100);
  EXPECT_LT(clock.elapsed(), kLockWaitMs + 1500);
  EXPECT_NE(file.save_error().indexOf("書き込み中"), -1) << file.save_error().toStdString();
  clock.restart();
  EXPECT_FALSE(file.Save(Changed()));
  // Under half the bound, so the second save cannot have waited the full time again.
  EXPECT_LT(clock.elapsed(), kLockWaitMs / 2);
  held.unlock();
  // The quick refusal does not last: once the lock is free, the same object saves.
  EXPECT_TRUE(file.Save(Changed()));
  EXPECT_EQ(SettingsFile(dir_.path()).settings(), Changed());
}

// A full disk, as a file size limit: a write past it fails as one on a full
// disk does. In a child, whose limit goes with it.
TEST_F(KeepingTest, AFullDiskKeepsTheOldFileAndTheNextSaveWritesEverything) {
  { ASSERT_TRUE(SettingsFile(dir_.path()).Save(Settings{})); }
  const QByteArray before = Read("towari.conf");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that Save
    // can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    SettingsFile file(dir_.path());
    const bool saved = file.Save(Changed());
    const bool said = file.save_error().contains("空きがありません");
    // The exit status carries the results to the parent, one bit for each fault: 1 saved after
    // all, 2 message missing, 4 change not in use. A status of 6 would mean the save failed but
    // both other checks did too. _exit also skips destructors, so the child's copy of dir_ does
    // not delete the folder the parent still reads.
    _exit((saved ? 1 : 0) | (said ? 0 : 2) | (file.settings() == Changed() ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read("towari.conf"), before);
}
#endif

TEST_F(KeepingTest, AFileLargerThanAnyWeWriteIsPutAsideUnread) {
  // The start is well formed and sets resume=true, so getting plain defaults back shows that it
  // was not taken in. The loop names each key after the size so far, which keeps them distinct:
  // the head is 48 bytes, so key48 comes first, and its 12-byte line makes the next key60.
  QByteArray big = "[General]\nformat=1\n[reading]\nresume=true\n[junk]\n";
  while (big.size() <= kMaxSettingsBytes) big += "key" + QByteArray::number(big.size()) + "=value\n";
  Write("towari.conf", big);
  SettingsFile file(dir_.path());
  EXPECT_EQ(file.settings(), Settings{});
  ASSERT_EQ(file.kept_aside().size(), 1);
  EXPECT_EQ(file.kept_aside()[0], Path("towari.conf.damaged"));
  EXPECT_EQ(Read("towari.conf.damaged"), big);
  ASSERT_TRUE(file.Save(Changed()));
  EXPECT_LT(QFileInfo(Path("towari.conf")).size(), 4096);
}

// ---- the main window ----

TEST_F(KeepingTest, TheMainWindowSaysOnceThatItCannotSaveAndKeepsTheChange) {
  FakeWindowServices wm;
  FakeTextStore store;
  EmptyRegistry registry;
  NoTools tools;
  QDir(dir_.path()).mkdir("towari.conf.lock");
  SettingsFile settings(dir_.path());
  // The form gets bare pointers, so everything it uses is declared before it and destroyed after
  // it.
  Form1 form(Form1Services{&wm, &store, &registry, &tools, nullptr, nullptr, &settings});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto boxes = [&] { return form.findChildren<QMessageBox*>("SettingsSaveFailedBox").size(); };
  form.ApplySettings(Changed());
  // The box is posted, not opened inside ApplySettings, so the test has to run the event loop
  // until it appears.
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes() == 1; }, 5000));
  const QString text = form.findChild<QMessageBox*>("SettingsSaveFailedBox")->text();
  EXPECT_NE(text.indexOf("towari.conf.lock"), -1) << text.toStdString();
  EXPECT_EQ(form.currentSettings().line_columns, 42);
  Settings again = Changed();
  // A different value makes this a real change, which has to be saved anew and fails again.
  again.line_columns = 50;
  form.ApplySettings(again);
  // A second report would be posted like the first: once the queue is empty.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes(), 1);
  EXPECT_EQ(form.currentSettings().line_columns, 50);
  // Able to save again: the next failure is news.
  QDir(dir_.path()).rmdir("towari.conf.lock");
  again.line_columns = 60;
  form.ApplySettings(again);
  // A new SettingsFile reads the folder afresh, so this shows what reached the disk, not what the
  // form holds.
  EXPECT_EQ(SettingsFile(dir_.path()).settings().line_columns, 60);
  form.close();
}

}  // namespace
}  // namespace towari::shell
