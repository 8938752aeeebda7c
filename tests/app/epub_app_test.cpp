// epub_app_test.cpp: an EPUB book read into another program's window title
// by the real program on a private desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "control_centre.h"
#include "layout.h"
#include "make_epub.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using testdesk::Window;
using namespace std::chrono_literals;

class EpubAppTest : public ProgramAndAForeignWindow {
 protected:
  static void SetUpTestSuite() { StartDesktop(false); }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    MakeDir("towari-epub-app");
    StartForeign("300x200+600+400");
  }

  std::string WriteBook(const std::string& name, const std::vector<test::ZipEntry>& entries) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(test::WriteFile(path, test::MakeZip(entries)));
    return path;
  }
  // The shared objects the running program has mapped.
  std::string Mapped() {
    std::ifstream maps("/proc/" + std::to_string(app_->pid()) + "/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str();
  }
  bool WaitLog(const std::string& text) {
    return desk_->WaitUntil([&] { return desk_->Log().find(text) != std::string::npos; }, 10s);
  }
  void GoToLine(int line) {
    ClickControl("Text4");
    Key("ctrl+a");
    Type(std::to_string(line));
  }
};

// A Japanese book in vertical writing, with ruby, in two documents: its
// paragraphs become the target's title one by one, the readings left out.
TEST_F(EpubAppTest, ABookReadsIntoAnotherWindowsTitleLineByLine) {
  const std::string book = WriteBook(
      "neko.epub",
      test::BookEntries(
          {{"c1.xhtml",
            "<h1>第一章</h1><p>　<ruby>吾輩<rt>わがはい</rt></ruby>は猫である。</"
            "p><p>名前はまだ無い。</p>",
            "<style>body { writing-mode: vertical-rl }</style>"},
           {"c2.xhtml",
            "<h1>第二章</h1><p>どこで<ruby>生<rp>(</rp><rt>うま</rt><rp>)</rp></ruby>"
            "れたかとんと見当がつかぬ。</p>"}},
          "<li><a href=\"c1.xhtml\">第一章</a></li><li><a href=\"c2.xhtml\">第二章</a></li>"));
  StartProgram({book});
  ASSERT_TRUE(WaitMainTitle("1/5")) << desk_->Title(main_).value_or("<none>") << desk_->Log();
  ChooseForeignWindow("第一章");
  GoToLine(2);
  EXPECT_TRUE(WaitForeignTitle("　吾輩は猫である。")) << ForeignTitle().value_or("<none>");
  GoToLine(5);
  EXPECT_TRUE(WaitForeignTitle("どこで生れたかとんと見当がつかぬ。"))
      << ForeignTitle().value_or("<none>");
  EXPECT_TRUE(WaitMainTitle("5/5"));
}

// A protected book handed over after a good one: refused, and the book
// already in the title stays, line and all.
TEST_F(EpubAppTest, AProtectedBookLeavesTheBookBeforeIt) {
  const std::string good =
      WriteBook("good.epub", test::BookEntries({{"a.xhtml", "<p>一</p><p>二</p><p>三</p>"}}));
  std::vector<test::ZipEntry> drm = test::BookEntries({{"a.xhtml", "<p>secret</p>"}});
  drm.push_back(
      {"META-INF/encryption.xml",
       "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
       "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData><enc:CipherData>"
       "<enc:CipherReference "
       "URI=\"OEBPS/a.xhtml\"/></enc:CipherData></enc:EncryptedData></encryption>"});
  const std::string bad = WriteBook("drm.epub", drm);
  StartProgram({good});
  ASSERT_TRUE(WaitMainTitle("1/3")) << desk_->Title(main_).value_or("<none>");
  ChooseForeignWindow("一");
  GoToLine(2);
  ASSERT_TRUE(WaitForeignTitle("二"));
  // Through the file dialog, as a user picks a book.
  ClickControl("Command5");
  Window dialog = desk_->WaitForWindow(
      [&](Window w) {
        return w != main_ && w != foreign_window_ && desk_->Title(w) != std::nullopt;
      },
      20s);
  ASSERT_NE(dialog, 0u) << "no file dialog";
  Run({"xdotool", "windowactivate", "--sync", std::to_string(dialog)});
  Type(bad);
  Key("Return");
  ASSERT_TRUE(desk_->WaitUntil([&] { return !desk_->Title(dialog).has_value(); }, 20s));
  // The refusal is said in the path box's tooltip; the title and caption stay.
  GoToLine(3);
  EXPECT_TRUE(WaitForeignTitle("三")) << ForeignTitle().value_or("<none>");
  EXPECT_TRUE(WaitMainTitle("3/3"));
}

// A start without a book loads none of the book reader's libraries; the first
// book handed to it (as a second start does) loads them, and reads.
TEST_F(EpubAppTest, TheBookReaderIsLoadedByTheFirstBook) {
  const std::string book =
      WriteBook("first.epub", test::BookEntries({{"a.xhtml", "<p>一</p><p>二</p>"}}));
  StartProgram({});
  for (const char* library : {"towari-epub.so", "libzip.so", "libxml2.so"}) {
    EXPECT_EQ(Mapped().find(library), std::string::npos) << library << " at start";
  }
  ASSERT_NE(StartAnother({book}), nullptr);
  ASSERT_TRUE(WaitMainTitle("1/2")) << desk_->Title(main_).value_or("<none>") << desk_->Log();
  const std::string mapped = Mapped();
  for (const char* library : {"towari-epub.so", "libzip.so", "libxml2.so"}) {
    EXPECT_NE(mapped.find(library), std::string::npos) << library << " after the book";
  }
}

// A program without its book reader beside it (nor installed) says so of a
// book, in both languages, and runs on.
TEST_F(EpubAppTest, ABookWithoutTheBookReaderSaysItIsNotInstalled) {
  const std::string book = WriteBook("lone.epub", test::BookEntries({{"a.xhtml", "<p>一</p>"}}));
  const std::filesystem::path alone = dir_ / "bin" / "towari";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(TOWARI_BINARY, alone);
  StartProgram({book}, {}, alone.string());
  EXPECT_TRUE(WaitLog(
      "「" + book +
      "」を読み込めませんでした: EPUB の本を読む部品がインストールされていません / cannot read " +
      book + ": EPUB support is not installed"))
      << desk_->Log();
  EXPECT_TRUE(desk_->Title(main_).has_value()) << "the window went away";
}

}  // namespace
}  // namespace towari
