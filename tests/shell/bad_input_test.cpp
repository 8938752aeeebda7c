// bad_input_test.cpp: what the boxes do with whatever a user types or pastes into them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

#include <ostream>
#include <string>

#include "../core/param_name.h"
#include "form1.h"
#include "shell_fakes.h"
#include "towari/fake_text_store.h"
#include "towari/fake_window_services.h"

namespace towari::shell {
namespace {

// Puts odd text into the position and interval boxes of a Form1 that stands on in-memory fakes,
// then checks the caption, the target's title or the timer. SetUp leaves a three-line text loaded
// and a target chosen, so one entry in a box shows its effect at once. The parameterised suites
// add to that fixture just the text to enter and the result expected from it.
class BoxTest : public testing::Test {
 protected:
  FakeWindowServices wm;
  FakeTextStore store;
  EmptyRegistry registry;
  NoTools tools;
  WindowHandle target = 0;
  std::unique_ptr<Form1> form;

  void SetUp() override {
    // The window and the lines go in before the form is built: the form lists the windows as it is
    // built, and List1_Click(0) below needs the target in row 0.
    target = wm.Add("Target window");
    store.SetLines({{"one", true}, {"two", true}, {"three", true}});
    form = std::make_unique<Form1>(Form1Services{&wm, &store, &registry, &tools, nullptr});
    form->reader().List1_Click(0);
  }
  // Replaces the box's text the way typing or a paste does.
  static void Enter(QLineEdit* box, const QString& text) {
    // insert() replaces the selection, so without selectAll() the new text would be added to the
    // old. An empty text still deletes the selection, which is how the "" cases clear the box.
    box->selectAll();
    box->insert(text);
  }
};

struct PositionInput {
  const char* text;
  const char* line;  // nullptr: 255 spaces
};

void PrintTo(const PositionInput& c, std::ostream* os) { PrintText(c.text, os); }

class PositionBox : public BoxTest, public testing::WithParamInterface<PositionInput> {};

// The caption takes the text as typed while the target gets the line the text stands for: " 3 "
// gives the caption " 3 /3" and the title "three".
TEST_P(PositionBox, ShowsALineOrBlanksAndKeepsWhatWasTyped) {
  auto* text4 = form->findChild<QLineEdit*>("Text4");
  const QString typed = QString::fromUtf8(GetParam().text);
  Enter(text4, typed);
  EXPECT_EQ(text4->text(), typed);
  EXPECT_EQ(form->windowTitle(), typed + "/3");
  EXPECT_EQ(wm.TitleOf(target), GetParam().line ? GetParam().line : std::string(255, ' '));
}

// Lines count from 1, so "0" and "-5" name none, and "1e9" and "99999999999" lie past the third.
// "2.5" still finds line two, and full-width digits count as digits: "３" is line three, "１２" is
// beyond the end.
INSTANTIATE_TEST_SUITE_P(Typed, PositionBox,
                         testing::Values(PositionInput{"", nullptr}, PositionInput{"abc", nullptr},
                                         PositionInput{"-5", nullptr}, PositionInput{"0", nullptr},
                                         PositionInput{"2.5", "two"}, PositionInput{"1e9", nullptr},
                                         PositionInput{"99999999999", nullptr},
                                         PositionInput{"１２", nullptr}, PositionInput{"３", "three"},
                                         PositionInput{" 3 ", "three"}),
                         [](const testing::TestParamInfo<PositionInput>& i) {
                           return TextParamName(i.param.text, i.index);
                         });

// Qt reads "[*]" in a window title as the place of its modified mark; the
// caption the window system shows must still be the text as typed.
class CaptionOfPositionBox : public BoxTest, public testing::WithParamInterface<TypedText> {};

// Reads the title from the QWindow, because windowTitle() gives back the string the form set,
// before Qt has dealt with the mark.
TEST_P(CaptionOfPositionBox, ShowsBracketedStarsAsTyped) {
  const QString typed = QString::fromUtf8(GetParam().text);
  Enter(form->findChild<QLineEdit*>("Text4"), typed);
  ASSERT_TRUE(form->windowHandle());
  EXPECT_EQ(form->windowHandle()->title(), typed + "/3");
}

// Qt shows a doubled "[*][*]" as one literal "[*]" and drops a single one, so runs of one, two and
// three marks each need a case, as do the near misses that are no mark.
INSTANTIATE_TEST_SUITE_P(Typed, CaptionOfPositionBox,
                         testing::Values("a[*]b", "[*]", "[*][*]", "[*][*][*]", "[[*]]", "[*]*]",
                                         "[*", "*]", "[[**]]", "第[*]行"),
                         [](const testing::TestParamInfo<TypedText>& i) {
                           return TextParamName(i.param.text, i.index);
                         });

// The box must keep the whole paste, and a number far too large for an int must give blanks. The
// "1" afterwards shows that the box still works.
TEST_F(BoxTest, PositionBoxTakesAPasteOfTenThousandCharacters) {
  auto* text4 = form->findChild<QLineEdit*>("Text4");
  const QString paste(10000, QChar('9'));
  Enter(text4, paste);
  EXPECT_EQ(text4->text(), paste);
  EXPECT_EQ(wm.TitleOf(target), std::string(255, ' '));
  Enter(text4, "1");
  EXPECT_EQ(wm.TitleOf(target), "one");
}

struct IntervalInput {
  const char* text;
  int interval;  // what the timer runs at afterwards; 0: no ticks
};

void PrintTo(const IntervalInput& c, std::ostream* os) { PrintText(c.text, os); }

class IntervalBox : public BoxTest, public testing::WithParamInterface<IntervalInput> {};

// Check2 starts the timer at 2000 ms first, so in the table 2000 means that the entry was refused
// and the old interval kept.
TEST_P(IntervalBox, SetsAValidIntervalOrKeepsThePreviousOne) {
  form->findChild<QCheckBox*>("Check2")->click();  // on, at "2" seconds
  auto* timer = form->findChild<QTimer*>("Timer2");
  Enter(form->findChild<QLineEdit*>("Text5"), QString::fromUtf8(GetParam().text));
  if (GetParam().interval == 0) {
    EXPECT_FALSE(timer->isActive()) << GetParam().text;
  } else {
    EXPECT_TRUE(timer->isActive()) << GetParam().text;
    EXPECT_EQ(timer->interval(), GetParam().interval) << GetParam().text;
  }
}

// Seconds become milliseconds: "0.0004" is 0.4 ms, which comes to 0 and stops the timer. 65535 ms
// is the longest taken, so "65.536" and "70" leave 2000 in place.
INSTANTIATE_TEST_SUITE_P(Typed, IntervalBox,
                         testing::Values(IntervalInput{"", 2000}, IntervalInput{"-1", 2000},
                                         IntervalInput{"0", 0}, IntervalInput{"0.0004", 0},
                                         IntervalInput{"65.535", 65535},
                                         IntervalInput{"65.536", 2000}, IntervalInput{"70", 2000},
                                         IntervalInput{"abc", 2000}),
                         [](const testing::TestParamInfo<IntervalInput>& i) {
                           return TextParamName(i.param.text, i.index);
                         });

}  // namespace
}  // namespace towari::shell
