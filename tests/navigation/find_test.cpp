// find_test.cpp: what matches what, where a search starts and stops, and
// large texts searched in parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "towari/file_text_store.h"
#include "towari/text_find.h"

namespace towari {
namespace {

constexpr auto kFwd = FindDirection::kForward;
constexpr auto kBack = FindDirection::kBackward;

struct FindCase {
  const char* name;
  std::string text;
  std::string query;
  bool match_case = false;
  bool match_width = false;
  std::size_t from = 0;
  FindDirection direction = kFwd;
  std::optional<std::size_t> want;  // byte offset of the match
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindTextTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindTextTest, FindsWhatAReaderExpects) {
  const FindCase& c = GetParam();
  const auto got = FindText(c.text, FindQuery{c.query, c.match_case, c.match_width}, c.from, c.direction);
  EXPECT_EQ(got, c.want);
}

// Byte offsets: kana and kanji are 3 bytes, ASCII 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FindTextTest,
    testing::Values(
        // Width: full-width and half-width forms are one unless asked.
        FindCase{"HalfWidthKatakanaFindsFullWidth", "これはﾄﾜﾘです", "トワリ", false, false, 0, kFwd, 9},
        FindCase{"FullWidthFindsHalfWidthKatakana", "これはトワリです", "ﾄﾜﾘ", false, false, 0, kFwd, 9},
        FindCase{"VoicedHalfWidthMeetsComposed", "ガイドブック", "ｶﾞｲﾄﾞ", false, false, 0, kFwd, 0},
        FindCase{"ComposedMeetsVoicedHalfWidth", "ｶﾞｲﾄﾞブック", "ガイド", false, false, 0, kFwd, 0},
        FindCase{"FullWidthLatinFindsAscii", "型番はＡＢＣ１２３です", "abc123", false, false, 0, kFwd, 9},
        FindCase{"AsciiFindsFullWidthLatin", "型番はABC123です", "ＡＢＣ１２３", false, false, 0, kFwd, 9},
        FindCase{"IdeographicSpaceIsASpace", "吾輩は　猫", "は 猫", false, false, 0, kFwd, 6},
        FindCase{"WidthMatchedKeepsFormsApart", "型番はＡＢＣです", "ABC", false, true, 0, kFwd, std::nullopt},
        FindCase{"WidthMatchedStillFoldsCase", "型番はａｂｃです", "ＡＢＣ", false, true, 0, kFwd, 9},
        FindCase{"WidthMatchedKanaApart", "これはﾄﾜﾘです", "トワリ", false, true, 0, kFwd, std::nullopt},
        // Case.
        FindCase{"CaseFolded", "Chapter ONE", "one", false, false, 0, kFwd, 8},
        FindCase{"CaseMatched", "Chapter ONE", "one", true, false, 0, kFwd, std::nullopt},
        FindCase{"CaseMatchedExact", "Chapter ONE one", "one", true, false, 0, kFwd, 12},
        FindCase{"CaseMatchedStillFoldsWidth", "Chapter ＯＮＥ", "ONE", true, false, 0, kFwd, 8},
        FindCase{"SharpSFoldsToSs", "Straße", "STRASSE", false, false, 0, kFwd, 0},
        // Whole characters only.
        FindCase{"KaIsNotInsideGa", "ガ", "カ", false, false, 0, kFwd, std::nullopt},
        FindCase{"KaIsNotBeforeACombiningMark", "カ\u3099", "カ", false, false, 0, kFwd, std::nullopt},
        FindCase{"DecomposedGaFindsComposed", "カ\u3099キ", "ガ", false, false, 0, kFwd, 0},
        FindCase{"KaFoundBesideGa", "ガカ", "カ", false, false, 0, kFwd, 3},
        // No match, empty, where searches start.
        FindCase{"NoMatch", "吾輩は猫である", "犬", false, false, 0, kFwd, std::nullopt},
        FindCase{"EmptyQuery", "吾輩は猫である", "", false, false, 0, kFwd, std::nullopt},
        FindCase{"EmptyText", "", "猫", false, false, 0, kFwd, std::nullopt},
        FindCase{"QueryLongerThanText", "猫", "猫である", false, false, 0, kFwd, std::nullopt},
        FindCase{"ForwardFromAMatchFindsTheNext", "猫と猫", "猫", false, false, 1, kFwd, 6},
        FindCase{"ForwardFromInsideACharacter", "猫と猫", "と", false, false, 2, kFwd, 3},
        FindCase{"ForwardOverlapping", "aaaa", "aa", false, false, 1, kFwd, 1},
        FindCase{"ForwardPastTheEnd", "猫と猫", "猫", false, false, 99, kFwd, std::nullopt},
        FindCase{"BackwardFindsTheLastBefore", "猫と猫と猫", "猫", false, false, 12, kBack, 6},
        FindCase{"BackwardFromTheEnd", "猫と猫と猫", "猫", false, false, 15, kBack, 12},
        FindCase{"BackwardMatchMayReachPastFrom", "猫である", "猫で", false, false, 1, kBack, 0},
        FindCase{"BackwardFromTheStart", "猫と猫", "猫", false, false, 0, kBack, std::nullopt},
        FindCase{"MatchOnTheLastLine", "一行目\r\n二行目\r\n最後の行", "最後", false, false, 0, kFwd, 22},
        FindCase{"AcrossAParagraphBreakOnlyWhenAsked", "猫\r\n犬", "猫\r\n犬", false, false, 0, kFwd, 0},
        FindCase{"InvalidBytesAreSkipped", "\xff\xfe猫", "猫", false, false, 0, kFwd, 2}),
    [](const testing::TestParamInfo<FindCase>& i) { return std::string(i.param.name); });

// A text large enough to be searched in parts, with matches few and far
// apart (so that the parts run) and across the places where the parts and
// the near search meet: every answer must be what a plain search gives.
TEST(FindTextLargeTest, PartsAgreeWithAPlainSearch) {
  constexpr std::size_t M = std::size_t{1} << 20;
  const std::size_t size = 48 * M;
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; i += 61) text[i] = ' ';
  const std::string needle = "needle";
  for (std::size_t p : {13 * M - 2, 22 * M - 2, 26 * M - 3, 40 * M + 1, 44 * M - 1}) {
    text.replace(p, needle.size(), needle);
  }
  const FindQuery upper{"NEEDLE"};

  for (std::size_t from : {std::size_t{0}, std::size_t{1}, 13 * M - 1, 22 * M, 26 * M - 2, 30 * M,
                           size - 100}) {
    const auto want = text.find(needle, from);
    const auto got = FindText(text, upper, from, kFwd);
    EXPECT_EQ(got.value_or(std::string::npos), want) << "forward from " << from;
  }
  for (std::size_t from : {size, 44 * M + 3, 30 * M, 26 * M, 22 * M + 1, std::size_t{10}}) {
    const auto want = text.rfind(needle, from - 1);
    const auto got = FindText(text, upper, from, kBack);
    EXPECT_EQ(got.value_or(std::string::npos), want) << "backward from " << from;
  }
  // Stepping through the matches meets each one once, in order, both ways.
  std::vector<std::size_t> forward, backward, plain;
  for (auto at = FindText(text, upper, 0, kFwd); at; at = FindText(text, upper, *at + 1, kFwd)) {
    forward.push_back(*at);
  }
  for (auto at = FindText(text, upper, size, kBack); at; at = FindText(text, upper, *at, kBack)) {
    backward.insert(backward.begin(), *at);
  }
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    plain.push_back(at);
  }
  EXPECT_EQ(forward, plain);
  EXPECT_EQ(backward, plain);
}

// Through the store: a match inside a wrapped paragraph, and one that spans
// the place where the paragraph was broken, are on the line they begin on.
TEST(FindInStoreTest, MatchesInsideAWrappedParagraph) {
  // 240 different ideographs, 480 columns: a few lines at 111, and any
  // piece of it is found in one place only.
  std::string para;
  for (char32_t c = 0x4E00; c < 0x4E00 + 240 * 7; c += 7) {
    para += static_cast<char>(0xE0 | (c >> 12));
    para += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    para += static_cast<char>(0x80 | (c & 0x3F));
  }
  const std::string text = "表題\r\n" + para + "\r\n最後の行\r\n";
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("find_test_" + std::to_string(getpid()) + ".txt")).string();
  std::ofstream(path, std::ios::binary) << text;
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(path).ok());
  std::filesystem::remove(path);
  // 表題, the wrapped paragraph, 最後の行, the empty last line.
  const int last = store.GetLineCount() - 2;
  ASSERT_GE(last, 4);
  TextNavigation& nav = *store.Navigation();

  // The characters on both sides of the first wrap.
  const std::uint64_t wrap = nav.LineStart(2);
  const std::string across = text.substr(wrap - 6, 12);
  auto hit = nav.Find(FindQuery{across}, nav.LineStart(1) + 1, kFwd);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, wrap - 6);
  EXPECT_EQ(nav.LineAt(*hit), 1);

  hit = nav.Find(FindQuery{"最後"}, 0, kFwd);
  ASSERT_TRUE(hit);
  EXPECT_EQ(nav.LineAt(*hit), last);
  hit = nav.Find(FindQuery{"表題"}, nav.LineStart(last + 1), kBack);
  ASSERT_TRUE(hit);
  EXPECT_EQ(nav.LineAt(*hit), 0);
  EXPECT_FALSE(nav.Find(FindQuery{"犬"}, 0, kFwd));
}

}  // namespace
}  // namespace towari
