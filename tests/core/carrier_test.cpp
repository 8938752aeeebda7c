// carrier_test.cpp: whose each title property is, and which window keeps the
// line.
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "reader_fixture.h"
#include "towari/title_ledger.h"

namespace towari {
namespace {

// ---- the ledger, over a window with two title properties ----

// One event in the order the window system reports it: our write of a line
// into both properties, the program writing or deleting one of them, or the
// give-back at the end. Reports of the program's changes reach the ledger
// as the `changed` flag, as change notices do.
struct Event {
  enum Kind { kOurs, kProgram, kProgramDeletes } kind;
  std::string property;  // for the program's events
  std::string text;
};

struct LedgerCase {
  const char* name;
  std::vector<Event> events;
  std::optional<std::string> want_a, want_b;  // after the give-back
};

void PrintTo(const LedgerCase& c, std::ostream* os) { *os << c.name; }

class LedgerTest : public testing::TestWithParam<LedgerCase> {};

TitleProperty Value(const std::optional<std::string>& v) {
  return v ? TitleProperty{true, "UTF8_STRING", 8, *v} : TitleProperty{};
}

TEST_P(LedgerTest, GivesBackEachPropertysNewestOwnValue) {
  std::map<std::string, std::optional<std::string>> window{{"A", "own A"}, {"B", "own B"}};
  std::map<std::string, bool> changed;
  TitleLedger ledger;
  for (const Event& e : GetParam().events) {
    switch (e.kind) {
      case Event::kOurs:
        for (auto& [name, value] : window) {
          PropertyLedger& p = Entry(ledger, name);
          TakeBeforeWrite(p, Value(value));
          RecordWrite(p, Value(e.text));
          value = e.text;
          changed[name] = false;
        }
        break;
      case Event::kProgram:
        window[e.property] = e.text;
        changed[e.property] = true;
        break;
      case Event::kProgramDeletes:
        window[e.property].reset();
        changed[e.property] = true;
        break;
    }
  }
  for (auto& [name, value] : window) {
    const PropertyLedger& p = Entry(ledger, name);
    if (ShouldGiveBack(p, Value(value), changed[name]))
      value = p.own.exists ? std::optional<std::string>(p.own.bytes) : std::nullopt;
  }
  EXPECT_EQ(window["A"], GetParam().want_a);
  EXPECT_EQ(window["B"], GetParam().want_b);
}

const Event L1{Event::kOurs, "", "line 1"}, L2{Event::kOurs, "", "line 2"};
Event Prog(const char* property, const char* text) { return {Event::kProgram, property, text}; }
Event Deletes(const char* property) { return {Event::kProgramDeletes, property, ""}; }

INSTANTIATE_TEST_SUITE_P(
    EventOrders, LedgerTest,
    testing::Values(
        LedgerCase{"NoWriteOfTheProgram", {L1, L2}, "own A", "own B"},
        LedgerCase{"BothRetitledBetweenOurWrites", {L1, Prog("A", "new"), Prog("B", "new"), L2}, "new", "new"},
        LedgerCase{"OnlyOneRetitled", {L1, Prog("A", "new"), L2}, "new", "own B"},
        LedgerCase{"TheOtherOneRetitled", {L1, Prog("B", "new"), L2}, "own A", "new"},
        LedgerCase{"RetitledTwiceBeforeOurNextWrite",
                   {L1, Prog("A", "first"), Prog("A", "second"), L2}, "second", "own B"},
        LedgerCase{"BothDeleted", {L1, Deletes("A"), Deletes("B"), L2}, std::nullopt, std::nullopt},
        LedgerCase{"RetitledAfterOurLastWrite", {L1, L2, Prog("A", "new")}, "new", "own B"},
        LedgerCase{"DeletedAfterOurLastWrite", {L1, Deletes("B")}, "own A", std::nullopt},
        LedgerCase{"OneOfOurLinesIsNeverTakenForTheProgramsTitle",
                   {L1, Prog("A", "line 1"), L2}, "own A", "own B"},
        LedgerCase{"OurLineWrittenByTheProgramAfterOurLastWriteStays",
                   {L1, L2, Prog("A", "line 1")}, "line 1", "own B"},
        LedgerCase{"RetitledThenGivenUpAfterManyWrites",
                   {L1, Prog("B", "new"), L2, L1, L2, L1, L2}, "own A", "new"}),
    [](const testing::TestParamInfo<LedgerCase>& info) { return std::string(info.param.name); });

// Without change reports (a guardian on a connection of its own), a value
// equal to one of our latest writes is ours, even when the crash came
// between telling and writing.
TEST(LedgerWithoutReports, AnyOfOurLatestWritesIsOurs) {
  PropertyLedger p{"A", Value("own"), {}};
  RecordWrite(p, Value("line 1"));
  RecordWrite(p, Value("line 2"));
  EXPECT_TRUE(ShouldGiveBack(p, Value("line 1"), false));
  EXPECT_TRUE(ShouldGiveBack(p, Value("line 2"), false));
  EXPECT_FALSE(ShouldGiveBack(p, Value("the program's"), false));
  EXPECT_FALSE(ShouldGiveBack(p, Value("own"), false));  // already there
}

// ---- the reader ----

class CarrierTest : public ReaderTest {
 protected:
  void SetUp() override {
    std::vector<FakeLine> lines;
    for (int i = 1; i <= 9; ++i) lines.push_back({"line " + std::to_string(i), true});
    store.SetLines(lines);
  }
  int WritesInto(WindowHandle w) const {
    int n = 0;
    const std::string prefix = "SetWindowTextA " + std::to_string(w) + " ";
    for (const auto& e : wm.log) n += e.starts_with(prefix);
    return n;
  }
};

// Two terminals whose titles begin alike: the higher one takes the line at
// the first step and keeps it; the other is never written.
TEST_F(CarrierTest, OfTwoWindowsThatBeginAlikeTheCarrierKeepsTheLine) {
  const WindowHandle lower = wm.Add("user@host: /tmp");
  const WindowHandle upper = wm.Add("user@host: ~");
  Choose("user@host: /tmp");
  EXPECT_EQ(reader.state().TargetHwnd, upper);
  for (int p = 2; p <= 6; ++p) {
    reader.Text4_Change(std::to_string(p));
    EXPECT_EQ(Title(upper), "line " + std::to_string(p));
    EXPECT_EQ(Title(lower), "user@host: /tmp") << "at position " << p;
  }
  EXPECT_EQ(WritesInto(lower), 0);
  EXPECT_EQ(WritesInto(upper), 6);  // one write a step
  reader.RestoreOnExit();
  EXPECT_EQ(Title(upper), "user@host: ~");
}

// Lost by a retitle of its own program, the carrier gives way to the first
// window that matches, and keeps its program's title.
TEST_F(CarrierTest, ACarrierRetitledByItsProgramGivesWayToTheFirstMatch) {
  const WindowHandle lower = wm.Add("user@host: /tmp");
  const WindowHandle upper = wm.Add("user@host: ~");
  Choose("user@host: /tmp");
  wm.Raise(lower);
  wm.Retitle(upper, "user@host: ~/src");
  reader.Text4_Change("2");
  EXPECT_EQ(reader.state().TargetHwnd, lower);
  EXPECT_EQ(Title(lower), "line 2");
  EXPECT_EQ(Title(upper), "user@host: ~/src");
}

// A carrier that is gone from the list gives the line to the first window
// that begins alike, the ones that were above it included.
TEST_F(CarrierTest, ACarrierThatIsGoneGivesWayToTheFirstMatch) {
  const WindowHandle lower = wm.Add("user@host: /tmp");
  const WindowHandle upper = wm.Add("user@host: ~");
  Choose("user@host: /tmp");
  const WindowHandle above = wm.Add("user@host: /srv");
  wm.Remove(upper);
  reader.Text4_Change("2");
  EXPECT_EQ(reader.state().TargetHwnd, above);
  EXPECT_EQ(Title(above), "line 2");
  EXPECT_EQ(Title(lower), "user@host: /tmp");
}

// A line with control characters from the file: a title gets spaces there.
TEST_F(CarrierTest, ControlCharactersOfALineBecomeSpaces) {
  store.SetLines({{std::string("a\0b\tc\x1b" "d\x7f" "e\xc2\x85" "f", 12), true}});
  const WindowHandle w = wm.Add("Editor");
  Choose("Editor");
  EXPECT_EQ(Title(w), "a b c d e f");
}

// A write the window did not take is not counted as written: the window
// still shows its own title, and that is not given "back" over anything.
// The window is told which writes took, for the user to see.
TEST_F(CarrierTest, AFailedWriteIsNotTakenForTheWindowsTitle) {
  const WindowHandle w = wm.Add("Editor");
  wm.writes_fail = true;
  Choose("Editor");
  EXPECT_EQ(Title(w), "Editor");
  EXPECT_EQ(view.written, (std::vector<bool>{false}));
  wm.writes_fail = false;
  reader.Text4_Change("2");
  EXPECT_EQ(Title(w), "line 2");
  EXPECT_EQ(view.written, (std::vector<bool>{false, true}));
  reader.RestoreOnExit();
  EXPECT_EQ(Title(w), "Editor");
}

// Whoever must give the title back after a crash learns the program's newest
// title and our next line before that line is written.
struct RecordingObserver : CarrierObserver {
  FakeWindowServices* wm = nullptr;
  std::vector<std::string> told;
  void Carrying(WindowHandle w, const TitleLedger& ledger) override {
    const PropertyLedger& p = ledger.properties.at(0);
    told.push_back(p.own.bytes + " | " + p.ours.newest().bytes + " | shows " +
                   wm->TitleOf(w).value_or(""));
  }
  void Released(WindowHandle w) override { told.push_back("released " + std::to_string(w)); }
};

TEST_F(CarrierTest, TheObserverLearnsTheProgramsTitleBeforeEachWrite) {
  RecordingObserver observer;
  observer.wm = &wm;
  reader.SetCarrierObserver(&observer);
  const WindowHandle w = wm.Add("Editor");
  Choose("Editor");
  wm.Retitle(w, "Editor - notes");
  reader.Text4_Change("2");
  reader.RestoreOnExit();
  EXPECT_EQ(observer.told, (std::vector<std::string>{
                               "Editor | line 1 | shows Editor",
                               "Editor - notes | line 2 | shows Editor - notes",
                               "released " + std::to_string(w)}));
  EXPECT_EQ(Title(w), "Editor - notes");
}

}  // namespace
}  // namespace towari
