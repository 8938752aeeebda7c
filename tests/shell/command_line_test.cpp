// command_line_test.cpp: what the program makes of its command line, before any window exists.
#include <gtest/gtest.h>

#include <optional>
#include <vector>
#include <ostream>

#include "command_line.h"

namespace towari::shell {
namespace {

using Action = CommandLine::Action;

// One command line and what must come of it. A row that leaves out line expects none to be set,
// and rows for Help and Error expect empty files even where the arguments name one, as in "-h
// a.txt".
struct CommandLineCase {
  const char* name;
  QStringList arguments;  // after the program's name
  Action action;
  QStringList files;
  QString display;
  QString platform;
  std::optional<int> line = std::nullopt;
};

// gtest finds this overload by argument lookup and prints a failing case as the command a user
// would type, in place of raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.name << ": towari " << c.arguments.join(' ').toStdString();
}

class ParseCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

// The fields are checked for every action, then the text by the expected action: empty for Run,
// several things to find for Help, one line for Version and Error.
TEST_P(ParseCommandLineTest, ReadsWhatItIsTold) {
  const CommandLineCase& c = GetParam();
  // The parser takes the first entry for the program's name, as in argv, so it is put in front
  // here and the table leaves it out.
  const CommandLine got = ParseCommandLine(QStringList{"towari"} + c.arguments);
  EXPECT_EQ(got.action, c.action) << got.text.toStdString();
  EXPECT_EQ(got.files, c.files);
  EXPECT_EQ(got.display, c.display);
  EXPECT_EQ(got.platform, c.platform);
  EXPECT_EQ(got.line, c.line);
  switch (c.action) {
    case Action::Run:
      EXPECT_TRUE(got.text.isEmpty());
      break;
    case Action::Help:
      EXPECT_TRUE(got.text.contains("[FILE]")) << got.text.toStdString();
      EXPECT_TRUE(got.text.contains("--display <name>")) << got.text.toStdString();
      EXPECT_TRUE(got.text.contains("--line <N>")) << got.text.toStdString();
      EXPECT_FALSE(got.text.contains("platform")) << got.text.toStdString();  // Qt's stay hidden
      break;
    case Action::Version:
      // The version text ends its single line with a newline, unlike the error text, which must
      // hold none.
      EXPECT_TRUE(got.text.startsWith("towari 1.")) << got.text.toStdString();
      EXPECT_EQ(got.text.count('\n'), 1);
      break;
    case Action::Error:
      EXPECT_TRUE(got.text.contains("--help")) << got.text.toStdString();
      EXPECT_FALSE(got.text.contains('\n'));  // one line
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseCommandLineTest,
    testing::Values(
        CommandLineCase{"Nothing", {}, Action::Run, {}, {}, {}},
        CommandLineCase{"AFile", {"novel.txt"}, Action::Run, {"novel.txt"}, {}, {}},
        CommandLineCase{"TwoFiles", {"a.txt", "b.txt"}, Action::Run, {"a.txt", "b.txt"}, {}, {}},
        CommandLineCase{"JapaneseName", {"吾輩は猫である.txt"}, Action::Run,
                        {"吾輩は猫である.txt"}, {}, {}},
        CommandLineCase{"DashedFileAfterDoubleDash", {"--", "-x.txt"}, Action::Run, {"-x.txt"},
                        {}, {}},
        CommandLineCase{"Display", {"--display", ":3", "a.txt"}, Action::Run, {"a.txt"}, ":3", {}},
        CommandLineCase{"DisplayWithEquals", {"--display=:3"}, Action::Run, {}, ":3", {}},
        CommandLineCase{"QtsSingleDashDisplay", {"-display", "host:1.0"}, Action::Run, {},
                        "host:1.0", {}},
        CommandLineCase{"QtsPlatformIsNoFile", {"-platform", "offscreen", "a.txt"}, Action::Run,
                        {"a.txt"}, {}, "offscreen"},
        CommandLineCase{"QtsStyleIsNoFile", {"-style", "fusion", "a.txt"}, Action::Run,
                        {"a.txt"}, {}, {}},
        CommandLineCase{"QtsFlag", {"-reverse", "a.txt"}, Action::Run, {"a.txt"}, {}, {}},
        CommandLineCase{"Help", {"--help"}, Action::Help, {}, {}, {}},
        CommandLineCase{"ShortHelp", {"-h", "a.txt"}, Action::Help, {}, {}, {}},
        CommandLineCase{"Version", {"--version"}, Action::Version, {}, {}, {}},
        CommandLineCase{"ShortVersion", {"-v"}, Action::Version, {}, {}, {}},
        CommandLineCase{"UnknownOption", {"--bogus"}, Action::Error, {}, {}, {}},
        CommandLineCase{"DisplayWithoutName", {"--display"}, Action::Error, {}, {}, {}},
        CommandLineCase{"Line", {"--line", "120", "a.txt"}, Action::Run, {"a.txt"}, {}, {}, 120},
        CommandLineCase{"LineWithEquals", {"a.txt", "--line=7"}, Action::Run, {"a.txt"}, {}, {}, 7},
        CommandLineCase{"ShortLine", {"-l", "3", "a.txt"}, Action::Run, {"a.txt"}, {}, {}, 3},
        CommandLineCase{"LineWithoutAFile", {"--line", "3"}, Action::Run, {}, {}, {}, 3},
        CommandLineCase{"LineZero", {"--line", "0", "a.txt"}, Action::Error, {}, {}, {}},
        CommandLineCase{"LineNotANumber", {"--line", "ten", "a.txt"}, Action::Error, {}, {}, {}},
        CommandLineCase{"LineWithoutNumber", {"a.txt", "--line"}, Action::Error, {}, {}, {}}),
    [](const testing::TestParamInfo<CommandLineCase>& i) { return std::string(i.param.name); });

// What goes to stderr is ours, in Japanese and English, one line each; Qt's
// own English sentences do not show through.
struct MessageCase {
  // The name also becomes the test's name, so it must be unique in the suite and hold just
  // letters, digits and underscores.
  const char* name;
  // Made while the table of cases is built, so the parser and the message functions have already
  // run when the test body starts.
  QString text;
  // never_says guards against the wrong variant as well as Qt's wording: a message for a named
  // display must not suggest DISPLAY=:0.
  std::vector<const char*> says, never_says;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class CommandLineMessageTest : public testing::TestWithParam<MessageCase> {};

// Looks for fragments, not whole sentences, so the wording around them may change. The "towari: "
// prefix and the single line hold for each message.
TEST_P(CommandLineMessageTest, SaysItPlainlyInOneLine) {
  const MessageCase& c = GetParam();
  EXPECT_FALSE(c.text.contains('\n')) << c.text.toStdString();
  EXPECT_TRUE(c.text.startsWith("towari: ")) << c.text.toStdString();
  for (const char* s : c.says) EXPECT_TRUE(c.text.contains(QString::fromUtf8(s))) << s << " in " << c.text.toStdString();
  for (const char* s : c.never_says) EXPECT_FALSE(c.text.contains(QString::fromUtf8(s))) << s << " in " << c.text.toStdString();
}

// Gives the text without looking at the action. Arguments that parse well would give an empty
// text, which then fails the prefix check.
QString ErrorOf(const QStringList& arguments) { return ParseCommandLine(QStringList{"towari"} + arguments).text; }

// The search is case-sensitive: "unknown option --bogus" is wanted while "Unknown option" is
// forbidden. The short forms must be named as typed, "-x" and "-l". For SecondFile, value(0) gives
// an empty string when there is no note, so the case fails on its text instead of reading past the
// list. That note names b.txt, the file left out, and must not mention a.txt.
INSTANTIATE_TEST_SUITE_P(
    Messages, CommandLineMessageTest,
    testing::Values(
        MessageCase{"UnknownOption", ErrorOf({"--bogus"}), {"--bogus というオプション", "unknown option --bogus"}, {"Unknown option"}},
        MessageCase{"UnknownShortOption", ErrorOf({"-x"}), {"-x というオプション"}, {"Unknown option"}},
        MessageCase{"MissingValue", ErrorOf({"--display"}), {"--display には値を", "needs a value"}, {"Missing value"}},
        MessageCase{"MissingShortValue", ErrorOf({"a.txt", "-l"}), {"-l には値を"}, {"Missing value"}},
        MessageCase{"NoDisplay", NoDisplayMessage({}), {"DISPLAY=:0", "--display :0"}, {"Xwayland"}},
        MessageCase{"NamedDisplayNotThere", NoDisplayMessage(":399"), {":399", "DISPLAY か --display の名前を確かめて"}, {"DISPLAY=:0"}},
        MessageCase{"WaylandWithoutXwayland", NoDisplayMessage({}, true), {"Xwayland", "Wayland"}, {"DISPLAY=:0"}},
        MessageCase{"MissingFile", LoadFailureMessage("/t/a.txt", LoadError::NotFound),
                    {"「/t/a.txt」を読み込めませんでした", "no such file"}, {}},
        MessageCase{"BinaryStandardInput", LoadFailureMessage("-", LoadError::NotText),
                    {"標準入力", "standard input: not a text file"}, {}},
        MessageCase{"LineWithNoFile", LineUnusedMessage(5), {"--line 5", "no FILE"}, {}},
        MessageCase{"SecondFile", ParseCommandLine({"towari", "a.txt", "b.txt"}).notes.value(0),
                    {"「b.txt」は読み込みません", "b.txt is left out"}, {"a.txt"}}),
    [](const testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

// A lone "-" starts like an option but must pass through as a file name. With just one file there
// is nothing to leave out, hence no notes.
TEST(CommandLineTest, ADashIsStandardInputNotAnOption) {
  const CommandLine got = ParseCommandLine({"towari", "-"});
  EXPECT_EQ(got.action, CommandLine::Action::Run) << got.text.toStdString();
  EXPECT_EQ(got.files, QStringList{"-"});
  EXPECT_TRUE(got.notes.isEmpty());
}

}  // namespace
}  // namespace towari::shell
