// display_test.cpp: the display step: caption, line copy, search and write.
#include <ostream>
#include <string>

#include "param_name.h"
#include "reader_fixture.h"

namespace towari {
namespace {

// Three lines: two end a paragraph, the last was ended by a wrap.
class DisplayTest : public ReaderTest {
 protected:
  WindowHandle target = 0;
  void SetUp() override {
    store.SetLines({{"first", true}, {"second", true}, {"third  ", false}});
    target = wm.Add("Target window title");
    Choose("Target window title");
  }
};

TEST_F(ReaderTest, EmptyStoreShowsOneOfOne) {
  reader.kakikomi();
  EXPECT_EQ(reader.state().main_caption, "1/1");
  EXPECT_EQ(view.captions.back(), "1/1");
}

struct PositionCase {
  const char* position;
  std::string title;
};

void PrintTo(const PositionCase& c, std::ostream* os) { PrintText(c.position, os); }

class PositionTest : public DisplayTest, public testing::WithParamInterface<PositionCase> {};

TEST_P(PositionTest, LineForPosition) {
  reader.Text4_Change(GetParam().position);
  EXPECT_EQ(reader.state().main_caption, std::string(GetParam().position) + "/3");
  EXPECT_EQ(Title(target), GetParam().title) << "position " << GetParam().position;
}

const std::string k255(255, ' ');
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionTest,
    testing::Values(PositionCase{"1", "first"}, PositionCase{"2", "second"},
                    // a wrap-ended line keeps its own spaces, and no more
                    PositionCase{"3", "third  "},
                    PositionCase{"0", k255}, PositionCase{"4", k255},
                    PositionCase{"-1", k255}, PositionCase{"abc", k255},
                    PositionCase{"", k255}, PositionCase{"99999999999", k255},
                    PositionCase{"1.5", "second"}, PositionCase{"2.5", "second"},
                    PositionCase{"3.5", k255}, PositionCase{" 2 ", "second"},
                    PositionCase{"２", "second"}),
    [](const testing::TestParamInfo<PositionCase>& i) { return TextParamName(i.param.position, i.index); });

TEST_F(ReaderTest, LongLineIsCutToTheBufferWithoutSplittingACharacter) {
  WindowHandle t = wm.Add("Target");
  Choose("Target");
  store.SetLines({{std::string(300, 'a'), true}});
  reader.kakikomi();
  EXPECT_EQ(Title(t), std::string(255, 'a'));

  // 85 three-byte characters are 255 bytes; one ASCII letter first pushes the
  // last character across the limit, so it is left out.
  std::string kana;
  for (int i = 0; i < 85; ++i) kana += "あ";
  store.SetLines({{"x" + kana, true}});
  reader.kakikomi();
  EXPECT_EQ(Title(t), "x" + kana.substr(0, 84 * 3));
}

TEST_F(DisplayTest, EveryStepSearchesAgainWithoutCache) {
  wm.log.clear();
  reader.Text4_Change("2");
  reader.Text4_Change("3");
  EXPECT_EQ(std::count(wm.log.begin(), wm.log.end(), "EnumWindows"), 2);
}

TEST_F(ReaderTest, HigherOfTwoSamePrefixWindowsWins) {
  store.SetLines({{"line", true}});
  WindowHandle low = wm.Add("Editor - a.txt");
  WindowHandle high = wm.Add("Editor - b.txt");
  Choose("Editor - a.txt");  // same first seven characters as b
  EXPECT_EQ(reader.state().TargetHwnd, high);
  EXPECT_EQ(Title(high), "line");
  EXPECT_EQ(Title(low), "Editor - a.txt");
}

TEST_F(ReaderTest, InvisibleAndUntitledWindowsAreNeverTargets) {
  store.SetLines({{"line", true}});
  WindowHandle shown = wm.Add("Notes window");
  WindowHandle hidden = wm.Add("Notes window", false);
  wm.Add(std::nullopt);
  Choose("Notes window");
  EXPECT_EQ(reader.state().TargetHwnd, shown);
  EXPECT_EQ(Title(hidden), "Notes window");
}

TEST_F(ReaderTest, ShortTitleMatchesWhenEqual) {
  store.SetLines({{"line", true}});
  WindowHandle eyes = wm.Add("xeyes");
  WindowHandle longer = wm.Add("xeyes2");
  Choose("xeyes");
  EXPECT_EQ(reader.state().TargetHwnd, eyes);
  EXPECT_EQ(Title(longer), "xeyes2");
}

TEST_F(ReaderTest, PrefixCountsCharactersNotBytes) {
  store.SetLines({{"line", true}});
  // Both share their first seven bytes, but not their first seven characters.
  WindowHandle wanted = wm.Add("日本語のタイトル A");
  WindowHandle other = wm.Add("日本語のXYZ");
  Choose("日本語のタイトル A");
  EXPECT_EQ(reader.state().TargetHwnd, wanted);
  EXPECT_EQ(Title(other), "日本語のXYZ");
}

// Where the seven-character rule draws its line: the entry chosen lies below
// another window, which is taken instead exactly when the two titles share
// their first seven characters (a double-byte character counts once).
struct PrefixCase {
  const char* name;
  std::string chosen;  // the entry clicked, lower in the stacking order
  std::string above;   // the window over it
  bool above_taken;
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class SevenCharacterRule : public ReaderTest, public testing::WithParamInterface<PrefixCase> {};

TEST_P(SevenCharacterRule, DecidesWhichWindowCarriesTheLine) {
  const PrefixCase& c = GetParam();
  store.SetLines({{"line", true}});
  WindowHandle chosen = wm.Add(c.chosen);
  WindowHandle above = wm.Add(c.above);
  Choose(c.chosen);
  const WindowHandle carrier = c.above_taken ? above : chosen;
  const WindowHandle untouched = c.above_taken ? chosen : above;
  EXPECT_EQ(reader.state().TargetHwnd, carrier);
  EXPECT_EQ(Title(carrier), "line");
  EXPECT_EQ(Title(untouched), c.above_taken ? c.chosen : c.above);
}

INSTANTIATE_TEST_SUITE_P(
    Boundary, SevenCharacterRule,
    testing::Values(
        PrefixCase{"AsciiSevenShared", "abcdefgX title", "abcdefgY title", true},
        PrefixCase{"AsciiSixShared", "abcdefXg title", "abcdefYg title", false},
        PrefixCase{"AsciiFirstDiffers", "Xbcdefg title", "Ybcdefg title", false},
        // Seven characters are 21 bytes here; a byte count would stop inside
        // the third character and take the window in both rows.
        PrefixCase{"DoubleByteSevenShared", "日本語のタイトル", "日本語のタイトX", true},
        PrefixCase{"DoubleByteSixShared", "日本語のタイトル", "日本語のタイXル", false},
        PrefixCase{"MixedSevenShared", "版abcdefX", "版abcdefY", true},
        PrefixCase{"MixedSixShared", "版abcdeXY", "版abcdeYX", false},
        PrefixCase{"HalfWidthSevenShared", "ｼｽﾃﾑ情報でA", "ｼｽﾃﾑ情報でB", true},
        PrefixCase{"HalfWidthSixShared", "ｼｽﾃﾑ情報Aで", "ｼｽﾃﾑ情報Bで", false}),
    [](const testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, SteppingKeepsTheSameTarget) {
  for (const char* p : {"2", "3", "1"}) reader.Text4_Change(p);
  EXPECT_EQ(reader.state().TargetHwnd, target);
  EXPECT_EQ(Title(target), "first");
  reader.RestoreOnExit();
  EXPECT_EQ(Title(target), "Target window title");
}

TEST_F(DisplayTest, NoStepWritesAfterTheExitRestore) {
  reader.RestoreOnExit();
  reader.Timer2_Timer();  // a tick still queued when the window unloads
  reader.Text4_Change("3");
  EXPECT_EQ(Title(target), "Target window title");
}

TEST_F(DisplayTest, WindowLeftBehindGetsItsTitleBackAtOnce) {
  // The carrier is hidden and another window with the same first seven
  // characters is there: the search takes it, and the window it leaves must
  // not keep a line.
  WindowHandle twin = wm.Add("Target window two");
  wm.SetVisible(target, false);
  reader.Text4_Change("2");
  EXPECT_EQ(reader.state().TargetHwnd, twin);
  EXPECT_EQ(Title(twin), "second");
  EXPECT_EQ(Title(target), "Target window title");
  reader.RestoreOnExit();
  EXPECT_EQ(Title(twin), "Target window two");
}

TEST_F(DisplayTest, TargetThatRetitlesItselfGetsItsNewOwnTitleAtTheEnd) {
  wm.Retitle(target, "Target window - new page");
  reader.Text4_Change("2");
  EXPECT_EQ(Title(target), "second");
  reader.RestoreOnExit();
  EXPECT_EQ(Title(target), "Target window - new page");
}

// Its program retitles it and it is let go before any further write: at the
// end, when the search moves on, or when another entry is chosen.
TEST_F(DisplayTest, TargetThatRetitlesItselfKeepsThatTitleAtTheEnd) {
  wm.Retitle(target, "Target window - new page");
  reader.RestoreOnExit();
  EXPECT_EQ(Title(target), "Target window - new page");
}

TEST_F(DisplayTest, TargetThatRetitlesItselfKeepsThatTitleWhenLeftOrReplaced) {
  reader.Text4_Change("2");
  wm.Retitle(target, "Target window - page 3");
  WindowHandle twin = wm.Add("Target window two");
  reader.Text4_Change("3");
  EXPECT_EQ(reader.state().TargetHwnd, twin);
  EXPECT_EQ(Title(twin), "third  ");
  EXPECT_EQ(Title(target), "Target window - page 3");

  wm.Retitle(twin, "Target window two, edited");
  wm.Add("Another program");
  Choose("Another program");
  EXPECT_EQ(Title(twin), "Target window two, edited");
}

TEST_F(DisplayTest, TargetThatIsHiddenStillGetsItsTitleBack) {
  wm.SetVisible(target, false);
  reader.Text4_Change("2");  // nothing matches: the handle keeps its window
  EXPECT_EQ(reader.state().TargetHwnd, target);
  wm.SetVisible(target, true);
  reader.RestoreOnExit();
  EXPECT_EQ(Title(target), "Target window title");
}

TEST_F(DisplayTest, TargetThatVanishesIsForgotten) {
  wm.Remove(target);
  reader.Text4_Change("2");
  reader.RestoreOnExit();
  EXPECT_EQ(reader.Carrier(), 0u);
}

TEST_F(DisplayTest, TargetVanishingDuringTheSearchIsHarmless) {
  wm.Add("Other");
  wm.on_visit = [&](WindowHandle w) {
    if (w != target) wm.Remove(target);
  };
  reader.Text4_Change("2");
  reader.RestoreOnExit();
  EXPECT_FALSE(wm.Find(target));
}

}  // namespace
}  // namespace towari
