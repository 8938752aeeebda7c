// title_test.cpp: reading, writing and restoring other processes' titles.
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

// Both properties as stored, not as decoded text: a window with only WM_NAME and one with both
// names may read alike yet differ here.
struct Title {
  RawProperty net_wm_name, wm_name;
  friend bool operator==(const Title&, const Title&) = default;
};

struct ReadCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TitleTest : public DesktopFixture {
 protected:
  // Reads through the desktop helper rather than x_, so the code under test does not vouch for its
  // own writes.
  Title Outside(Window w) {
    return {desk_->ReadProperty(w, "_NET_WM_NAME"), desk_->ReadProperty(w, "WM_NAME")};
  }
  // Polls, because the server may carry out a write only after the call that sent it has returned.
  bool WaitForTitle(Window w, const Title& t) {
    return desk_->WaitUntil([&] { return Outside(w) == t; });
  }
  // GetWindowTextA while the enumeration visits the window.
  std::optional<std::string> TextWhileVisiting(Window target) {
    // An empty optional means the window was never visited, which differs from a visited window
    // with an empty title.
    std::optional<std::string> text;
    x_->EnumWindows([&](WindowHandle w) {
      if (w == target) text = Text(w);
      // Tests the optional, not the string, so an empty title ends the enumeration too.
      return !text;
    });
    return text;
  }
};

class ReadTitleTest : public TitleTest, public ::testing::WithParamInterface<ReadCase> {};

// The direct read, the read inside an enumeration and the saved record must all agree on the same
// text.
TEST_P(ReadTitleTest, DecodesTheTitleAsItsOwnerWroteIt) {
  TitleClient client = Client(GetParam().args);
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  EXPECT_EQ(Text(w), GetParam().expected) << "read directly";
  EXPECT_EQ(TextWhileVisiting(w), GetParam().expected) << "read while enumerating";
  const auto saved = x_->SaveTitle(w);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->text, GetParam().expected);
}

// _NET_WM_NAME wins over WM_NAME, but only with type UTF8_STRING; otherwise WM_NAME is used. In
// the repair case ff becomes one U+FFFD, and e6 97, a three-byte character cut short, becomes a
// single one as well.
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
  // `count` includes the terminating zero. A count of 3 leaves 2 bytes, too few for 日, so the
  // result is empty; 4 leaves exactly its 3. A count of 9 leaves 8, which holds two characters (6
  // bytes) but not the third, and 10 leaves the 9 that all three need.
  const struct {
    int count;
    std::string expected;
  } kCases[] = {{1, ""},        {3, ""},         {4, "日"},         {9, "日本"},
                {10, "日本語"}, {11, "日本語a"}, {13, "日本語abc"}, {255, "日本語abc"}};
  for (const auto& c : kCases) {
    // Filled with a nonzero byte so that a missing terminator shows.
    std::vector<char> buffer(static_cast<std::size_t>(c.count), '\x7f');
    const int n = x_->GetWindowTextA(w, buffer.data(), c.count);
    // The returned length excludes the terminator, so the byte at index n must be the zero.
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), c.expected) << c.count;
    EXPECT_EQ(buffer[static_cast<std::size_t>(n)], '\0') << c.count;
  }
  char untouched = '\x7f';
  // With a count of 0 there is no room even for the terminator, so the buffer must stay as it was.
  EXPECT_EQ(x_->GetWindowTextA(w, &untouched, 0), 0);
  EXPECT_EQ(untouched, '\x7f');
}

struct WriteCase {
  const char* name;
  std::string text;
  // Differs from `text` only where invalid UTF-8 had to be repaired.
  std::string utf8;     // _NET_WM_NAME, UTF8_STRING
  RawProperty wm_name;  // STRING where Latin-1 can hold the text
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTitleTest : public TitleTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTitleTest, WritesBothNamesOfAnotherProcessesWindow) {
  TitleClient client = Client({"--net-name", "before", "--wm-name", "before"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  x_->SetWindowTextA(w, GetParam().text);
  EXPECT_TRUE(WaitForTitle(w, {Utf8Property(GetParam().utf8), GetParam().wm_name}))
      << desk_->Title(w).value_or("(none)");
  // The same connection must read back its own write, in repaired form.
  EXPECT_EQ(Text(w), GetParam().utf8);
}

// Café fits Latin-1, so WM_NAME becomes STRING with é as the single byte e9. The repaired text
// does not: U+FFFD lies outside Latin-1, so WM_NAME turns to UTF8_STRING. An empty text is stored
// as empty properties, not as a deletion.
INSTANTIATE_TEST_SUITE_P(
    Texts, WriteTitleTest,
    ::testing::Values(WriteCase{"Japanese", "日本語の行です", "日本語の行です",
                                Utf8Property("日本語の行です")},
                      WriteCase{"Latin1", "Café", "Café", StringProperty("Caf\xe9")},
                      WriteCase{"Empty", "", "", StringProperty("")},
                      WriteCase{"InvalidUtf8", "A\xff", "A\uFFFD", Utf8Property("A\uFFFD")}),
    [](const auto& info) { return std::string(info.param.name); });

struct RestoreCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreTitleTest : public TitleTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTitleTest, PutsBackExactlyWhatWasThere) {
  TitleClient client = Client(GetParam().args);
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  // Taken before the first write, as the reference for both restores.
  const Title original = Outside(w);
  const auto saved = x_->SaveTitle(w);
  ASSERT_TRUE(saved);
  const Title written{Utf8Property("一時的な行"), Utf8Property("一時的な行")};

  x_->SetWindowTextA(w, "一時的な行");
  // The write must be seen first. Otherwise the wait for `original` below could succeed on the
  // title that had not changed yet.
  ASSERT_TRUE(WaitForTitle(w, written));
  x_->RestoreTitle(w, *saved);
  EXPECT_TRUE(WaitForTitle(w, original)) << "restored by the same connection";

  // The record alone, through a pipe to another process, is enough.
  x_->SetWindowTextA(w, "一時的な行");
  ASSERT_TRUE(WaitForTitle(w, written));
  // A fresh connection has no memory of the earlier save, so everything it needs must be in the
  // raw record. The same record serves a second time here.
  X11WindowServices other(desk_->display());
  EXPECT_TRUE(RestoreTitleFromRaw(other, w, saved->raw));
  EXPECT_TRUE(WaitForTitle(w, original)) << "restored from the raw record";
}

// Absent and empty are different states: EmptyWmName must come back as a property of no bytes,
// NoTitle as no property at all. The STRING-typed _NET_WM_NAME must return too, although reading
// ignores it.
INSTANTIATE_TEST_SUITE_P(
    Properties, RestoreTitleTest,
    ::testing::Values(
        RestoreCase{"OnlyWmName", {"--wm-name", "only WM_NAME"}},
        RestoreCase{"CompoundText", {"--prop", "WM_NAME", "COMPOUND_TEXT", "8", kXtermMixed}},
        RestoreCase{"BothNames", {"--net-name", "日本語", "--wm-name", "nihongo"}},
        RestoreCase{"NetWmNameAsString",
                    {"--prop", "_NET_WM_NAME", "STRING", "8", "e9", "--wm-name", "x"}},
        RestoreCase{"EmptyWmName", {"--wm-name", ""}}, RestoreCase{"NoTitle", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers an empty record, one without the header, one that ends before its WM_NAME entry, and one
// that states a size but goes straight on to WM_NAME. Each must be refused with the window left as
// it was.
TEST_F(TitleTest, RejectsRecordsItDidNotWrite) {
  TitleClient client = Client({"--net-name", "kept"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window w = client.windows[0];
  const Title original = Outside(w);
  for (const char* raw : {"", "garbage", "towari-x11-title 1\n_NET_WM_NAME -\n",
                          "towari-x11-title 1\n_NET_WM_NAME UTF8_STRING 8 4\nWM_NAME -\n"})
    EXPECT_FALSE(RestoreTitleFromRaw(*x_, w, raw)) << raw;
  EXPECT_TRUE(WaitForTitle(w, original));
}

// The display step restores the old target and reads titles in one pass.
TEST_F(TitleTest, WritesAndRestoresShowInTheSameEnumeration) {
  TitleClient client = Client({"--net-name", "元のタイトル", "--wm-name", "original"});
  ASSERT_EQ(client.windows.size(), 1u);
  const Window target = client.windows[0];
  const Title original = Outside(target);
  const auto saved = x_->SaveTitle(target);
  ASSERT_TRUE(saved);
  std::vector<std::string> seen;
  // Both reads happen inside one visit, so each must show the write or restore just made, not a
  // title read earlier in the pass.
  x_->EnumWindows([&](WindowHandle w) {
    if (w != target) return true;
    x_->SetWindowTextA(w, "一行目");
    seen.push_back(Text(w));
    x_->RestoreTitle(w, *saved);
    seen.push_back(Text(w));
    return false;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"一行目", "元のタイトル"}));
  EXPECT_TRUE(WaitForTitle(target, original));
}

TEST_F(TitleTest, RealXtermCompoundTextTitle) {
  // The shell sets the title with an escape sequence, then becomes a long sleep; if it ended,
  // xterm would close the window.
  testdesk::Process* xterm = desk_->Spawn(
      {"xterm", "-e", "sh", "-c", "printf '\\033]2;日本語タイトル\\007'; exec sleep 1000"},
      {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"});
  ASSERT_NE(xterm, nullptr);
  const Window w = desk_->WaitForWindowOfPid(xterm->pid());
  ASSERT_NE(w, 0u) << desk_->Log();
  ASSERT_TRUE(desk_->WaitForProperty(
      w, "WM_NAME", [](const RawProperty& p) { return p.type == "COMPOUND_TEXT"; }));
  // xterm sets the two names separately. Deleting _NET_WM_NAME before it has arrived would let
  // xterm write it again afterwards.
  ASSERT_TRUE(desk_->WaitForPropertyEquals(w, "_NET_WM_NAME", Utf8Property("日本語タイトル")));
  // Read what only WM_NAME says: the xterm's _NET_WM_NAME hides it otherwise.
  desk_->WriteProperty(w, "_NET_WM_NAME", {});
  EXPECT_EQ(Text(w), "日本語タイトル");

  // Taken after the deletion, so the restore must remove the _NET_WM_NAME that the write adds.
  const Title original = Outside(w);
  const auto saved = x_->SaveTitle(w);
  ASSERT_TRUE(saved);
  x_->SetWindowTextA(w, "別の行");
  ASSERT_TRUE(WaitForTitle(w, {Utf8Property("別の行"), Utf8Property("別の行")}));
  x_->RestoreTitle(w, *saved);
  EXPECT_TRUE(WaitForTitle(w, original));
  EXPECT_EQ(Outside(w).wm_name.type, "COMPOUND_TEXT");
  xterm->Stop();
}

}  // namespace
}  // namespace towari
