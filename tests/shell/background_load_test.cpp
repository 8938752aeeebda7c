// background_load_test.cpp: a load that takes its time, with the main
// window answering meanwhile. The store's loads wait at a gate the test opens.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <mutex>
#include <set>

#include "background_load.h"
#include "form1.h"
#include "shell_fakes.h"
#include "towari/fake_text_store.h"
#include "towari/file_text_store.h"
#include "towari/fake_window_services.h"

namespace towari::shell {
namespace {

// The fake store, whose loads split: the reading half of a path the test has
// closed waits until it is opened or the load is stopped.
class GatedStore final : public TextStore {
 public:
  FakeTextStore inner;

  void Close(const std::string& path) {
    std::lock_guard lock(mutex_);
    closed_.insert(path);
  }
  void Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    closed_.erase(path);
  }
  int Waiting(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(path);
    return it == waiting_.end() ? 0 : it->second;
  }

  int GetLineCount() const override { return inner.GetLineCount(); }
  int GetLine(int index, char* buffer, int capacity) const override { return inner.GetLine(index, buffer, capacity); }
  LoadResult LoadFile(const std::string& path) override { return inner.LoadFile(path); }
  TextNavigation* Navigation() override { return inner.Navigation(); }
  bool LoadsApart() const override { return true; }
  std::unique_ptr<PreparedText> Prepare(const std::string& path, LoadProgress& progress) const override {
    progress.total = 100;
    progress.done = 40;
    std::unique_lock lock(mutex_);
    ++waiting_[path];
    // The stop is a flag, not a notification: looked at often.
    while (closed_.count(path) && !progress.cancel) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    auto text = std::make_unique<PreparedText>();
    text->path = path;
    if (progress.cancel) text->result = {LoadError::Cancelled, {}};
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> closed_;
  mutable std::map<std::string, int> waiting_;
};

class BackgroundLoadTest : public testing::Test {
 protected:
  FakeWindowServices wm;
  GatedStore store;
  EmptyRegistry registry;
  NoTools tools;
  std::unique_ptr<Form1> form;

  void SetUp() override {
    store.inner.files["/t/old.txt"] = {{"old one", true}, {"old two", true}};
    store.inner.files["/t/big.txt"] = {{"big", true}, {"big", true}, {"big", true}, {"big", true}};
    store.inner.files["/t/new.txt"] = {{"new", true}, {"new", true}, {"new", true}, {"new", true}, {"new", true}};
    form = std::make_unique<Form1>(Form1Services{&wm, &store, &registry, &tools, nullptr, nullptr, nullptr});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->Text3_OLEDragDrop({"/t/old.txt"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Caption() == "1/2"; }, 5000)) << Caption();
  }
  void TearDown() override {
    for (const char* p : {"/t/big.txt", "/t/new.txt"}) store.Open(p);
    form.reset();
  }
  std::string Caption() { return form->windowTitle().toStdString(); }
  QLineEdit* Box(const char* name) { return form->findChild<QLineEdit*>(name); }
  BackgroundLoad* Loader() { return form->backgroundLoad(); }
  bool WaitStarted(const std::string& path) {
    return QTest::qWaitFor([&] { return store.Waiting(path) > 0; }, 5000);
  }
};

TEST_F(BackgroundLoadTest, WhileItLoadsTheWindowAnswersAndEscStopsItKeepingTheOldText) {
  const QRect path_box = Box("Text3")->geometry();
  store.Close("/t/big.txt");
  form->Text3_OLEDragDrop({"/t/big.txt"});
  ASSERT_TRUE(WaitStarted("/t/big.txt"));
  ASSERT_TRUE(Loader()->Running());
  // The position box still moves the old text.
  QLineEdit* position = Box("Text4");
  position->selectAll();
  QTest::keyClicks(position, "2");
  EXPECT_EQ(Caption(), "2/2");
  EXPECT_EQ(Box("Text3")->text(), "/t/old.txt");
  // Its bar, after a little, over the path box; nothing else moved.
  QProgressBar* bar = Loader()->bar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));
  EXPECT_EQ(bar->geometry(), path_box);
  EXPECT_EQ(Box("Text3")->geometry(), path_box);
  EXPECT_EQ(bar->value(), 400);  // 40 of 100, in thousandths
  form->activateWindow();
  QTest::keyClick(form.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Loader()->Running(); }, 5000));
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(Caption(), "2/2");
  EXPECT_EQ(Box("Text3")->text(), "/t/old.txt");
  EXPECT_TRUE(Box("Text3")->toolTip().isEmpty());  // a stop is no failure
}

TEST_F(BackgroundLoadTest, ASecondLoadReplacesOneStillRunning) {
  store.Close("/t/big.txt");
  store.Close("/t/new.txt");
  form->Text3_OLEDragDrop({"/t/big.txt"});
  ASSERT_TRUE(WaitStarted("/t/big.txt"));
  form->Text3_OLEDragDrop({"/t/new.txt"});
  ASSERT_TRUE(WaitStarted("/t/new.txt"));
  EXPECT_EQ(Caption(), "1/2");  // neither is in yet
  store.Open("/t/new.txt");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Loader()->Running(); }, 5000));
  EXPECT_EQ(Caption(), "1/5");
  EXPECT_EQ(Box("Text3")->text(), "/t/new.txt");
  // The first, stopped by the second, never comes in after it.
  store.Open("/t/big.txt");
  QCoreApplication::processEvents();
  EXPECT_EQ(Box("Text3")->text(), "/t/new.txt");
  EXPECT_EQ(Caption(), "1/5");
}

// A text of megabytes in the program's own store, loaded beside the window:
// the chapter key the user presses the moment it shows goes to its first
// heading, not nowhere while its chapters are still being looked for.
TEST(BackgroundLoadChapters, AChapterKeyPressedAsALargeTextShowsGoesToItsFirstHeading) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("background_load_chapters." + std::to_string(std::random_device()()) + ".txt"))
                               .string();
  struct Removed {
    const std::string& path;
    ~Removed() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } removed{path};
  {
    std::ofstream out(path, std::ios::binary);
    out << "題名\n\n";
    for (int chapter = 1; chapter <= 60; ++chapter) {
      out << "第" << chapter << "話　始まり\n";
      for (int k = 0; k < 3000; ++k) out << "　本文です。本文です。\n";
    }
  }
  ASSERT_GT(std::filesystem::file_size(path), std::uintmax_t{5} << 20);
  FakeWindowServices wm;
  FileTextStore store;
  EmptyRegistry registry;
  NoTools tools;
  Form1 form(Form1Services{&wm, &store, &registry, &tools, nullptr, nullptr, nullptr});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  // The path box shows the path as the text comes in; the key is handled
  // next, before anything that comes after it.
  bool pressed = false;
  QObject::connect(form.findChild<QLineEdit*>("Text3"), &QLineEdit::textChanged, &form, [&](const QString& text) {
    if (pressed || text.toStdString() != path) return;
    pressed = true;
    QMetaObject::invokeMethod(
        &form, [&] { QTest::keyClick(&form, Qt::Key_PageDown, Qt::ControlModifier); }, Qt::QueuedConnection);
  });
  form.Text3_OLEDragDrop({QString::fromStdString(path)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pressed && !form.backgroundLoad()->Running(); }, 20000));
  const auto caption = [&] { return form.windowTitle().toStdString(); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return caption().rfind("3/", 0) == 0; }, 3000)) << caption();
}

}  // namespace
}  // namespace towari::shell
