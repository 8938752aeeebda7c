// aozora_test.cpp: an Aozora Bunko text as the reader sees it with the
// notation left out, the lines it maps back to, and the 見出し it reports.
//
// The gaiji expected here were read with glibc's iconv from the EUC bytes
// of their JIS X 0213 codes, e.g. 1-85-25: printf '\xf5\xb9' | iconv -f
// EUC-JISX0213 -t UTF-8, and are written as the characters themselves.
#include "towari/aozora.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace towari {
namespace {

// One paragraph put through CleanAozoraParagraph and the text expected back. Where nothing may be
// left out, as with a bracket that never closes, text equals paragraph.
struct CleanCase {
  const char* name;
  std::string paragraph;
  std::string text;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name; without
// it a failure would show the struct's raw bytes.
void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanParagraphTest : public testing::TestWithParam<CleanCase> {};

// Each case is cleaned alone, with no neighbouring lines, so a failure here lies in the paragraph
// rules and not in the mapping of lines.
TEST_P(CleanParagraphTest, LeavesOutTheNotation) {
  // Plane-row-cell codes, not U+ ones: they need a JIS X 0213 converter.
  const CleanCase& c = GetParam();
  // Three conditions pick the cases that really need the converter: the paragraph has a gaiji
  // note, gives no U+ code, and expects a real character. GaijiUnicode therefore runs everywhere,
  // and so do GaijiWithoutCode and GaijiBadCode, whose expected ※（…） is only the note's
  // description.
  if (!kJisX0213Gaiji && c.paragraph.find("※［＃") != std::string::npos &&
      c.paragraph.find("U+") == std::string::npos && c.text.find("※（") == std::string::npos)
    GTEST_SKIP() << "no JIS X 0213 converter on this system";
  EXPECT_EQ(CleanAozoraParagraph(GetParam().paragraph).text, GetParam().text);
}

// 400 bytes between the brackets is more than the cleaner accepts as ruby, so the same string
// serves as input and expected output: an overlong match is kept whole, not cut.
const std::string kLongRuby = "漢《" + std::string(400, 'a') + "》";
// Notes get a longer limit than ruby, hence 2100 bytes here. Raising either limit past these
// lengths makes the matching case fail.
const std::string kLongNote = "前［＃" + std::string(2100, 'a') + "］後";

// The cases go from ruby to notes, gaiji and malformed input. A gaiji code out of range falls back
// to the description: 1-95-1 names row 95 where a plane has 94, so ※（某） is expected. The lambda's
// names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Paragraphs, CleanParagraphTest,
    testing::Values(
        CleanCase{"RubyAfterKanji", "吾輩《わがはい》は猫である", "吾輩は猫である"},
        CleanCase{"RubyAfterBar", "この｜御伽噺《おとぎばなし》を", "この御伽噺を"},
        CleanCase{"RubyAfterHalfWidthBar", "この|勇者《ゆうしゃ》が", "この勇者が"},
        CleanCase{"RubyOverKana", "｜あいつ《・・・》が来た", "あいつが来た"},
        CleanCase{"DoubleBracketsNotRuby", "「《週刊誌》を読む」", "「《週刊誌》を読む」"},
        CleanCase{"BarWithoutRuby", "ａ｜ｂ", "ａ｜ｂ"},
        CleanCase{"Note", "彼は［＃「彼は」に傍点］言った", "彼は言った"},
        CleanCase{"IndentNote", "［＃２字下げ］本文", "本文"},
        CleanCase{"NestedNote", "前［＃「［＃「あ」に傍点］」に二重傍線］後", "前後"},
        CleanCase{"GaijiThirdLevel", "※［＃「日＋向」、第3水準1-85-25］は", "晌は"},
        CleanCase{"GaijiThirdLevelLastRow", "※［＃「骨＋寛」、第3水準1-94-25］", "髖"},
        CleanCase{"GaijiFourthLevel", "※［＃「人がしら＋丿」、第4水準2-1-1］", "𠂉"},
        CleanCase{"GaijiFourthLevelLastRow", "※［＃「亀＋亀」、第4水準2-94-86］", "𪚲"},
        CleanCase{"GaijiCombining", "※［＃半濁点付き平仮名か、1-4-87］", "か゚"},
        CleanCase{"GaijiBracketEscape", "※［＃始め二重山括弧、1-1-52］引用※［＃終わり二重山括弧、1-1-53］",
                  "《引用》"},
        CleanCase{"GaijiUnicode", "※［＃「口＋世」、U+546D、185-4］", "呭"},
        CleanCase{"GaijiWithRuby", "※［＃「日＋向」、第3水準1-85-25］《しょう》", "晌"},
        CleanCase{"GaijiWithoutCode", "※［＃「てへん＋劣」、38-11］", "※（てへん＋劣）"},
        CleanCase{"GaijiBadCode", "※［＃「某」、第3水準1-95-1］", "※（某）"},
        CleanCase{"AccentNoteKept", "〔Cafe'〕で", "〔Cafe'〕で"},
        CleanCase{"UnterminatedRuby", "漢字《かんじ", "漢字《かんじ"},
        CleanCase{"UnterminatedNote", "前［＃注記", "前［＃注記"},
        CleanCase{"RubyPastTheLimit", kLongRuby, kLongRuby},
        CleanCase{"NotePastTheLimit", kLongNote, kLongNote},
        CleanCase{"RubyNotPastTheLine", "漢《かん\r\nじ》", "漢《かん\r\nじ》"}),
    [](const testing::TestParamInfo<CleanCase>& i) { return std::string(i.param.name); });

struct HeadingNoteCase {
  const char* name;
  std::string paragraph;
  // 1 for 大見出し, 2 for 中見出し, 3 for 小見出し; the 同行 and 窓 forms share these numbers. 0 means that no
  // heading may be reported, and text is then not looked at.
  int level;
  // The heading as the reader sees it, with its own ruby gone: ｜二人《ふたり》の朝 is expected as 二人の朝.
  std::string text;
};

void PrintTo(const HeadingNoteCase& c, std::ostream* os) { *os << c.name; }

class HeadingNoteTest : public testing::TestWithParam<HeadingNoteCase> {};

TEST_P(HeadingNoteTest, ReportsTheHeadingTheNoteMarks) {
  const std::optional<Heading> h = CleanAozoraParagraph(GetParam().paragraph).heading;
  if (GetParam().level == 0) {
    EXPECT_EQ(h, std::nullopt);
  } else {
    // An empty optional never equals a Heading, so a missing heading fails here without a separate
    // check.
    EXPECT_EQ(h, (Heading{GetParam().level, GetParam().text}));
  }
}

// A heading is marked either by a note after it that quotes its text, or by a pair of opening and
// closing tags around it. Body text on the same line must stay out of the heading, as 本文 does in
// SameLineTags.
INSTANTIATE_TEST_SUITE_P(
    Notes, HeadingNoteTest,
    testing::Values(
        HeadingNoteCase{"Large", "第一篇［＃「第一篇」は大見出し］", 1, "第一篇"},
        HeadingNoteCase{"Middle", "［＃３字下げ］一［＃「一」は中見出し］", 2, "一"},
        HeadingNoteCase{"Small", "その夜［＃「その夜」は小見出し］", 3, "その夜"},
        HeadingNoteCase{"SameLine", "上［＃「上」は同行中見出し］　本文が続く。", 2, "上"},
        HeadingNoteCase{"Window", "春［＃「春」は窓小見出し］本文", 3, "春"},
        HeadingNoteCase{"Tags", "［＃中見出し］｜二人《ふたり》の朝［＃中見出し終わり］", 2, "二人の朝"},
        HeadingNoteCase{"SameLineTags", "［＃同行大見出し］序［＃同行大見出し終わり］本文", 1, "序"},
        HeadingNoteCase{"NotAHeading", "彼［＃「彼」に傍点］", 0, ""},
        HeadingNoteCase{"OtherSize", "彼［＃「彼」は特大見出し］", 0, ""}),
    [](const testing::TestParamInfo<HeadingNoteCase>& i) { return std::string(i.param.name); });

// A whole file as Aozora Bunko keeps it: title and author, the notes on
// symbols between dashed lines, the body with ruby, notes, 見出し and gaiji,
// and the 底本 block at the end.
std::vector<std::string> SampleFile() {
  // The numbers at the right are zero-based indices, and the test below relies on them for source,
  // chapters and CleanedLineOf. A line added or removed here shifts those expectations.
  return {
      "猫の話\r\n",                                                        // 0
      "山田太郎\r\n",                                                      // 1
      "\r\n",                                                              // 2
      "-------------------------------------------------------\r\n",       // 3
      "【テキスト中に現れる記号について】\r\n",                            // 4
      "\r\n",                                                              // 5
      "《》：ルビ\r\n",                                                    // 6
      "（例）吾輩《わがはい》\r\n",                                        // 7
      "｜：ルビの付く文字列の始まりを特定する記号\r\n",                    // 8
      "［＃］：入力者注　主に外字の説明や、傍点の位置の指定\r\n",          // 9
      "-------------------------------------------------------\r\n",       // 10
      "\r\n",                                                              // 11
      "［＃５字下げ］一［＃「一」は中見出し］\r\n",                        // 12
      "\r\n",                                                              // 13
      "　吾輩《わがはい》は猫である。｜名前《なまえ》はまだ無い。\r\n",    // 14
      "［＃改ページ］\r\n",                                                // 15
      "［＃５字下げ］二［＃「二」は中見出し］\r\n",                        // 16
      "　※［＃「日＋向」、第3水準1-85-25］と※［＃「口＋世」、U+546D、12-3］。\r\n",  // 17
      "　どこで生れたかとんと見当［＃「見当」に傍点］がつかぬ。\r\n",      // 18
      "\r\n",                                                              // 19
      "\r\n",                                                              // 20
      "底本：「猫の話」架空文庫\r\n",                                      // 21
      "　　1999（平成11）年1月1日第1刷発行\r\n",                           // 22
      "入力：誰か\r\n",                                                    // 23
      "校正：誰か\r\n",                                                    // 24
      "このファイルは、インターネットの図書館、青空文庫で作られました。\r\n",  // 25
  };
}

TEST(CleanAozora, AFileReadsAsItsBodyWithLinesMappedBack) {
  if (!kJisX0213Gaiji) GTEST_SKIP() << "no JIS X 0213 converter on this system";
  const std::vector<std::string> file = SampleFile();
  // The views point into file, which must stay alive and unchanged while they are used.
  const std::vector<std::string_view> lines(file.begin(), file.end());
  const CleanedText cleaned = CleanAozora(lines);

  const std::vector<std::string> expected_lines = {
      "猫の話\r\n",
      "山田太郎\r\n",
      "\r\n",
      "\r\n",
      "一\r\n",
      "\r\n",
      "　吾輩は猫である。名前はまだ無い。\r\n",
      "二\r\n",
      "　晌と呭。\r\n",
      "　どこで生れたかとんと見当がつかぬ。\r\n"};
  std::vector<std::string> got;
  for (int i = 0; i < cleaned.LineCount(); ++i) got.emplace_back(cleaned.Line(i));
  EXPECT_EQ(got, expected_lines);
  // source[i] is the file line that cleaned line i came from; it jumps from 2 to 11 over the notes
  // on symbols.
  EXPECT_EQ(cleaned.source, (std::vector<int>{0, 1, 2, 11, 12, 13, 14, 16, 17, 18}));

  const std::vector<Chapter> chapters = {{4, {2, "一"}}, {7, {2, "二"}}};
  EXPECT_EQ(cleaned.chapters, chapters);

  // Resume finds its place either way the setting stands.
  EXPECT_EQ(cleaned.CleanedLineOf(14), 6);
  EXPECT_EQ(cleaned.CleanedLineOf(15), 6);   // ［＃改ページ］: the line before it
  EXPECT_EQ(cleaned.CleanedLineOf(7), 2);    // inside the notes on symbols
  EXPECT_EQ(cleaned.CleanedLineOf(24), 9);   // inside the 底本 block
  EXPECT_EQ(cleaned.source[static_cast<std::size_t>(cleaned.CleanedLineOf(17))], 17);
}

// Lines that a store wrapped: the paragraph is cleaned whole, so that a
// ruby split by the wrap is still left out, and becomes one line.
TEST(CleanAozora, AWrappedParagraphIsCleanedWhole) {
  // The second string has no line break at its end, which marks the third as its continuation.
  const std::vector<std::string> file = {"前置き\n", "　長い文の漢字《かん", "じ》まで。\n", "次\n"};
  const std::vector<std::string_view> lines(file.begin(), file.end());
  const CleanedText cleaned = CleanAozora(lines);
  // An assertion, since Line(1) below needs the line to exist.
  ASSERT_EQ(cleaned.LineCount(), 3);
  EXPECT_EQ(cleaned.Line(1), "　長い文の漢字まで。\n");
  EXPECT_EQ(cleaned.source, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(cleaned.CleanedLineOf(2), 1);
}

TEST(CleanAozora, ATextWithoutNotationStaysAsItIs) {
  // The last line begins with 底本 but must not be taken for the closing block, and its missing line
  // break must not be added.
  const std::vector<std::string> file = {"「《週刊誌》だ」\n", "ただの文。\n", "\n", "底本のない話"};
  const std::vector<std::string_view> lines(file.begin(), file.end());
  const CleanedText cleaned = CleanAozora(lines);
  EXPECT_EQ(cleaned.text, "「《週刊誌》だ」\nただの文。\n\n底本のない話");
  EXPECT_EQ(cleaned.source, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(cleaned.chapters.empty());
}

}  // namespace
}  // namespace towari
