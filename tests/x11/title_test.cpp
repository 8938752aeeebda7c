// title_test.cpp: reading, writing and giving back other processes' titles.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace towari {
namespace {

using testdesk::StringProperty;
using testdesk::Utf8Property;

// WM_NAME as xterm 379 wrote it for these titles (read with xprop).
constexpr char kXtermJapanese[] = "1b242842467c4b5c386c253f25242548256b";  // 日本語タイトル
constexpr char kXtermMixed[] =                                             // Café 日本 € x
    "436166e9201b242842467c4b5c1b284220"
    "1b2d62a42078";
// The GR designation some other programs write: 日本語.
constexpr char kGrJapanese[] = "1b242942c6fccbdcb8ec";

// Holds both name properties as raw values, so comparing two of these also checks how a name is
// stored, not just the text it decodes to.
struct Title {
  RawProperty net_wm_name, wm_name;
  friend bool operator==(const Title&, const Title&) = default;
};

// The args are options that build the client's window, and expected is the UTF-8 text our reader
// must return for it.
struct ReadCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TitleTest : public DesktopFixture {
 protected:
  // Reads through the test desktop and not through x_, so what x_ wrote is checked apart from its
  // own decoding. The two properties are read one after the other, so a pair taken during a change
  // can mix old and new; wait with WaitForTitle after a write.
  Title Outside(Window w) {
    return {desk_->ReadProperty(w, "_NET_WM_NAME"), desk_->ReadProperty(w, "WM_NAME")};
  }
  bool WaitForTitle(Window w, const Title& t) {
    return desk_->WaitUntil([&] { return Outside(w) == t; });
  }
  // GetWindowTextA while the enumeration visits the window.
  std::optional<std::string> TextWhileVisiting(Window target) {
    // Stays empty if the walk never meets the target. That keeps a window that was not visited
    // apart from one whose title is "", which the NoTitle case expects.
    std::optional<std::string> text;
    x_->EnumWindows([&](WindowHandle w) {
      if (w == target) text = Text(w);
      // Ends the walk once the target has been read, even if its title was empty, since the
      // optional then holds a value.
      return !text;
    });
    return text;
  }
};

class ReadTitleTest : public TitleTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTitleTest, DecodesTheTitleAsItsOwnerWroteIt) {
  TitleClient client = Client(GetParam().args);
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  EXPECT_EQ(Text(w), GetParam().expected) << "read directly";
  EXPECT_EQ(TextWhileVisiting(w), GetParam().expected) << "read while enumerating";
}

// Where a usable _NET_WM_NAME and a WM_NAME are both set, the first wins, so NetWmNameJapanese
// never yields "other". The remaining cases reach WM_NAME by leaving _NET_WM_NAME out or giving it
// a type that is ignored. A window with no readable name gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Properties, ReadTitleTest,
    ::testing::Values(
        ReadCase{"NetWmNameJapanese",
                 {"--net-name", "日本語のタイトル", "--wm-name", "other"},
                 "日本語のタイトル"},
        ReadCase{"WmNameStringLatin1", {"--wm-name", "Café Ünïcödé"}, "Café Ünïcödé"},
        ReadCase{"WmNameUtf8", {"--wm-name-utf8", "中文 title"}, "中文 title"},
        ReadCase{"CompoundTextFromXterm",
                 {"--prop", "WM_NAME", "COMPOUND_TEXT", "8", kXtermJapanese},
                 "日本語タイトル"},
        ReadCase{"CompoundTextMixed",
                 {"--prop", "WM_NAME", "COMPOUND_TEXT", "8", kXtermMixed},
                 "Café 日本 € x"},
        ReadCase{
            "CompoundTextGr", {"--prop", "WM_NAME", "COMPOUND_TEXT", "8", kGrJapanese}, "日本語"},
        // xdotool stores _NET_WM_NAME as STRING; EWMH readers take it as absent.
        ReadCase{"NetWmNameOfTypeStringIgnored",
                 {"--prop", "_NET_WM_NAME", "STRING", "8", "676172626c6564", "--wm-name", "real"},
                 "real"},
        ReadCase{"InvalidUtf8Repaired",
                 {"--prop", "_NET_WM_NAME", "UTF8_STRING", "8", "41ff42e697"},
                 "A\uFFFDB\uFFFD"},
        ReadCase{"WmNameOfNoTextType", {"--prop", "WM_NAME", "CARDINAL", "32", "01000000"}, ""},
        ReadCase{"NoTitle", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleTest, CopiesWholeCharactersOnlyAndCountsBytes) {
  TitleClient client = Client({"--net-name", "日本語abc"});  // 9 + 3 bytes
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  // The count includes the terminating NUL, and a character that does not fit whole is dropped.
  // With 9, eight bytes are left for text: two characters take 6, a third would need 9, so "日本"
  // comes back. With 10 the third fits.
  const struct {
    int count;
    std::string expected;
  } kCases[] = {{1, ""},        {3, ""},         {4, "日"},         {9, "日本"},
                {10, "日本語"}, {11, "日本語a"}, {13, "日本語abc"}, {255, "日本語abc"}};
  for (const auto& c : kCases) {
    // Filled with a nonzero byte so that the NUL found at index n must have been written by the
    // call.
    std::vector<char> buffer(static_cast<std::size_t>(c.count), '\x7f');
    const int n = x_->GetWindowTextA(w, buffer.data(), c.count);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), c.expected) << c.count;
    EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0') << c.count;
  }
  // With a count of 0 there is no room even for the terminator, so the byte must stay as it was.
  char untouched = '\x7f';
  EXPECT_EQ(x_->GetWindowTextA(w, &untouched, 0), 0);
  EXPECT_EQ(untouched, '\x7f');
}

// The field utf8 differs from text only where text is not valid UTF-8: the bad byte in "A\xff" is
// written as U+FFFD.
struct WriteCase {
  const char* name;
  std::string text;
  std::string utf8;     // _NET_WM_NAME, UTF8_STRING
  RawProperty wm_name;  // STRING where Latin-1 can hold the text
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTitleTest : public TitleTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTitleTest, WritesBothNamesOfAnotherProcessesWindow) {
  TitleClient client = Client({"--net-name", "before", "--wm-name", "before"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  // This write takes no ledger, so nothing is noted for a give-back.
  x_->SetWindowTextA(w, GetParam().text);
  EXPECT_TRUE(WaitForTitle(w, {Utf8Property(GetParam().utf8), GetParam().wm_name}))
      << desk_->Title(w).value_or("(none)");
  EXPECT_EQ(Text(w), GetParam().utf8);
}

// "Café" fits Latin-1, so WM_NAME gets é as the single byte e9 while _NET_WM_NAME gets UTF-8.
// U+FFFD lies outside Latin-1, so the repaired text goes out as UTF8_STRING in both.
INSTANTIATE_TEST_SUITE_P(
    Texts, WriteTitleTest,
    ::testing::Values(WriteCase{"Japanese", "日本語の行です", "日本語の行です",
                                Utf8Property("日本語の行です")},
                      WriteCase{"Latin1", "Café", "Café", StringProperty("Caf\xe9")},
                      WriteCase{"Empty", "", "", StringProperty("")},
                      WriteCase{"InvalidUtf8", "A\xff", "A\uFFFD", Utf8Property("A\uFFFD")}),
    [](const auto& info) { return std::string(info.param.name); });

struct GiveBackCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const GiveBackCase& c, std::ostream* os) { *os << c.name; }

class GiveBackTitleTest : public TitleTest, public ::testing::WithParamInterface<GiveBackCase> {};

TEST_P(GiveBackTitleTest, PutsBackExactlyWhatWasThere) {
  TitleClient client = Client(GetParam().args);
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  const Title original = Outside(w);
  const Title written{Utf8Property("一時的な行"), Utf8Property("一時的な行")};
  // The write notes the window's own names here and the give-back restores from it. The same
  // ledger serves both rounds, so it must be usable again after a give-back.
  TitleLedger ledger;

  ASSERT_EQ(x_->WriteCarriedTitle(w, "一時的な行", ledger, nullptr),
            WindowServices::WriteResult::kWritten);
  // Without this wait, the check for the original title could pass before the write had ever
  // shown.
  ASSERT_TRUE(WaitForTitle(w, written));
  x_->GiveBackTitle(w, ledger);
  EXPECT_TRUE(WaitForTitle(w, original)) << "given back by the same connection";

  // The ledger alone, as the guardian holds it on a connection of its own, is enough.
  ASSERT_EQ(x_->WriteCarriedTitle(w, "一時的な行", ledger, nullptr),
            WindowServices::WriteResult::kWritten);
  ASSERT_TRUE(WaitForTitle(w, written));
  X11WindowServices other(desk_->display());
  other.GiveBackTitle(w, ledger);
  EXPECT_TRUE(WaitForTitle(w, original)) << "given back by another connection";
}

// A property that was absent must be absent again, an empty one must come back empty, and a
// _NET_WM_NAME of type STRING must return as it was, though our reader ignores it.
INSTANTIATE_TEST_SUITE_P(
    Properties, GiveBackTitleTest,
    ::testing::Values(
        GiveBackCase{"OnlyWmName", {"--wm-name", "only WM_NAME"}},
        GiveBackCase{"CompoundText", {"--prop", "WM_NAME", "COMPOUND_TEXT", "8", kXtermMixed}},
        GiveBackCase{"BothNames", {"--net-name", "日本語", "--wm-name", "nihongo"}},
        GiveBackCase{"NetWmNameAsString",
                     {"--prop", "_NET_WM_NAME", "STRING", "8", "e9", "--wm-name", "x"}},
        GiveBackCase{"EmptyWmName", {"--wm-name", ""}}, GiveBackCase{"NoTitle", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The display step gives the old target its title back and reads titles in one pass.
TEST_F(TitleTest, WritesAndGiveBacksShowInTheSameEnumeration) {
  TitleClient client = Client({"--net-name", "元のタイトル", "--wm-name", "original"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window target = client.windows[0];
  const Title original = Outside(target);
  TitleLedger ledger;
  std::vector<std::string> seen;
  x_->EnumWindows([&](WindowHandle w) {
    if (w != target) return true;
    EXPECT_EQ(x_->WriteCarriedTitle(w, "一行目", ledger, nullptr),
              WindowServices::WriteResult::kWritten);
    // Read with no wait in between: the walk must show our own write at once, not a title it read
    // earlier. The read after the give-back asks the same of the restored title.
    seen.push_back(Text(w));
    x_->GiveBackTitle(w, ledger);
    seen.push_back(Text(w));
    return false;
  });
  // Also fails if the walk never reached the target, since the list would then be empty.
  EXPECT_EQ(seen, (std::vector<std::string>{"一行目", "元のタイトル"}));
  EXPECT_TRUE(WaitForTitle(target, original));
}

TEST_F(TitleTest, RealXtermCompoundTextTitle) {
  // The exec'd sleep keeps the terminal, and so its window, alive after the title is set. The
  // locale is UTF-8 to match the bytes printf sends.
  testdesk::Process* xterm = desk_->Spawn(
      {"xterm", "-e", "sh", "-c", "printf '\\033]2;日本語タイトル\\007'; exec sleep 1000"},
      {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
  ASSERT_NE(xterm, nullptr);
  const Window w = desk_->WaitForWindowOfPid(xterm->pid());
  ASSERT_NE(w, 0u) << desk_->Log();
  ASSERT_TRUE(desk_->WaitForProperty(
      w, "WM_NAME", [](const RawProperty& p) { return p.type == "COMPOUND_TEXT"; }));
  // Both names must have arrived before _NET_WM_NAME is deleted below, or xterm could still write
  // it afterwards and hide WM_NAME again.
  ASSERT_TRUE(desk_->WaitForPropertyEquals(w, "_NET_WM_NAME", Utf8Property("日本語タイトル")));
  // Read what only WM_NAME says: the xterm's _NET_WM_NAME hides it otherwise.
  desk_->WriteProperty(w, "_NET_WM_NAME", {});
  EXPECT_EQ(Text(w), "日本語タイトル");

  // Taken after the deletion, so the give-back has to remove the _NET_WM_NAME we add as well as
  // restore xterm's own WM_NAME.
  const Title original = Outside(w);
  TitleLedger ledger;
  ASSERT_EQ(x_->WriteCarriedTitle(w, "別の行", ledger, nullptr),
            WindowServices::WriteResult::kWritten);
  ASSERT_TRUE(WaitForTitle(w, {Utf8Property("別の行"), Utf8Property("別の行")}));
  x_->GiveBackTitle(w, ledger);
  EXPECT_TRUE(WaitForTitle(w, original));
  EXPECT_EQ(Outside(w).wm_name.type, "COMPOUND_TEXT");
  xterm->Stop();
}

}  // namespace
}  // namespace towari
