// ledger_test.cpp: a window that answers late, or not at all, for many steps
// still gets its own title back, never one of our lines.
#include <ostream>
#include <string>

#include "reader_fixture.h"
#include "towari/title_ledger.h"

namespace towari {
namespace {

// How the writes that the window did not take end.
enum class Ending {
  kWritesTakeAgain,      // the window answers again, and the next step is written
  kExitWhileFailing,     // the program exits while the window still shows line 1
  kLateWritesArrive,     // the held writes all arrive, then the next step is written
  kOldestArrivesLast,    // the next step is written, then the oldest held write arrives
};

struct LateCase {
  int failed_steps;
  Ending ending;
};

void PrintTo(const LateCase& c, std::ostream* os) {
  *os << c.failed_steps << " steps, ending " << static_cast<int>(c.ending);
}

std::string CaseName(const LateCase& c) {
  static const char* const kEndings[] = {"TakeAgain", "ExitWhileFailing", "LateArrive",
                                         "OldestArrivesLast"};
  return std::to_string(c.failed_steps) + "Steps" + kEndings[static_cast<int>(c.ending)];
}

class LateWindowTest : public ReaderTest, public testing::WithParamInterface<LateCase> {
 protected:
  void SetUp() override {
    std::vector<FakeLine> lines;
    for (int i = 1; i <= 200; ++i) lines.push_back({"line " + std::to_string(i), true});
    store.SetLines(lines);
  }
};

TEST_P(LateWindowTest, TheWindowGetsItsOwnTitleBack) {
  const auto [failed, ending] = GetParam();
  const WindowHandle w = wm.Add("Editor");
  Choose("Editor");
  ASSERT_EQ(Title(w), "line 1");

  const bool late = ending == Ending::kLateWritesArrive || ending == Ending::kOldestArrivesLast;
  (late ? wm.writes_late : wm.writes_fail) = true;
  for (int step = 0; step < failed; ++step) reader.NextLine();
  EXPECT_EQ(Title(w), "line 1");
  EXPECT_EQ(reader.Carrier(), w);
  const std::string next = "line " + std::to_string(failed + 2);

  switch (ending) {
    case Ending::kWritesTakeAgain:
      wm.writes_fail = false;
      reader.NextLine();
      EXPECT_EQ(Title(w), next);
      break;
    case Ending::kExitWhileFailing:
      break;
    case Ending::kLateWritesArrive:
      wm.DeliverLateWrites();
      EXPECT_EQ(Title(w), "line " + std::to_string(failed + 1));
      wm.writes_late = false;
      reader.NextLine();
      EXPECT_EQ(Title(w), next);
      break;
    case Ending::kOldestArrivesLast:
      wm.writes_late = false;
      reader.NextLine();
      EXPECT_EQ(Title(w), next);
      wm.DeliverLateWrite(0);
      EXPECT_EQ(Title(w), "line 2");
      break;
  }
  reader.RestoreOnExit();
  EXPECT_EQ(Title(w), "Editor");
}

INSTANTIATE_TEST_SUITE_P(
    FailedOrLate, LateWindowTest,
    testing::Values(LateCase{5, Ending::kWritesTakeAgain}, LateCase{12, Ending::kWritesTakeAgain},
                    LateCase{100, Ending::kWritesTakeAgain}, LateCase{5, Ending::kExitWhileFailing},
                    LateCase{12, Ending::kExitWhileFailing}, LateCase{100, Ending::kExitWhileFailing},
                    LateCase{5, Ending::kLateWritesArrive}, LateCase{12, Ending::kLateWritesArrive},
                    LateCase{100, Ending::kLateWritesArrive}, LateCase{5, Ending::kOldestArrivesLast},
                    LateCase{12, Ending::kOldestArrivesLast},
                    LateCase{100, Ending::kOldestArrivesLast}),
    [](const testing::TestParamInfo<LateCase>& info) { return CaseName(info.param); });

TitleProperty Line(int i) { return TitleProperty{true, "", 8, "line " + std::to_string(i)}; }

// Memory stays bounded however many distinct lines are written; what goes
// first is what has been neither written nor seen in the window the longest.
TEST(OurWritesBound, ForgetsOnlyTheLongestUnseenPastTheBound) {
  PropertyLedger p{"title", TitleProperty{true, "", 8, "own"}, {}};
  constexpr int kLines = static_cast<int>(OurWrites::kKept) * 2 + 1000;
  RecordWrite(p, Line(0));  // the window takes it and shows it throughout
  for (int i = 1; i <= kLines; ++i) {
    RecordWrite(p, Line(i));
    if (i % 1000 == 0) TakeBeforeWrite(p, Line(0));
  }
  EXPECT_LE(p.ours.size(), OurWrites::kKept);
  EXPECT_EQ(p.ours.newest(), Line(kLines));
  EXPECT_TRUE(HoldsOurs(p, Line(0), false)) << "the line the window shows";
  EXPECT_TRUE(HoldsOurs(p, Line(kLines - static_cast<int>(OurWrites::kKept) / 2), false));
  EXPECT_FALSE(HoldsOurs(p, Line(1), false)) << "long unseen, and forgotten";
  EXPECT_EQ(p.own.bytes, "own");
  EXPECT_FALSE(HoldsOurs(p, TitleProperty{true, "", 8, "own"}, false));
}

}  // namespace
}  // namespace towari
