// reading_test.cpp: reading from any window: the global keys' actions, hiding
// the line, find, breaking lines at another width, and resuming files.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "param_name.h"
#include "reader_fixture.h"
#include "towari/resume.h"

namespace towari {
namespace {

struct ReadingView : RecordingView {
  std::vector<bool> hidden, auto_advance;
  void ShowHidden(bool h) override { hidden.push_back(h); }
  void ShowAutoAdvance(bool on) override { auto_advance.push_back(on); }
};

struct CountedTicks : TickSource {
  int armed = -1;
  void Arm(int ms) override { armed = ms; }
};

class ReadingTest : public testing::Test {
 protected:
  FakeWindowServices wm;
  FakeTextStore store;
  ReadingView view;
  CountedTicks ticks;
  Reader reader{wm, store, view};
  WindowHandle editor = 0;

  void SetUp() override {
    reader.SetTickSource(&ticks);
    store.files["/t/novel.txt"] = {{"one", true}, {"two", true}, {"three", true}, {"four", true}};
    editor = wm.Add("Editor - notes.txt");
    ASSERT_TRUE(reader.Text3_OLEDragDrop({"/t/novel.txt"}).ok());
    reader.Command6_Click();
    const auto& l = reader.List1();
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (l[i] == "Editor - notes.txt") reader.List1_Click(static_cast<int>(i));
    }
    ASSERT_EQ(Title(editor), "one");
  }
  // A line that a wrap ends goes out with the spaces the line buffer pads.
  std::string Title(WindowHandle w) {
    std::string t = wm.TitleOf(w).value_or("<none>");
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  int Writes() const {
    int n = 0;
    for (const auto& e : wm.log) n += e.starts_with("SetWindowTextA") || e.starts_with("RestoreTitle");
    return n;
  }
  const std::string& Position() const { return reader.state().position_text; }
};

TEST_F(ReadingTest, NextAndPreviousLineStayWithinTheText) {
  reader.NextLine();
  EXPECT_EQ(Position(), "2");
  EXPECT_EQ(Title(editor), "two");
  reader.NextLine();
  reader.NextLine();
  reader.NextLine();  // past the last line: it stays there
  EXPECT_EQ(Position(), "4");
  EXPECT_EQ(Title(editor), "four");
  reader.Text4_Change("1");
  reader.PreviousLine();
  EXPECT_EQ(Position(), "1");
  reader.Text4_Change("9");  // beyond the end, as auto-advance leaves it
  reader.PreviousLine();
  EXPECT_EQ(Position(), "4");
  reader.Text4_Change("abc");  // not a number: left for the user to mend
  reader.NextLine();
  EXPECT_EQ(Position(), "abc");
}

TEST_F(ReadingTest, HidingGivesTheTitleBackAndNothingIsWrittenUntilShown) {
  reader.NextLine();
  ASSERT_EQ(Title(editor), "two");
  reader.OnGlobalKey(KeyAction::kHideShow, false);
  EXPECT_TRUE(reader.hidden());
  EXPECT_EQ(Title(editor), "Editor - notes.txt");  // at once, before any step
  EXPECT_EQ(view.hidden, std::vector<bool>{true});
  EXPECT_EQ(reader.Carrier(), 0u);

  // While hidden: no step writes, ticks do not move the position, keys that
  // step lines do nothing, a held hide key does not switch back.
  const int writes = Writes();
  reader.Check2_Click(1);
  reader.Timer2_Timer();
  reader.OnGlobalKey(KeyAction::kNextLine, false);
  reader.OnGlobalKey(KeyAction::kHideShow, true);
  reader.kakikomi();
  EXPECT_EQ(Writes(), writes);
  EXPECT_EQ(Position(), "2");
  EXPECT_TRUE(reader.hidden());
  EXPECT_EQ(Title(editor), "Editor - notes.txt");
  // The caption still follows the position.
  EXPECT_EQ(reader.state().main_caption, "2/4");

  // The same key shows it again, at the same place.
  reader.OnGlobalKey(KeyAction::kHideShow, false);
  EXPECT_FALSE(reader.hidden());
  EXPECT_EQ(view.hidden, (std::vector<bool>{true, false}));
  EXPECT_EQ(Title(editor), "two");
  reader.Timer2_Timer();
  EXPECT_EQ(Title(editor), "three");
}

TEST_F(ReadingTest, HidingAfterTheProgramRetitledKeepsTheProgramsTitle) {
  wm.Retitle(editor, "Editor - notes.txt *");
  reader.ToggleHidden();
  EXPECT_EQ(Title(editor), "Editor - notes.txt *");
  reader.ToggleHidden();
  EXPECT_EQ(Title(editor), "one");
  reader.RestoreOnExit();
  EXPECT_EQ(Title(editor), "Editor - notes.txt *");
}

TEST_F(ReadingTest, EndingWhileHiddenWritesNothingMore) {
  reader.ToggleHidden();
  const int writes = Writes();
  reader.RestoreOnExit();
  reader.ToggleHidden();  // a key after the end
  EXPECT_EQ(Writes(), writes);
  EXPECT_EQ(Title(editor), "Editor - notes.txt");
}

TEST_F(ReadingTest, PauseKeySwitchesAutoAdvanceAsItsBoxWould) {
  reader.OnGlobalKey(KeyAction::kPauseResume, false);
  EXPECT_TRUE(reader.AutoAdvanceOn());
  EXPECT_EQ(ticks.armed, 2000);
  EXPECT_TRUE(view.interval_enabled);
  reader.OnGlobalKey(KeyAction::kPauseResume, true);  // held: no switching to and fro
  EXPECT_TRUE(reader.AutoAdvanceOn());
  reader.OnGlobalKey(KeyAction::kPauseResume, false);
  EXPECT_FALSE(reader.AutoAdvanceOn());
  EXPECT_EQ(ticks.armed, 0);
  EXPECT_EQ(view.auto_advance, (std::vector<bool>{true, false}));
  // A held next-line key steps on each repetition.
  reader.OnGlobalKey(KeyAction::kNextLine, true);
  reader.OnGlobalKey(KeyAction::kNextLine, true);
  EXPECT_EQ(Position(), "3");
}

// ---- find ----

struct FindStep {
  std::string query;
  FindDirection direction;
  FindOutcome::Kind kind;
  bool wrapped;
  std::string position;  // after the step
};

class ReaderFindTest : public ReadingTest {
 protected:
  void SetUp() override {
    ReadingTest::SetUp();
    // A paragraph of three lines, the second one with two matches.
    store.SetLines({{"Chapter one", true}, {"the cat sat", false}, {"cat and cat", false},
                    {"end of it", true}, {"last cat", true}});
    reader.Text4_Change("1");
  }
  void Run(const std::vector<FindStep>& steps) {
    for (const FindStep& s : steps) {
      const FindOutcome got = reader.Find(FindQuery{s.query}, s.direction);
      EXPECT_EQ(got.kind, s.kind) << s.query;
      EXPECT_EQ(got.wrapped, s.wrapped) << s.query << " to " << s.position;
      EXPECT_EQ(Position(), s.position) << s.query;
      if (got.kind == FindOutcome::Kind::kFound) {
        EXPECT_EQ(got.line, std::stoi(s.position));
        EXPECT_EQ(Title(editor), std::string(
                                     [&] {
                                       char b[255];
                                       int n = store.GetLine(got.line - 1, b, 255);
                                       std::string l(b, static_cast<std::size_t>(n));
                                       return l.substr(0, l.find("\r\n"));
                                     }()))
            << "the display step ran";
      }
    }
  }
  static constexpr auto F = FindDirection::kForward;
  static constexpr auto B = FindDirection::kBackward;
  static constexpr auto kFound = FindOutcome::Kind::kFound;
};

TEST_F(ReaderFindTest, StepsThroughMatchesAndGoesRoundTheEnd) {
  Run({{"cat", F, kFound, false, "2"},
       {"cat", F, kFound, false, "3"},
       {"cat", F, kFound, false, "3"},  // the second match on the same line
       {"cat", F, kFound, false, "5"},  // on the last line
       {"cat", F, kFound, true, "2"},   // round the end
       {"cat", B, kFound, true, "5"},   // back round the start
       {"cat", B, kFound, false, "3"},
       {"cat", B, kFound, false, "3"},
       {"cat", B, kFound, false, "2"}});
}

TEST_F(ReaderFindTest, SearchStartsAtTheLineShown) {
  reader.Text4_Change("4");
  Run({{"end", F, kFound, false, "4"}, {"Chapter", B, kFound, false, "1"}});
}

TEST_F(ReaderFindTest, MatchSpanningAWrapIsOnTheLineItBeginsOn) {
  Run({{"satcat", F, kFound, false, "2"}});
}

TEST_F(ReaderFindTest, NoMatchAndAnEmptyQueryLeaveThePositionAlone) {
  reader.Text4_Change("3");
  const int writes = Writes();
  EXPECT_EQ(reader.Find(FindQuery{"dog"}, F).kind, FindOutcome::Kind::kNotFound);
  EXPECT_EQ(reader.Find(FindQuery{""}, F).kind, FindOutcome::Kind::kEmptyQuery);
  EXPECT_EQ(Position(), "3");
  EXPECT_EQ(Writes(), writes);
  store.navigable = false;
  EXPECT_EQ(reader.Find(FindQuery{"cat"}, F).kind, FindOutcome::Kind::kUnavailable);
}

// ---- line width ----

class LineWidthTest : public ReadingTest {
 protected:
  void SetUp() override {
    ReadingTest::SetUp();
    // One paragraph of 26 letters and a short one.
    store.SetLines({{"abcdefghijklmnopqrstuvwxyz", true}, {"tail", true}});
    ASSERT_TRUE(store.SetWrapColumns(10));  // abcdefghij klmnopqrst uvwxyz tail
    reader.Text4_Change("2");
    ASSERT_EQ(Title(editor), "klmnopqrst");
  }
};

TEST_F(LineWidthTest, ThePositionKeepsItsCharacterBothWays) {
  // Narrower: "k" is inside "ijkl", the third line of abcd efgh ijkl ...
  ASSERT_TRUE(reader.SetLineWidth(4));
  EXPECT_EQ(Position(), "3");
  EXPECT_EQ(Title(editor), "ijkl");
  EXPECT_EQ(reader.state().main_caption, "3/8");
  // Back again: the line "k" began, not the one holding "i" (which began
  // the narrow line), so going to and fro does not creep back.
  ASSERT_TRUE(reader.SetLineWidth(10));
  EXPECT_EQ(Position(), "2");
  EXPECT_EQ(Title(editor), "klmnopqrst");
  // Back on that line after a step away, it is still "k" that is kept.
  reader.Text4_Change("3");  // uvwxyz
  reader.Text4_Change("2");
  ASSERT_TRUE(reader.SetLineWidth(4));
  EXPECT_EQ(Position(), "3");
  // On another line, that line's first character is.
  reader.Text4_Change("2");  // "efgh"
  ASSERT_TRUE(reader.SetLineWidth(10));
  EXPECT_EQ(Position(), "1");
  EXPECT_EQ(Title(editor), "abcdefghij");
  // Wider: the same line number, new contents, and the step ran.
  ASSERT_TRUE(reader.SetLineWidth(20));
  EXPECT_EQ(Position(), "1");
  EXPECT_EQ(Title(editor), "abcdefghijklmnopqrst");
  reader.Text4_Change("3");  // "tail"
  ASSERT_TRUE(reader.SetLineWidth(5));
  EXPECT_EQ(Position(), "7");
  EXPECT_EQ(Title(editor), "tail");
}

TEST_F(LineWidthTest, APositionOutsideTheTextStaysAsTyped) {
  reader.Text4_Change("abc");
  ASSERT_TRUE(reader.SetLineWidth(4));
  EXPECT_EQ(Position(), "abc");
  EXPECT_EQ(reader.state().main_caption, "abc/8");
}

TEST_F(LineWidthTest, AStoreThatCannotKeepsEverything) {
  store.wrap_fails = true;
  const int writes = Writes();
  EXPECT_FALSE(reader.SetLineWidth(4));
  EXPECT_EQ(Position(), "2");
  EXPECT_EQ(Writes(), writes);
}

// ---- the command line's line, and resume ----

TEST_F(ReadingTest, OpenFileAtALineKeepsItWithinTheText) {
  EXPECT_TRUE(reader.OpenFile("/t/novel.txt", 3).ok());
  EXPECT_EQ(Position(), "3");
  EXPECT_EQ(Title(editor), "three");
  EXPECT_TRUE(reader.OpenFile("/t/novel.txt", 99).ok());
  EXPECT_EQ(Position(), "4");
  EXPECT_TRUE(reader.OpenFile("/t/novel.txt", std::nullopt).ok());
  EXPECT_EQ(Position(), "1");
}

class ResumeTest : public ReadingTest {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("resume_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    ReadingTest::SetUp();
    reader.SetReadingObserver(&resume);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A real file (its identity is read from disk) whose lines the fake holds.
  std::string Book(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    std::vector<FakeLine> lines;
    for (int i = 1; i <= 6; ++i) lines.push_back({content + " " + std::to_string(i), true});
    store.files[path] = lines;
    return path;
  }
  std::filesystem::path dir_;
  ProgressBook book;
  Resume resume{book};
};

TEST_F(ResumeTest, OffRemembersNothingAndStartsAtTheTop) {
  const std::string a = Book("a.txt", "alpha");
  reader.Text3_OLEDragDrop({a});
  reader.Text4_Change("4");
  EXPECT_TRUE(book.entries().empty());
  reader.Text3_OLEDragDrop({a});
  EXPECT_EQ(Position(), "1");
}

TEST_F(ResumeTest, OnAFileReadBeforeOpensWhereItWasLeft) {
  resume.SetEnabled(true);
  int changes = 0;
  resume.SetChangeHandler([&] { ++changes; });
  const std::string a = Book("a.txt", "alpha"), b = Book("b.txt", "beta");
  reader.Text3_OLEDragDrop({a});
  reader.Text4_Change("4");
  reader.Text3_OLEDragDrop({b});
  reader.Text4_Change("2");
  EXPECT_GT(changes, 0);
  const int before = changes;
  reader.kakikomi();  // shown again where it was: nothing new to keep
  EXPECT_EQ(changes, before);

  auto shown_first = [&] {
    return std::count_if(wm.log.begin(), wm.log.end(),
                         [](const std::string& e) { return e.find("alpha 1") != std::string::npos; });
  };
  const auto first_lines = shown_first();
  reader.Text3_OLEDragDrop({a});
  EXPECT_EQ(Position(), "4");
  EXPECT_EQ(Title(editor), "alpha 4");
  EXPECT_EQ(shown_first(), first_lines);  // straight there: line 1 never shown
  ASSERT_NE(book.Latest(), nullptr);
  EXPECT_EQ(book.Latest()->file.path, a);
  reader.Text3_OLEDragDrop({b});
  EXPECT_EQ(Position(), "2");
  // The command line's line wins.
  reader.OpenFile(a, 6);
  EXPECT_EQ(Position(), "6");
}

TEST_F(ResumeTest, AMovedOrRenamedFileIsKnownByItsSizeAndFirstBlock) {
  resume.SetEnabled(true);
  const std::string a = Book("a.txt", "alpha");
  reader.Text3_OLEDragDrop({a});
  reader.Text4_Change("5");
  const std::string moved = (dir_ / "renamed.txt").string();
  std::filesystem::rename(a, moved);
  store.files[moved] = store.files[a];
  reader.Text3_OLEDragDrop({moved});
  EXPECT_EQ(Position(), "5");
  EXPECT_EQ(book.entries().size(), 1u);  // the entry moved with it
  EXPECT_EQ(book.entries().front().file.path, moved);
  // Another file of the same size but other bytes is another book.
  const std::string other = Book("other.txt", "omega");
  reader.Text3_OLEDragDrop({other});
  EXPECT_EQ(Position(), "1");
}

TEST_F(ResumeTest, ThePlaceIsTheCharacterSoAnotherWidthStillFindsIt) {
  resume.SetEnabled(true);
  const std::string a = Book("a.txt", "alpha");
  reader.Text3_OLEDragDrop({a});
  reader.Text4_Change("3");  // begins at byte 2 * 9 = 18
  ASSERT_EQ(book.Latest()->offset, 18u);
  // The same file next time, broken at 4 columns: "alpha 1\r\n" becomes
  // "alph", "a 1", so what began line 3 is on line 5.
  store.files[a] = {{"alph", false}, {"a 1", true}, {"alph", false}, {"a 2", true},
                    {"alph", false}, {"a 3", true}};
  reader.Text3_OLEDragDrop({a});
  EXPECT_EQ(Position(), "5");
}

TEST(ProgressBookTest, KeepsTheMostRecentWithinItsBound) {
  ProgressBook book;
  for (std::size_t i = 0; i < ProgressBook::kMaxEntries + 5; ++i) {
    book.Record({"/f" + std::to_string(i), i, i}, i, static_cast<int>(i) + 1);
  }
  EXPECT_EQ(book.entries().size(), ProgressBook::kMaxEntries);
  EXPECT_EQ(book.Find({"/f0", 0, 0}), nullptr);
  ASSERT_NE(book.Find({"/f204", 0, 0}), nullptr);
  EXPECT_EQ(book.Latest()->file.path, "/f204");
  // Read from storage in any order, it goes on counting after the newest.
  auto entry = [](FileIdentity file, std::uint64_t order) {
    ProgressEntry e;
    e.file = std::move(file);
    e.order = order;
    return e;
  };
  std::vector<ProgressEntry> stored = {entry({"/x", 1, 1}, 7), entry({"/y", 2, 2}, 3)};
  book.Assign(stored);
  book.Record({"/y", 2, 2}, 5, 2);
  EXPECT_EQ(book.Latest()->file.path, "/y");
}

TEST(FileIdentityTest, SizeAndFirstBlock) {
  const auto dir = std::filesystem::temp_directory_path() / ("identity_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream((dir / name).string(), std::ios::binary) << bytes;
    return *IdentifyFile((dir / name).string());
  };
  const std::string big(kHeadBytes, 'a');
  const auto a = write("a", big + "tail one");
  const auto b = write("b", big + "tail two");  // same size, same first block
  const auto c = write("c", big + "tail three");
  EXPECT_EQ(a.size, big.size() + 8);
  EXPECT_EQ(a.head_hash, b.head_hash);
  EXPECT_NE(a.head_hash, c.head_hash);  // the size is part of it
  EXPECT_NE(write("d", "x").head_hash, write("e", "y").head_hash);
  EXPECT_FALSE(IdentifyFile((dir / "missing").string()));
  std::filesystem::remove_all(dir);
}

// ---- key chords ----

struct ChordCase {
  const char* text;
  std::optional<KeyChord> want;
  const char* written;  // ToText of the parse; nullptr: the same text
};

void PrintTo(const ChordCase& c, std::ostream* os) { PrintText(c.text, os); }

class ChordTextTest : public testing::TestWithParam<ChordCase> {};

TEST_P(ChordTextTest, ReadsAndWritesQtsPortableText) {
  const ChordCase& c = GetParam();
  const auto got = ChordFromText(c.text);
  EXPECT_EQ(got, c.want);
  if (got) {
    EXPECT_EQ(ToText(*got), c.written ? c.written : c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChordTextTest,
    testing::Values(ChordCase{"Ctrl+Alt+PgDown", KeyChord{kModControl | kModAlt, "PgDown"}, nullptr},
                    ChordCase{"Ctrl+Alt+Shift+H", KeyChord{kModControl | kModAlt | kModShift, "H"}, nullptr},
                    ChordCase{"Meta+F12", KeyChord{kModSuper, "F12"}, nullptr},
                    ChordCase{"Ctrl+Meta+Alt+Shift+X", KeyChord{kModSuper | kModControl | kModAlt | kModShift, "X"},
                              "Meta+Ctrl+Alt+Shift+X"},
                    ChordCase{"shift+ctrl+a", KeyChord{kModControl | kModShift, "A"}, "Ctrl+Shift+A"},
                    ChordCase{"Alt+7", KeyChord{kModAlt, "7"}, nullptr},
                    ChordCase{"Ctrl+Space", KeyChord{kModControl, "Space"}, nullptr},
                    ChordCase{"", KeyChord{}, nullptr},
                    ChordCase{"Ctrl+F25", std::nullopt, nullptr},
                    ChordCase{"Ctrl+F0", std::nullopt, nullptr},
                    ChordCase{"Ctrl+", std::nullopt, nullptr},
                    ChordCase{"Hyper+A", std::nullopt, nullptr},
                    ChordCase{"Ctrl+Alt+Ö", std::nullopt, nullptr},
                    ChordCase{"Ctrl+Alt+PgDown, Ctrl+X", std::nullopt, nullptr}),
    [](const testing::TestParamInfo<ChordCase>& i) { return TextParamName(i.param.text, i.index); });

TEST(UniqueBindingsTest, TheFirstKeepsAKeyAskedForTwice) {
  const KeyChord k{kModControl, "K"};
  std::vector<KeyOutcome> clashes;
  const auto unique = UniqueBindings({{KeyAction::kNextLine, k},
                                      {KeyAction::kPreviousLine, {}},
                                      {KeyAction::kHideShow, k},
                                      {KeyAction::kPauseResume, DefaultChord(KeyAction::kPauseResume)}},
                                     &clashes);
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique[0].action, KeyAction::kNextLine);
  EXPECT_EQ(unique[1].action, KeyAction::kPauseResume);
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0].action, KeyAction::kHideShow);
  EXPECT_EQ(clashes[0].status, KeyStatus::kSameAsAnother);
}

TEST(UsableAsGlobalTest, KeysPeopleTypeNeedAModifierThatTypesNothing) {
  EXPECT_FALSE(UsableAsGlobal({0, "A"}));
  EXPECT_FALSE(UsableAsGlobal({kModShift, "A"}));
  EXPECT_FALSE(UsableAsGlobal({kModShift, "PgDown"}));
  EXPECT_FALSE(UsableAsGlobal({0, "Space"}));
  EXPECT_FALSE(UsableAsGlobal({}));
  EXPECT_TRUE(UsableAsGlobal({kModControl, "A"}));
  EXPECT_TRUE(UsableAsGlobal({kModSuper, "Down"}));
  EXPECT_TRUE(UsableAsGlobal({0, "F9"}));
  EXPECT_TRUE(UsableAsGlobal({kModShift, "Pause"}));
  for (KeyAction a : kKeyActions) {
    if (!DefaultChord(a).empty()) {
      EXPECT_TRUE(UsableAsGlobal(DefaultChord(a))) << ActionName(a);
    }
  }
}

TEST(DefaultChordsTest, AreDistinctAndReadBack) {
  for (KeyAction a : kKeyActions) {
    EXPECT_EQ(ChordFromText(ToText(DefaultChord(a))), DefaultChord(a));
    for (KeyAction b : kKeyActions) {
      if (a != b && !DefaultChord(a).empty()) {
        EXPECT_NE(DefaultChord(a), DefaultChord(b));
      }
    }
  }
  EXPECT_EQ(ToText(DefaultChord(KeyAction::kNextLine)), "Ctrl+Alt+PgDown");
  // The chapters' keys came later: nothing is taken for them unless bound.
  EXPECT_TRUE(DefaultChord(KeyAction::kNextChapter).empty());
  EXPECT_TRUE(DefaultChord(KeyAction::kPreviousChapter).empty());
}

}  // namespace
}  // namespace towari
