// book_store_test.cpp: loads that read a book the user's way: the Aozora
// Bunko notation left out, a file read as the encoding the user named, and
// places that stay the same character whichever way the text is shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "towari/file_text_store.h"
#include "towari/resume.h"

namespace towari {
namespace {

// Writes small text files to disk, loads them through a FileTextStore and compares the shown
// lines, byte for byte, with what a reader should see. The first two tests share this sample,
// which mixes ruby, headings, gaiji and a colophon with plain prose. Both switch the notation off
// before the load that is checked. The later tests pick an encoding per path, or pass loaded files
// to Resume, which lists them and records them in a ProgressBook.
const std::string kAozora =
    "吾輩《わがはい》は猫である\r\n"
    "-------------------------------------------------------\r\n"
    "【テキスト中に現れる記号について】\r\n"
    "《》：ルビ\r\n"
    "-------------------------------------------------------\r\n"
    "［＃３字下げ］一［＃「一」は中見出し］\r\n"
    "｜吾輩《わがはい》は猫である。名前はまだ無い。どこで生れたかとんと見当《けんとう》がつかぬ。\r"
    "\n"
    "※［＃「てへん＋劣」、第3水準1-84-77］と※［＃「口＋世」、U+546D、12-3］\r\n"
    "\r\n"
    "底本：「吾輩は猫である」岩波文庫\r\n"
    "入力：誰か\r\n";

class BookStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("towari-book-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned. Binary mode keeps CR LF as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Line(const FileTextStore& s, int i) {
    char buf[TextStore::kLineBufferSize];
    // The length comes from GetLine's result, not from a terminator, and the line end is part of
    // the line.
    return std::string(buf, static_cast<std::size_t>(s.GetLine(i, buf, sizeof buf)));
  }
  static std::string All(const FileTextStore& s) {
    std::string out;
    for (int i = 0; i < s.GetLineCount(); ++i) out += Line(s, i);
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(BookStoreTest, TheNotationIsLeftOutOnlyWhenAsked) {
  const std::string path = Write("neko.txt", kAozora);
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(path).ok());
  EXPECT_NE(All(store).find("《わがはい》"), std::string::npos);  // as the file has it
  store.SetCleanAozora(true);
  ASSERT_TRUE(store.LoadFile(path).ok());
  const std::string text = All(store);
  for (const char* mark :
       {"《", "》", "｜", "［＃", "底本", "【テキスト中に現れる記号について】", "-----"})
    EXPECT_EQ(text.find(mark), std::string::npos) << mark << " in\n" << text;
  // In the file, ruby stands between 吾輩 and は, so this phrase matches only once the reading is
  // gone and its two sides are joined.
  EXPECT_NE(text.find("吾輩は猫である。名前はまだ無い。"), std::string::npos) << text;
  EXPECT_NE(text.find("呭"), std::string::npos) << text;  // a gaiji by its code point
  EXPECT_EQ(Line(store, 0), "吾輩は猫である\r\n");
}

TEST_F(BookStoreTest, EveryShownLineComesBackToItselfThroughTheFilesOwnText) {
  const std::string path = Write("neko.txt", kAozora);
  FileTextStore store;
  store.SetCleanAozora(true);
  // Narrow enough to split the long paragraph, so the loop below also tries lines that start in
  // the middle of one.
  ASSERT_TRUE(store.SetWrapColumns(10));
  ASSERT_TRUE(store.LoadFile(path).ok());
  // The size stays that of the file, notation included, although less text is shown.
  EXPECT_EQ(store.SourceSize(), kAozora.size());
  for (int i = 0; i < store.GetLineCount(); ++i) {
    // From shown offset to file offset and back. Lines are compared rather than offsets, so
    // landing elsewhere in the same line also passes.
    const std::uint64_t source = store.SourceOffset(store.LineStart(i));
    EXPECT_EQ(store.LineAt(store.OffsetOfSource(source)), i) << "line " << i;
  }
  // A place in the file's own text lands on the line that shows it.
  FileTextStore plain;
  ASSERT_TRUE(plain.LoadFile(path).ok());
  // The title has the same word without ｜, so this finds the paragraph. The offset is that of a
  // mark which is itself left out of the shown text.
  const std::uint64_t paragraph = kAozora.find("｜吾輩");
  const int shown = store.LineAt(store.OffsetOfSource(paragraph));
  // With position 0, rfind can match only at the start of the line.
  EXPECT_EQ(Line(store, shown).rfind("吾輩は", 0), 0u) << Line(store, shown);
}

TEST_F(BookStoreTest, AFileIsReadAsTheEncodingChosenForIt) {
  const std::string path = Write("cafe.txt", "caf\xc3\xa9\r\n");
  FileTextStore store;
  ASSERT_EQ(store.LoadFile(path).encoding, "UTF-8");
  EXPECT_EQ(Line(store, 0), "caf\xc3\xa9\r\n");
  store.SetEncodingFor(path, "windows-1252");
  EXPECT_EQ(store.EncodingFor(path), "windows-1252");
  ASSERT_EQ(store.LoadFile(path).encoding, "windows-1252");
  // Windows-1252 takes C3 and A9 as two characters, U+00C3 and U+00A9, and each needs two bytes in
  // UTF-8: C3 83 and C2 A9.
  EXPECT_EQ(Line(store, 0), "caf\xc3\x83\xc2\xa9\r\n");  // Ã©, as the user asked
  store.SetEncodingFor(path, "");                        // 自動判別
  EXPECT_EQ(store.LoadFile(path).encoding, "UTF-8");
  EXPECT_NE(std::find(store.Encodings().begin(), store.Encodings().end(), "EUC-JP"),
            store.Encodings().end());
}

TEST_F(BookStoreTest, RecentFilesFollowResumeAndKeepTheChosenEncoding) {
  const std::string a = Write("a.txt", "one\r\ntwo\r\n"), b = Write("b.txt", "x\r\ny\r\n");
  FileTextStore store;
  ProgressBook book;
  Resume resume(book);
  ASSERT_TRUE(store.LoadFile(a).ok());
  resume.StartLine(a, &store);
  resume.Showing(a, 2, &store);
  // Off: this run's files are listed, and nothing goes into the book.
  EXPECT_TRUE(book.entries().empty());
  // An assertion that stops the test, since the next line indexes the first entry.
  ASSERT_EQ(resume.RecentFiles(10).size(), 1u);
  EXPECT_EQ(resume.RecentFiles(10)[0].offset * 100 / resume.RecentFiles(10)[0].length, 50u);
  resume.SetEnabled(true);
  resume.ChooseEncoding(a, "EUC-JP");
  ASSERT_TRUE(store.LoadFile(b).ok());
  resume.StartLine(b, &store);
  resume.Showing(b, 1, &store);
  // Showing a again after b makes it the latest, so it must be listed first.
  ASSERT_TRUE(store.LoadFile(a).ok());
  resume.StartLine(a, &store);
  resume.Showing(a, 1, &store);
  const auto recent = resume.RecentFiles(10);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].file.path, a);
  EXPECT_EQ(recent[0].encoding, "EUC-JP");  // kept through a new place
  EXPECT_EQ(recent[1].file.path, b);
  resume.Forget(b);
  ASSERT_EQ(resume.RecentFiles(10).size(), 1u);
  // Forgetting a file must remove it from the book as well as from the list.
  EXPECT_EQ(book.Find({b, 0, 0}), nullptr);
}

}  // namespace
}  // namespace towari
