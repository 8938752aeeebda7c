// sysinfo_test.cpp: the registry reads and the tool the About box starts.
#include "towari/sysinfo.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>

namespace towari {
namespace {

// Exercises GetKeyValue and StartSysInfo without touching a real registry or starting a process.
// MapRegistry answers from a map the test fills, and RecordingHost answers from sets of files and
// programs and logs each start. StartSysInfo is checked on two things: what it returns and which
// paths reached the log, since a tool named by the registry must rule out the programs found on
// the path. These two keys are the places where the tests put that name, the first holding a full
// path and the second a folder.
const std::string kMsinfo = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
const std::string kLocation = "SOFTWARE\\Microsoft\\Shared Tools Location";

// Values are held under {key path, value name}. The root handle is ignored, so a test cannot tell
// one root from another, and names are matched exactly, case included.
struct MapRegistry : Registry {
  std::map<std::pair<std::string, std::string>, RegistryValue> values;
  // A key exists here only through its values, so one without values cannot be set up.
  bool KeyExists(std::uintptr_t, std::string_view key) override {
    for (auto& [k, v] : values)
      if (k.first == key) return true;
    return false;
  }
  std::optional<RegistryValue> Query(std::uintptr_t, std::string_view key,
                                     std::string_view name) override {
    // The map compares pairs of std::string, so both views are copied to build the lookup key.
    auto it = values.find({std::string(key), std::string(name)});
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

struct RecordingHost : SysInfoHost {
  std::set<std::string> files, programs;
  std::set<std::string> broken;  // programs whose start fails
  std::vector<std::string> started;
  bool FileExists(const std::string& p) override { return files.count(p) > 0; }
  std::string FindProgram(const std::string& n) override {
    // An empty string means that the program was not found.
    return programs.count(n) ? "/usr/bin/" + n : "";
  }
  bool Start(const std::string& p) override {
    // Logged before the outcome is known, so a start that fails still shows in the log.
    started.push_back(p);
    return broken.count(p) == 0;
  }
};

// String values: the text ends before the stored terminating NULs, however
// many there are; an expandable string is text too (the platform's registry
// has expanded it).
struct StringCase {
  const char* name;
  std::uint32_t type;
  // The raw bytes, with any terminating NULs counted in the length.
  std::string stored;
  std::string text;
  // Prints the name alone, as the stored bytes may hold NULs.
  friend void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }
};

class GetKeyValueString : public testing::TestWithParam<StringCase> {};

TEST_P(GetKeyValueString, GivesTheText) {
  MapRegistry reg;
  reg.values[{"K", "v"}] = {GetParam().type, GetParam().stored};
  // Not empty at the start, so that the OnlyNuls row proves the old text was replaced by "".
  std::string v = "before";
  EXPECT_TRUE(GetKeyValue(reg, kHkeyLocalMachine, "K", "v", v));
  EXPECT_EQ(v, GetParam().text);
}

using namespace std::string_literals;
// The s suffix keeps the NULs written in a literal; without it the string would end at the first
// one and the rows would all store the same bytes as NoNul.
INSTANTIATE_TEST_SUITE_P(
    Values, GetKeyValueString,
    testing::Values(StringCase{"OneNul", kRegSz, "C:\\tools\0"s, "C:\\tools"},
                    StringCase{"NoNul", kRegSz, "C:\\tools", "C:\\tools"},
                    StringCase{"TwoNuls", kRegSz, "C:\\tools\0\0"s, "C:\\tools"},
                    StringCase{"ManyNuls", kRegSz, "C:\\tools"s + std::string(40, '\0'),
                               "C:\\tools"},
                    StringCase{"OnlyNuls", kRegSz, "\0\0\0"s, ""},
                    StringCase{"Expandable", kRegExpandSz, "C:\\Windows\\msinfo32.exe\0"s,
                               "C:\\Windows\\msinfo32.exe"},
                    StringCase{"ExpandableTwoNuls", kRegExpandSz, "C:\\Windows\0\0"s,
                               "C:\\Windows"}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the registry names the tool, that tool is the answer: when it cannot
// be started the user is told so, and nothing else is started instead.
struct NamedToolCase {
  const char* name;
  std::map<std::pair<std::string, std::string>, RegistryValue> values;
  // A path may be in both: the file is there, yet starting it fails.
  std::set<std::string> files, broken;
  // Every attempt expected, in order, failed ones included.
  std::vector<std::string> started;
  friend void PrintTo(const NamedToolCase& c, std::ostream* os) { *os << c.name; }
};

class NamedToolFails : public testing::TestWithParam<NamedToolCase> {};

TEST_P(NamedToolFails, GivesTheMessage) {
  const NamedToolCase& c = GetParam();
  MapRegistry reg;
  reg.values = c.values;
  RecordingHost host;
  host.files = c.files;
  host.broken = c.broken;
  // Both are installed in every row, so a wrong fallback to them would show up in the log.
  host.programs = {"hardinfo", "kinfocenter"};
  EXPECT_FALSE(StartSysInfo(reg, host));
  EXPECT_EQ(host.started, c.started);
}

// In the first row the folder's tool exists and would start, yet only the failing PATH is tried.
// An empty PATH still counts as naming the tool: the call fails and nothing is started. A folder
// is different in that its file is looked for first, so FolderWithoutTheTool logs no attempt at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamedToolFails,
    testing::Values(
        NamedToolCase{"PathThatWillNotStart",
                      {{{kMsinfo, "PATH"}, {kRegSz, "C:\\gone\\msinfo32.exe"}},
                       {{kLocation, "MSINFO"}, {kRegSz, "C:\\Tools"}}},
                      {"C:\\Tools\\MSINFO32.EXE"},
                      {"C:\\gone\\msinfo32.exe"},
                      {"C:\\gone\\msinfo32.exe"}},
        NamedToolCase{"EmptyPath", {{{kMsinfo, "PATH"}, {kRegSz, ""}}}, {}, {}, {}},
        NamedToolCase{"FolderToolThatWillNotStart",
                      {{{kLocation, "MSINFO"}, {kRegSz, "C:\\Tools"}}},
                      {"C:\\Tools\\MSINFO32.EXE"},
                      {"C:\\Tools\\MSINFO32.EXE"},
                      {"C:\\Tools\\MSINFO32.EXE"}},
        NamedToolCase{"FolderWithoutTheTool",
                      {{{kLocation, "MSINFO"}, {kRegSz, "C:\\Tools"}}},
                      {},
                      {},
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One variable is carried through all the calls, so their order matters: the check after "bin"
// relies on the text left by "big".
TEST(GetKeyValue, ReadsStringsAndDwordsAndMisses) {
  MapRegistry reg;
  // Eight characters and the NUL make 9; the length is given because the constructor would
  // otherwise stop at the NUL.
  reg.values[{"K", "s"}] = {kRegSz, std::string("C:\\tools\0", 9)};
  reg.values[{"K", "d"}] = {kRegDword, std::string("\x2a\0\0\0", 4)};
  // Low byte first, this is 0xDEADBEEF, or 3735928559. Read as signed it would come out negative.
  reg.values[{"K", "big"}] = {kRegDword, std::string("\xef\xbe\xad\xde", 4)};
  reg.values[{"K", "bin"}] = {3, "xx"};
  std::string v = "old";
  EXPECT_TRUE(GetKeyValue(reg, kHkeyLocalMachine, "K", "s", v));
  EXPECT_EQ(v, "C:\\tools");
  EXPECT_TRUE(GetKeyValue(reg, kHkeyLocalMachine, "K", "d", v));
  EXPECT_EQ(v, "42");
  EXPECT_TRUE(GetKeyValue(reg, kHkeyLocalMachine, "K", "big", v));
  EXPECT_EQ(v, "3735928559");
  EXPECT_TRUE(GetKeyValue(reg, kHkeyLocalMachine, "K", "bin", v));
  EXPECT_EQ(v, "3735928559");  // other types leave the value alone
  EXPECT_FALSE(GetKeyValue(reg, kHkeyLocalMachine, "K", "none", v));
  EXPECT_EQ(v, "");
  // The miss above emptied it, so it is filled again to show that a missing key clears it too.
  v = "x";
  EXPECT_FALSE(GetKeyValue(reg, kHkeyLocalMachine, "Nokey", "s", v));
  EXPECT_EQ(v, "");
}

// The host's file set is empty, so a PATH value is started without asking whether the file exists.
TEST(StartSysInfo, RegistryPathComesFirst) {
  MapRegistry reg;
  RecordingHost host;
  reg.values[{kMsinfo, "PATH"}] = {kRegSz, "C:\\msinfo32.exe"};
  host.programs = {"hardinfo"};
  EXPECT_TRUE(StartSysInfo(reg, host));
  EXPECT_EQ(host.started, std::vector<std::string>{"C:\\msinfo32.exe"});
}

// Both calls share one log, so the single entry at the end also shows that the first call started
// nothing.
TEST(StartSysInfo, SecondKeyNeedsTheFileInItsFolder) {
  MapRegistry reg;
  RecordingHost host;
  reg.values[{kLocation, "MSINFO"}] = {kRegSz, "C:\\Tools"};
  EXPECT_FALSE(StartSysInfo(reg, host));  // folder lacks the tool: the message
  host.files = {"C:\\Tools\\MSINFO32.EXE"};
  EXPECT_TRUE(StartSysInfo(reg, host));
  EXPECT_EQ(host.started, std::vector<std::string>{"C:\\Tools\\MSINFO32.EXE"});
}

// The set sorts gnome-system-monitor first, yet kinfocenter is started: the preference is
// StartSysInfo's own and not the order in which the host holds its programs.
TEST(StartSysInfo, WithoutRegistryTheFirstToolOnPathIsStarted) {
  EmptyRegistry reg;
  RecordingHost host;
  EXPECT_FALSE(StartSysInfo(reg, host));
  EXPECT_TRUE(host.started.empty());
  host.programs = {"gnome-system-monitor", "kinfocenter"};
  EXPECT_TRUE(StartSysInfo(reg, host));
  EXPECT_EQ(host.started, std::vector<std::string>{"/usr/bin/kinfocenter"});
}

}  // namespace
}  // namespace towari
