// loading_test.cpp: the browse button, drops, and failed loads.
#include <string>

#include "reader_fixture.h"

namespace towari {
namespace {

struct ScriptedChooser : FileChooser {
  std::optional<std::string> answer;
  std::vector<OpenFileSettings> asked;
  std::optional<std::string> ChooseOpenFile(const OpenFileSettings& s) override {
    asked.push_back(s);
    return answer;
  }
};

class LoadingTest : public ReaderTest {
 protected:
  ScriptedChooser chooser;
  WindowHandle target = 0;
  void SetUp() override {
    reader.SetFileChooser(&chooser);
    store.files["/t/a.txt"] = {{"a1", true}, {"a2", true}};
    // Three lines against a.txt's two, so the total in the caption tells which file is loaded.
    store.files["/t/b.txt"] = {{"b1", true}, {"b2", true}, {"b3", false}};
    target = wm.Add("Reader target");
    // Chosen before the load, so that the load's own display step has a window to write "a1" into.
    Choose("Reader target");
    chooser.answer = "/t/a.txt";
    ASSERT_TRUE(reader.Command5_Click().ok());
  }
};

TEST_F(LoadingTest, BrowseLoadsShowsPathAndFirstLine) {
  ASSERT_EQ(chooser.asked.size(), 1u);
  EXPECT_EQ(chooser.asked[0].DefaultExt, "TXT");
  EXPECT_EQ(chooser.asked[0].Filter, "*.txt");
  EXPECT_EQ(chooser.asked[0].Flags, 0x80004u);
  EXPECT_TRUE(chooser.asked[0].CancelError);
  EXPECT_EQ(reader.state().path_text, "/t/a.txt");
  EXPECT_EQ(view.paths.back(), "/t/a.txt");
  EXPECT_EQ(reader.state().main_caption, "1/2");
  EXPECT_EQ(Title(target), "a1");
}

// The position is "1" before and after, so a display step run only on a changed position would
// leave "a1" in the title.
TEST_F(LoadingTest, LoadAtPositionOneStillShowsTheNewText) {
  chooser.answer = "/t/b.txt";
  reader.Command5_Click();
  EXPECT_EQ(reader.state().position_text, "1");
  EXPECT_EQ(reader.state().main_caption, "1/3");
  EXPECT_EQ(Title(target), "b1");
}

TEST_F(LoadingTest, LoadResetsThePositionAndKeepsTheTarget) {
  reader.Text4_Change("2");
  reader.Text3_OLEDragDrop({"/t/b.txt", "/t/a.txt"});  // only the first counts
  EXPECT_EQ(store.loads.back(), "/t/b.txt");
  EXPECT_EQ(view.positions.back(), "1");
  EXPECT_EQ(reader.state().TargetHwnd, target);
  EXPECT_EQ(reader.state().target_title, "Reader target");
  EXPECT_EQ(Title(target), "b1");
}

TEST_F(LoadingTest, CancelChangesNothing) {
  reader.Text4_Change("2");
  wm.log.clear();
  chooser.answer.reset();
  EXPECT_TRUE(reader.Command5_Click().ok());
  EXPECT_TRUE(wm.log.empty());  // no display step
  EXPECT_EQ(reader.state().position_text, "2");
  EXPECT_EQ(reader.state().path_text, "/t/a.txt");
}

TEST_F(LoadingTest, FailedLoadKeepsTextPathAndPositionAndSaysWhy) {
  store.failures["/t/dir"] = LoadError::IsDirectory;
  store.failures["/t/bin"] = LoadError::NotText;
  reader.Text4_Change("2");
  chooser.answer = "/t/dir";
  EXPECT_EQ(reader.Command5_Click().error, LoadError::IsDirectory);
  EXPECT_EQ(reader.Text3_OLEDragDrop({"/t/bin"}).error, LoadError::NotText);
  // In neither store.files nor store.failures, so the fake answers NotFound by itself.
  EXPECT_EQ(reader.Text3_OLEDragDrop({"/t/missing"}).error, LoadError::NotFound);
  EXPECT_EQ(view.failures.size(), 3u);
  EXPECT_EQ(view.failures[0], std::make_pair(std::string("/t/dir"), LoadError::IsDirectory));
  EXPECT_EQ(reader.state().path_text, "/t/a.txt");
  EXPECT_EQ(reader.state().position_text, "2");
  EXPECT_EQ(store.GetLineCount(), 2);
  EXPECT_EQ(Title(target), "a2");
}

TEST_F(LoadingTest, DropOfNoFilesDoesNothing) {
  wm.log.clear();
  EXPECT_TRUE(reader.Text3_OLEDragDrop({}).ok());
  EXPECT_TRUE(wm.log.empty());
}

}  // namespace
}  // namespace towari
