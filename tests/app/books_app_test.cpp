// books_app_test.cpp: reading a book in the real program on a private
// desktop: an Aozora Bunko text without its notation, recent books and a
// chosen encoding across runs, a file that grows, is saved over or goes
// while it is shown.
#include <gtest/gtest.h>
#include <iconv.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app_fixture.h"
#include "atspi.h"
#include "control_centre.h"
#include "layout.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kLines = {"Chapter one: the cat", "吾輩は猫である。",
                                         "Chapter two: ＣＡＴ and dog", "名前はまだ無い。",
                                         "the end"};

// UTF-8 text as Shift_JIS (CP932) bytes, as Aozora Bunko's files come.
std::string ToCp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size(), out_left = out.size();
  char* o = out.data();
  const std::size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  EXPECT_NE(r, static_cast<std::size_t>(-1));
  out.resize(out.size() - out_left);
  return out;
}

class BooksAppTest : public ProgramAndAForeignWindow {
 protected:
  // As Write, in Shift_JIS (CP932), as Aozora Bunko's files come.
  std::string WriteCp932(const std::string& name, const std::vector<std::string>& lines) {
    std::string utf8;
    for (const auto& l : lines) utf8 += l + "\r\n";
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << ToCp932(utf8);
    return path;
  }
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "books_app_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    StartDesktop(true);
  }
  static void TearDownTestSuite() {
    spi_.reset();
    ProgramAndAForeignWindow::TearDownTestSuite();
  }

  void SetUp() override {
    ASSERT_NE(desk_, nullptr) << error_;
    MakeDir("towari-books");
    std::filesystem::create_directories(dir_ / "config");
    novel_ = Write("novel.txt", kLines);
    StartForeign();
  }

  // Keys one after another, as "Down Down Return".
  void Key(const std::string& keys) override {
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
    std::istringstream in(keys);
    for (std::string k; in >> k;) argv.push_back(k);
    Run(argv);
  }

  // What a screen reader hears, for a program started with kSpoken.
  static inline const std::string kSpoken = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1";
  std::optional<Node> Spoken(const std::string& role, const std::string& name) {
    if (!spi_) {
      std::string error;
      spi_ = AtSpi::Connect(*desk_, &error);
      EXPECT_NE(spi_, nullptr) << error;
      if (!spi_) return std::nullopt;
    }
    for (Node& n : spi_->TreeOf(app_->pid()))
      if (n.role == role && n.name == name) return n;
    return std::nullopt;
  }
  std::optional<Node> WaitSpoken(const std::string& role, const std::string& name) {
    std::optional<Node> node;
    desk_->WaitUntil([&] { return (node = Spoken(role, name)).has_value(); }, 15s);
    return node;
  }
  // A click in the middle of what a screen reader says is there, on the screen.
  void ClickOn(const Node& node) {
    const QPoint c = node.extents.center();
    Run({"xdotool", "mousemove", std::to_string(c.x() + 1), std::to_string(c.y()), "mousemove",
         "--sync", std::to_string(c.x()), std::to_string(c.y()), "click", "1"});
  }
  // 「青空文庫の注記を表示しない」 clicked in the settings box, which then closes.
  void ClickPlainAozora() {
    ContextMenuItem("Up");  // 読み方とキーの設定...
    Key("Return");
    ASSERT_NE(WaitForActiveBox("読み方とキーの設定 - トワリ"), 0u);
    auto box = WaitSpoken("check box", "青空文庫の注記を表示しない");
    ASSERT_TRUE(box) << "no check box in the settings box";
    const bool was = box->Has(kStateChecked);
    ClickOn(*box);
    ASSERT_TRUE(desk_->WaitUntil(
        [&] {
          auto now = Spoken("check box", "青空文庫の注記を表示しない");
          return now && now->Has(kStateChecked) != was;
        },
        10s));
    auto close = WaitSpoken("push button", "閉じる");
    ASSERT_TRUE(close);
    ClickOn(*close);
    ASSERT_TRUE(desk_->WaitUntil(
        [&] { return desk_->WaitForWindowTitled("読み方とキーの設定 - トワリ", 0ms) == 0; }, 10s));
  }

  static inline std::unique_ptr<AtSpi> spi_;
  std::string novel_;
};

// The settings box's 「青空文庫の注記を表示しない」, as a file that has it on.
TEST_F(BooksAppTest, AnAozoraTextShowsNoneOfItsNotationWithTheSettingOn) {
  const std::vector<std::string> lines = {
      "吾輩は猫である",
      "夏目漱石",
      "-------------------------------------------------------",
      "【テキスト中に現れる記号について】",
      "《》：ルビ",
      "（例）吾輩《わがはい》",
      "-------------------------------------------------------",
      "［＃３字下げ］一［＃「一」は大見出し］",
      "｜吾輩《わがはい》は猫である。名前はまだ無い。",
      "どこで生れたか※［＃「てへん＋劣」、第3水準1-84-"
      "77］とんと見当《けんとう》がつかぬ［＃「つかぬ」に傍点］。",
      "※［＃「口＋世」、U+546D、12-3］の字",
      "",
      "底本：「吾輩は猫である」岩波文庫",
      "入力：誰か",
  };
  const std::string path = WriteCp932("neko.txt", lines);
  auto read_all = [&](int count) {
    std::vector<std::string> shown;
    for (int i = 1; i <= count; ++i) {
      ClickControl("Text4");
      Key("ctrl+a");
      Type(std::to_string(i));
      EXPECT_TRUE(WaitMainTitle(std::to_string(i) + "/" + std::to_string(count + 1)));
      EXPECT_TRUE(desk_->WaitUntil([&] { return ForeignTitle().has_value(); }, 5s));
      shown.push_back(ForeignTitle().value_or(""));
    }
    return shown;
  };
  // Off, as it comes: the lines as today, notation and all.
  StartProgram({path});
  ASSERT_TRUE(WaitMainTitle("1/" + std::to_string(lines.size() + 1)));
  ChooseForeignWindow(lines[0]);
  const auto plain = read_all(static_cast<int>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) {
      EXPECT_EQ(plain[i], lines[i]);
    }
  }
  Close();
  ASSERT_TRUE(WaitForExit());

  std::filesystem::create_directories(Config());
  std::ofstream(Config() / "towari.conf")
      << "[General]\nformat=1\n\n[reading]\nhide_aozora_notation=true\n";
  StartProgram({path});
  ASSERT_TRUE(
      desk_->WaitUntil([&] { return desk_->Title(main_).value_or("").starts_with("1/"); }, 10s));
  const std::string caption = *desk_->Title(main_);
  const int count = std::stoi(caption.substr(2)) - 1;
  ChooseForeignWindow(lines[0]);
  const auto cleaned = read_all(count);
  std::string all;
  for (const auto& l : cleaned) all += l + "\n";
  for (const char* mark : {"《", "》", "｜", "［＃", "※", "底本", "入力", "【テキスト中", "-----"})
    EXPECT_EQ(all.find(mark), std::string::npos) << mark << " in\n" << all;
  EXPECT_NE(all.find("吾輩は猫である。名前はまだ無い。"), std::string::npos) << all;
  EXPECT_NE(all.find("呭の字"), std::string::npos) << all;
}

// 「青空文庫の注記を表示しない」 clicked in the settings box while an Aozora
// Bunko text is shown: the carrier shows the line without its notation at
// once, at the same place, and clicked off again the raw line byte for byte.
TEST_F(BooksAppTest, TheAozoraSettingClickedOnAndOffReloadsTheShownLineAtOnce) {
  const std::vector<std::string> lines = {
      "吾輩は猫である",
      "夏目漱石",
      "-------------------------------------------------------",
      "【テキスト中に現れる記号について】",
      "《》：ルビ",
      "-------------------------------------------------------",
      "［＃３字下げ］一［＃「一」は大見出し］",
      "｜吾輩《わがはい》は猫である。名前はまだ無い。",
      "どこで生れたかとんと見当《けんとう》がつかぬ。",
      "",
      "底本：「吾輩は猫である」岩波文庫",
  };
  const std::string path = WriteCp932("neko.txt", lines);
  const std::string raw_count = "/" + std::to_string(lines.size() + 1);
  StartProgram({path}, {kSpoken});
  ASSERT_TRUE(WaitMainTitle("1" + raw_count));
  ChooseForeignWindow(lines[0]);
  ClickControl("Text4");
  Key("ctrl+a");
  Type("8");
  ASSERT_TRUE(WaitForeignTitle(lines[7]));

  ASSERT_NO_FATAL_FAILURE(ClickPlainAozora());
  EXPECT_TRUE(WaitForeignTitle("吾輩は猫である。名前はまだ無い。"))
      << ForeignTitle().value_or("<none>");
  const std::string cleaned_caption = desk_->Title(main_).value_or("");
  EXPECT_FALSE(cleaned_caption.ends_with(raw_count))
      << cleaned_caption;  // the notes' lines are gone
  ClickControl("Text4");
  Key("Down");
  EXPECT_TRUE(WaitForeignTitle("どこで生れたかとんと見当がつかぬ。"))
      << ForeignTitle().value_or("<none>");
  Key("Up");
  EXPECT_TRUE(WaitForeignTitle("吾輩は猫である。名前はまだ無い。"));

  ASSERT_NO_FATAL_FAILURE(ClickPlainAozora());
  EXPECT_TRUE(WaitMainTitle("8" + raw_count)) << desk_->Title(main_).value_or("<none>");
  EXPECT_TRUE(desk_->WaitForPropertyEquals(foreign_window_, "_NET_WM_NAME",
                                           testdesk::Utf8Property(lines[7]), 10s))
      << ForeignTitle().value_or("<none>");
}

// 続きから読む on: the books read are in 「最近開いたファイル」 at the next
// start, with how far each was read, and choosing one goes back to its line.
TEST_F(BooksAppTest, RecentBooksAndAChosenEncodingAcrossTwoRuns) {
  std::filesystem::create_directories(Config());
  std::ofstream(Config() / "towari.conf") << "[General]\nformat=1\n\n[reading]\nresume=true\n";
  const std::string latin = (dir_ / "latin.txt").string();
  std::ofstream(latin, std::ios::binary) << "caf\xc3\xa9\r\nline two\r\n";
  StartProgram({novel_});
  ASSERT_TRUE(WaitMainTitle("3/6") || WaitMainTitle("1/6"));
  ClickControl("Text4");
  Key("ctrl+a");
  Type("3");
  ASSERT_TRUE(WaitMainTitle("3/6"));
  StartAnother({latin});
  ASSERT_TRUE(WaitMainTitle("1/3"));
  ChooseForeignWindow("café");
  // 文字コードを指定して開き直す → Windows-1252: the UTF-8 bytes read as Latin-1.
  ContextMenuItem("Down Down Down Down Down Down Down Down Right");  // 文字コードを指定して開き直す
  Key("Up Return");
  ASSERT_TRUE(WaitForeignTitle("cafÃ©")) << ForeignTitle().value_or("<none>");
  Close();
  ASSERT_TRUE(WaitForExit());

  StartProgram();
  ASSERT_TRUE(WaitMainTitle("1/3"));
  ChooseForeignWindow("cafÃ©");  // the encoding chosen stays with the file
  // 最近開いたファイル → the second, the novel: back at its line.
  ContextMenuItem("Down Down Down Down Down Down Down Right Down");  // 最近開いたファイル
  Key("Return");
  EXPECT_TRUE(WaitMainTitle("3/6")) << desk_->Title(main_).value_or("<none>");
  EXPECT_TRUE(WaitForeignTitle(kLines[2]));
}

// A file appended to while it is shown is read again, at the same line.
TEST_F(BooksAppTest, AFileAppendedToWhileShownIsReloadedAtTheSamePlace) {
  StartProgram({novel_}, {kSpoken});
  ASSERT_TRUE(WaitMainTitle("1/6"));
  ChooseForeignWindow(kLines[0]);
  ClickControl("Text4");
  Key("ctrl+a");
  Type("4");
  ASSERT_TRUE(WaitForeignTitle(kLines[3]));
  {
    std::ofstream out(novel_, std::ios::binary | std::ios::app);
    out << "an epilogue\r\nand more\r\n";
  }
  EXPECT_TRUE(WaitMainTitle("4/8")) << desk_->Title(main_).value_or("<none>");
  EXPECT_EQ(ForeignTitle(), kLines[3]);
  // Deleted: what was loaded stays, and the path box says the file is gone,
  // in the tooltip a pointer resting on it brings up and to a screen reader.
  std::filesystem::remove(novel_);
  const std::string gone = "ファイルがなくなりました。読み込んだテキストはそのまま読めます。";
  EXPECT_TRUE(desk_->WaitUntil(
      [&] {
        auto box = Spoken("text", "読みたい（txt）ファイルの指定");
        return box && box->description == gone;
      },
      10s))
      << Spoken("text", "読みたい（txt）ファイルの指定").value_or(Node{}).description;
  auto [x, y] = Centre("Text3");
  Run({"xdotool", "mousemove", "--window", std::to_string(main_), std::to_string(x + 1),
       std::to_string(y), "mousemove", "--sync", "--window", std::to_string(main_),
       std::to_string(x), std::to_string(y)});
  EXPECT_TRUE(WaitSpoken("tool tip", gone)) << "no tooltip saying the file is gone";
  EXPECT_EQ(ForeignTitle(), kLines[3]);
  EXPECT_EQ(desk_->Title(main_), "4/8");
  ClickControl("Text4");
  Key("Down");
  EXPECT_TRUE(WaitForeignTitle(kLines[4]));
  EXPECT_TRUE(WaitMainTitle("5/8"));
}

// An editor's save: the new text written to a file of its own in the same
// folder, then renamed over the file shown. Each save is read again, the
// second as the first, and the place stays on the text the shown line began
// with.
TEST_F(BooksAppTest, SavesThatRenameOverTheFileAreEachReloadedAtTheSamePlace) {
  StartProgram({novel_});
  ASSERT_TRUE(WaitMainTitle("1/6"));
  ChooseForeignWindow(kLines[0]);
  ClickControl("Text4");
  Key("ctrl+a");
  Type("4");
  ASSERT_TRUE(WaitForeignTitle(kLines[3]));
  auto save = [&](const std::vector<std::string>& lines) {
    const std::string temporary = (dir_ / ".novel.txt.swp").string();
    std::ofstream out(temporary, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
    out.close();
    ASSERT_EQ(std::rename(temporary.c_str(), novel_.c_str()), 0);
  };
  std::vector<std::string> lines = kLines;
  lines.back() = "the end, mended";
  lines.push_back("an afterword");
  ASSERT_NO_FATAL_FAILURE(save(lines));
  EXPECT_TRUE(WaitMainTitle("4/7")) << desk_->Title(main_).value_or("<none>");
  EXPECT_EQ(ForeignTitle(), kLines[3]);
  ClickControl("Text4");
  Key("Down");
  EXPECT_TRUE(WaitForeignTitle("the end, mended")) << ForeignTitle().value_or("<none>");
  EXPECT_TRUE(WaitMainTitle("5/7"));

  // Written to in place, the file the save put there is watched as well.
  {
    std::ofstream out(novel_, std::ios::binary | std::ios::app);
    out << "a postscript\r\n";
  }
  lines.push_back("a postscript");
  EXPECT_TRUE(WaitMainTitle("5/8")) << desk_->Title(main_).value_or("<none>");

  // The second save replaces the file the first one put there.
  lines.insert(lines.begin() + 5, {"a chapter more", "and its end"});
  ASSERT_NO_FATAL_FAILURE(save(lines));
  EXPECT_TRUE(WaitMainTitle("5/10")) << desk_->Title(main_).value_or("<none>");
  EXPECT_EQ(ForeignTitle(), "the end, mended");
  Key("Down");
  EXPECT_TRUE(WaitForeignTitle("a chapter more")) << ForeignTitle().value_or("<none>");
}

}  // namespace
}  // namespace towari
