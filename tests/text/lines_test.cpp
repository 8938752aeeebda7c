// lines_test.cpp: paragraph breaks and word wrapping.
#include <gtest/gtest.h>
#if TOWARI_TEXT_ICU
#include <unicode/ubrk.h>
#include <unicode/utext.h>
#endif

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../core/param_name.h"
#include "text_test_util.h"
#include "towari/text_decode.h"
#include "towari/text_lines.h"

namespace towari {
namespace {

using namespace std::string_literals;

// The raw slices of text, paragraph breaks included.
std::vector<std::string> Slices(std::string_view text) {
  std::vector<std::uint32_t> starts;
  EXPECT_TRUE(BreakLines(text, starts));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    out.emplace_back(text.substr(starts[i], end - starts[i]));
  }
  return out;
}

std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(static_cast<char32_t>(test::NextChar(s, i)));
  return out;
}

int Columns(std::string_view s) {
  int w = 0;
  for (char32_t c : CodePoints(s)) w += ColumnWidth(c);
  return w;
}

std::string_view WithoutTrailingSpaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool StartsWithAny(std::string_view s, std::initializer_list<std::string_view> marks) {
  for (auto m : marks)
    if (s.substr(0, m.size()) == m) return true;
  return false;
}

// What every wrapped paragraph must give: all its characters in order, no
// line over the byte limit or (trailing spaces aside) the margin, no line
// starting with closing punctuation nor ending with an opening bracket.
std::vector<std::string> CheckWrap(const std::string& paragraph) {
  std::vector<std::string> lines = Slices(paragraph);
  std::string joined;
  for (const std::string& line : lines) {
    joined += line;
    EXPECT_LE(line.size(), kMaxLineBytes) << line;
    EXPECT_LE(Columns(WithoutTrailingSpaces(line)), kWrapColumns) << line;
    EXPECT_FALSE(line.empty());
  }
  EXPECT_EQ(joined, paragraph);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_FALSE(StartsWithAny(lines[i], {"。", "、", "」", "』", "）", "！", "？"})) << lines[i];
    std::string_view prev = WithoutTrailingSpaces(lines[i - 1]);
    EXPECT_FALSE(prev.ends_with("「") || prev.ends_with("（")) << lines[i - 1];
  }
  return lines;
}

struct ParagraphCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

void PrintTo(const ParagraphCase& c, std::ostream* os) { *os << c.name; }

class ParagraphBreaks : public testing::TestWithParam<ParagraphCase> {};

TEST_P(ParagraphBreaks, EndLines) { EXPECT_EQ(Slices(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ParagraphBreaks,
    testing::Values(ParagraphCase{"Empty", "", {""}}, ParagraphCase{"NoBreak", "abc", {"abc"}},
                    ParagraphCase{"CrLfAtEnd", "a\r\n", {"a\r\n", ""}},
                    ParagraphCase{"LineFeeds", "a\nb\n", {"a\n", "b\n", ""}},
                    ParagraphCase{"LoneCrs", "a\rb\rc", {"a\r", "b\r", "c"}},
                    ParagraphCase{"CrBeforeCrLf", "a\r\r\nb", {"a\r", "\r\n", "b"}},
                    ParagraphCase{"LfThenCr", "\n\r", {"\n", "\r", ""}},
                    ParagraphCase{"EmptyParagraphs", "\r\n\r\n", {"\r\n", "\r\n", ""}},
                    ParagraphCase{
                        "Mixed", "crlf\r\nlf\ncr\rend", {"crlf\r\n", "lf\n", "cr\r", "end"}},
                    ParagraphCase{"NulIsText", "a\0b\nc"s, {"a\0b\n"s, "c"}}),
    [](const testing::TestParamInfo<ParagraphCase>& info) { return std::string(info.param.name); });

TEST(ColumnWidth, WideAmbiguousAndCombining) {
  struct {
    char32_t c;
    int width;
  } const cases[] = {{U'a', 1}, {U'\t', 1},         {U'あ', 2},     {U'漢', 2},     {U'Ａ', 2},
                     {U'①', 2}, {U'○', 2},          {U'ｱ', 1},      {U'\u0301', 0}, {U'\u200B', 0},
                     {U'😀', 2}, {U'\U00020B9F', 2}, {U'\uFFFD', 2}, {U'ሀ', 1}};
  for (const auto& c : cases)
    EXPECT_EQ(ColumnWidth(c.c), c.width) << std::hex << static_cast<unsigned>(c.c);
}

TEST(Wrap, LatinWordsStayWhole) {
  const std::string words[] = {"reading", "a",   "line",         "at",  "once",
                               "in",      "the", "title",        "of",  "another",
                               "window",  "is",  "surprisingly", "calm"};
  std::string paragraph;
  for (int i = 0; i < 60; ++i) paragraph += words[(i * 7) % 14] + " ";
  paragraph += "end";
  std::vector<std::string> lines = CheckWrap(paragraph);
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    ASSERT_EQ(lines[i].back(), ' ') << lines[i];
    ASSERT_NE(lines[i + 1].front(), ' ');
    // Greedy: the next word would not have fitted.
    std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
    EXPECT_GT(Columns(lines[i]) + Columns(next_word), kWrapColumns) << lines[i];
  }
}

TEST(Wrap, SpacesHangPastTheMargin) {
  std::string paragraph = std::string(108, 'a') + std::string(6, ' ') + "bbbbb";
  EXPECT_EQ(Slices(paragraph),
            (std::vector<std::string>{std::string(108, 'a') + std::string(6, ' '), "bbbbb"}));
}

TEST(Wrap, FullWidthCharactersTakeTwoColumns) {
  // 55 ideographs fill 110 columns; the 56th would end at 112.
  EXPECT_EQ(Slices(Repeat("漢", 56)), (std::vector<std::string>{Repeat("漢", 55), "漢"}));
  // Ambiguous-width symbols with no break between them: cut at characters.
  EXPECT_EQ(Slices(Repeat("○", 112)),
            (std::vector<std::string>{Repeat("○", 55), Repeat("○", 55), Repeat("○", 2)}));
  // Combining marks take no room: 60 columns in 180 bytes stay one line.
  EXPECT_EQ(Slices(Repeat("e\u0301", 60)).size(), 1u);
}

// Closing punctuation never starts a line, wherever the margin falls.
class Kinsoku : public testing::TestWithParam<std::tuple<int, TypedText>> {};

TEST_P(Kinsoku, NoClosingMarkAtLineStart) {
  auto [kanji, tail] = GetParam();
  std::string paragraph = Repeat("漢", kanji) + tail.text + Repeat("字", 40);
  std::vector<std::string> lines = CheckWrap(paragraph);
  EXPECT_GE(lines.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Margins, Kinsoku,
                         testing::Combine(testing::Values(53, 54, 55, 56),
                                          testing::Values("。", "、", "」", "」。", "』、", "！",
                                                          "）")),
                         [](const testing::TestParamInfo<Kinsoku::ParamType>& i) {
                           return std::to_string(std::get<0>(i.param)) + "Kanji_" +
                                  TextParamName(std::get<1>(i.param).text, i.index);
                         });

TEST(Wrap, OpeningBracketNeverEndsALine) {
  for (int kanji = 53; kanji <= 56; ++kanji)
    CheckWrap(Repeat("漢", kanji) + "「" + Repeat("字", 60) + "」");
}

TEST(Wrap, LongWordIsCutWithEveryCharacterKept) {
  EXPECT_EQ(Slices(std::string(300, 'x')),
            (std::vector<std::string>{std::string(111, 'x'), std::string(111, 'x'),
                                      std::string(78, 'x')}));
  // Narrow three-byte letters: the byte limit, not the margin, ends the line.
  std::vector<std::string> ethiopic = CheckWrap(Repeat("ሀ", 100));
  EXPECT_EQ(ethiopic, (std::vector<std::string>{Repeat("ሀ", 84), Repeat("ሀ", 16)}));
  // One grapheme of 401 bytes: cut between code points.
  std::vector<std::string> marks = CheckWrap("a" + Repeat("\u0301", 200));
  EXPECT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].size(), 253u);
}

TEST(Wrap, JapaneseProse) {
  const std::string sentence =
      "「今日はどこへ行こうか」と彼は言った。窓の外では、雨が静かに降り続いている。";
  for (int n : {1, 3, 10, 50}) {
    std::vector<std::string> lines = CheckWrap(Repeat(sentence, n) + "終わり");
    int cols = Columns(Repeat(sentence, n) + "終わり");
    EXPECT_GE(static_cast<int>(lines.size()), (cols + kWrapColumns - 1) / kWrapColumns);
  }
}

TEST(Wrap, ParagraphLongerThanTheIteratorWindow) {
  // Beyond 64 KB the paragraph is wrapped window by window.
  const std::string sentence = "長い段落の中の一文です、そして word と数字 12345 も混ざる。";
  std::string paragraph = Repeat(sentence, 3000);
  ASSERT_GT(paragraph.size(), 200000u);
  std::vector<std::string> lines = CheckWrap(paragraph);
  EXPECT_GT(lines.size(), 1500u);
}

TEST(Wrap, ParagraphsWrapIndependently) {
  std::string a = std::string(150, 'a');
  std::vector<std::string> lines = Slices(a + "\r\n" + a + "\n");
  EXPECT_EQ(lines,
            (std::vector<std::string>{std::string(111, 'a'), std::string(39, 'a') + "\r\n",
                                      std::string(111, 'a'), std::string(39, 'a') + "\n", ""}));
}

// Millions of short paragraphs are numbered in parts side by side, and each
// line is kept as its length: every length a line can have (a CR LF after
// 253 bytes makes 255), every kind of break, the paragraphs that fit one
// line as they are.
TEST(Lines, ManyShortParagraphsOfEveryLength) {
  std::mt19937 rng(11);
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  std::string text;
  std::vector<std::uint32_t> expected = {0};
  while (expected.size() < 700000) {
    // Up to 253 bytes in at most 111 columns: narrow three-byte letters and ASCII.
    const std::size_t length = rng() % 4 == 0 ? rng() % 254 : rng() % 8;
    const std::size_t letters = std::min<std::size_t>(length / 3, 84);
    for (std::size_t i = 0; i < letters; ++i) text += "ሀ";
    text += std::string(length - 3 * letters, 'a');
    // A lone CR before an LF would make one CR LF of them.
    std::string brk = breaks[rng() % 3];
    if (brk == "\n" && !text.empty() && text.back() == '\r') brk = "\r\n";
    text += brk;
    expected.push_back(static_cast<std::uint32_t>(text.size()));
  }
  text += "end";
  std::vector<std::uint32_t> starts;
  ASSERT_TRUE(BreakLines(text, starts));
  ASSERT_EQ(starts.size(), expected.size());
  EXPECT_TRUE(starts == expected);
  LineTable lines;
  ASSERT_TRUE(BreakLines(text, lines));
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); i += 997) ASSERT_EQ(lines[i], expected[i]) << i;
  EXPECT_EQ(lines[expected.size() - 1], expected.back());
}

TEST(Lines, RunsOfBlankLinesAtEveryAlignment) {
  // Blank lines by the thousand are numbered 64 at a time; the breaks around
  // such runs must still count, within a part and across parts.
  for (const std::size_t lead : {0, 1, 5, 63, 64, 65, 100}) {
    std::string text(lead, 'a');
    text += std::string(700000, '\n');  // more lines than one part takes
    text += "b\r\n\n\rc" + std::string(130, '\n') + "\r" + std::string(64, '\n') + "end";
    std::vector<std::uint32_t> expected = {0};
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n'))
        expected.push_back(static_cast<std::uint32_t>(i + 1));
    }
    std::vector<std::uint32_t> starts;
    ASSERT_TRUE(BreakLines(text, starts));
    ASSERT_EQ(starts.size(), expected.size()) << lead;
    EXPECT_TRUE(starts == expected) << lead;
  }
}

#if TOWARI_TEXT_ICU
// Western prose (and Japanese among it) is wrapped without ICU where the
// pairs of characters decide: each line must still end at the last break
// ICU's Japanese line rules allow before the margin.
TEST(Wrap, BreaksWhereIcuAllows) {
  const std::string words[] = {"word", "caf\u00E9", "na\u00EFve", "\u201Cquoted\u201D",
                               "it\u2019s", "(aside)", "[note]", "end.", "so,", "why?",
                               "wait\u2026", "\u2014", "\u2013", "a\u00A0b", "x/y",
                               "well-known", "-dash", "漢字", "かな。", "「括弧」", "12",
                               "\u00BFs\u00ED?", "\u00C6r\u00F8", "c\u0153ur", "\t"};
  std::mt19937 rng(1252);
  UErrorCode st = U_ZERO_ERROR;
  UBreakIterator* bi = ubrk_open(UBRK_LINE, "ja", nullptr, 0, &st);
  ASSERT_TRUE(U_SUCCESS(st));
  for (int round = 0; round < 300; ++round) {
    std::string paragraph;
    const int n = 40 + static_cast<int>(rng() % 120);
    for (int i = 0; i < n; ++i) {
      paragraph += words[rng() % std::size(words)];
      paragraph += rng() % 6 == 0 ? "  " : " ";
    }
    std::vector<std::uint32_t> starts;
    ASSERT_TRUE(BreakLines(paragraph, starts));
    UText* ut = utext_openUTF8(nullptr, paragraph.data(), static_cast<int64_t>(paragraph.size()), &st);
    ubrk_setUText(bi, ut, &st);
    ASSERT_TRUE(U_SUCCESS(st));
    for (std::size_t i = 1; i < starts.size(); ++i) {
      const auto end = static_cast<int32_t>(starts[i]);
      EXPECT_TRUE(ubrk_isBoundary(bi, end)) << "round " << round << ": " << paragraph.substr(starts[i - 1], end - starts[i - 1]);
      // Greedy: no later opportunity within the margin.
      const int32_t next = ubrk_following(bi, end);
      if (next != UBRK_DONE && static_cast<std::size_t>(next) < paragraph.size()) {
        const std::string_view more(paragraph.data() + starts[i - 1], static_cast<std::size_t>(next) - starts[i - 1]);
        EXPECT_TRUE(Columns(WithoutTrailingSpaces(more)) > kWrapColumns || more.size() > kMaxLineBytes)
            << "round " << round << ": " << more;
      }
    }
    utext_close(ut);
  }
  ubrk_close(bi);
}
#endif  // TOWARI_TEXT_ICU

// Text in any of the encodings, with a few bytes damaged: the lines are
// well-formed UTF-8 within the byte limit, and together the whole text.
TEST(Lines, DamagedFilesGiveWellFormedBoundedLines) {
  // The last three have no CP932 or EUC-JP form.
  const std::string pieces[] = {"a",     " ",       "\r", "\n",     "\r\n",
                                "あ",    "漢字",    "。", "「",     "」",
                                "word ", "ｶﾅ",      "ー", "12,345", std::string(120, 'x'),
                                "é",     "e\u0301", "😀"};
  const char* converters[] = {"UTF-8", "windows-31j", "EUC-JP", "UTF-16LE", "UTF-16BE"};
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::string utf8;
    const int n = static_cast<int>(rng() % 300);
    const char* converter = converters[round % std::size(converters)];
    const bool legacy = converter[0] != 'U';
    for (int i = 0; i < n; ++i) utf8 += pieces[rng() % (std::size(pieces) - (legacy ? 3 : 0))];
    std::string bytes = test::Encode(converter, utf8);
    // Undamaged text that the encoding can hold must come back unchanged.
    const bool exact =
        round % 4 == 0 && bytes.size() > 32 && test::DecodeWithIcu(converter, bytes) == utf8;
    if (converter[3] == '1') bytes = (converter[6] == 'L' ? "\xFF\xFE" : "\xFE\xFF") + bytes;
    for (int k = round % 4; k > 0 && !bytes.empty(); --k)
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    DecodedText decoded = DecodeText(std::string_view(bytes));
    if (decoded.status != DecodeStatus::Ok) continue;
    std::string_view text = decoded.text.view();
    if (exact) {
      EXPECT_EQ(text, utf8) << converter;
      EXPECT_STREQ(EncodingName(decoded.encoding), converter);
    }
    int bad = 0;
    for (std::size_t i = 0; i < text.size();) bad += test::NextChar(text, i) < 0;
    ASSERT_EQ(bad, 0) << "round " << round;
    std::string joined;
    for (const std::string& line : Slices(text)) {
      std::string_view content = line;
      if (content.ends_with("\n")) content.remove_suffix(1);
      if (content.ends_with("\r")) content.remove_suffix(1);
      EXPECT_LE(content.size(), kMaxLineBytes);
      EXPECT_EQ(content.find_first_of("\r\n"), std::string_view::npos);
      joined += line;
    }
    EXPECT_EQ(joined, text) << "round " << round;
  }
}

}  // namespace
}  // namespace towari
