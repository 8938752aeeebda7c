// codec_test.cpp: title bytes to UTF-8, and the saved-title record, without X.
#include <gtest/gtest.h>

#include <string>

#include "title_codec.h"
#include "title_record.h"

namespace towari::x11 {
namespace {

std::string Hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

struct Case {
  const char* name;
  std::string input_hex;
  std::string expected;
};

class CompoundTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(CompoundTextTest, Decodes) {
  EXPECT_EQ(DecodeCompoundText(Hex(GetParam().input_hex)), GetParam().expected);
}

// The first four are xterm 379's own output under C.UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CompoundTextTest,
    ::testing::Values(Case{"XtermJapanese", "1b242842467c4b5c386c253f25242548256b",
                           "日本語タイトル"},
                      Case{"XtermLatinJapaneseEuro",
                           "436166e9201b242842467c4b5c1b2842201b2d62a42078", "Café 日本 € x"},
                      Case{"XtermKanaKoreanEmojiGreek",
                           "1b2949b6c0b6c5201b242843475131391b2842201b2547f09f98801b2540201b2d46d9",
                           "ｶﾀｶﾅ 한국 😀 Ω"},
                      Case{"PlainLatin1", "dc6eef", "Ünï"},
                      Case{"JisX0208InGr", "1b242942c6fccbdcb8ec", "日本語"},
                      Case{"Gb2312InGr", "1b242941d6d0cec4", "中文"},
                      Case{"JisRoman", "1b284a5c7e", "¥‾"},
                      // ESC % / 2, length, "iso10646-1" STX, UCS-2 big-endian.
                      Case{"ExtendedSegmentUcs2", "1b252f32808d69736f31303634362d310200e5", "å"},
                      Case{"ExtendedSegmentBig5", "1b252f328089626967352d3002a4a4", "中"},
                      Case{"TruncatedDoubleByte", "1b242842467c4b", "日\uFFFD"},
                      Case{"UnknownCharset", "1b24287a2121", "\uFFFD\uFFFD"},
                      Case{"ControlCharacter", "4107", "A\uFFFD"},
                      Case{"DirectionMarkersIgnored", "9b315d419b5d", "A"},
                      Case{"UnterminatedUtf8Segment", "1b2547e697", "\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TitleCodecTest, RepairsEachIllFormedSequenceOnce) {
  const struct {
    std::string in, out;
  } kCases[] = {
      {"ok 日本", "ok 日本"},
      {"\xff", "\uFFFD"},
      {"\xe6\x97", "\uFFFD"},                            // cut character: one replacement
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"a\xe6\x97"
       "b",
       "a\uFFFD"
       "b"},
  };
  for (const auto& c : kCases) EXPECT_EQ(RepairUtf8(c.in), c.out) << c.in;
}

TEST(TitleCodecTest, Latin1BothWays) {
  EXPECT_EQ(Latin1ToUtf8("Caf\xe9 \xff"), "Café ÿ");
  EXPECT_EQ(Utf8ToLatin1("Café ÿ"), "Caf\xe9 \xff");
  EXPECT_EQ(Utf8ToLatin1("€"), std::nullopt);
  EXPECT_EQ(Utf8ToLatin1("日本"), std::nullopt);
}

TEST(TitleCodecTest, PrefixNeverSplitsACharacter) {
  const std::string s = "a日b";  // 1 + 3 + 1 bytes
  const std::size_t expected[] = {0, 1, 1, 1, 4, 5, 5};
  for (std::size_t max = 0; max < std::size(expected); ++max)
    EXPECT_EQ(Utf8PrefixLength(s, max), expected[max]) << max;
}

TEST(TitleRecordTest, RoundTripsEveryKindOfProperty) {
  const TitleRecord records[] = {
      {{true, "UTF8_STRING", 8, "日本"}, {true, "COMPOUND_TEXT", 8, Hex("1b242842467c")}},
      {{}, {true, "STRING", 8, ""}},
      {{}, {}},
      {{true, "ODD TYPE%NAME", 32, std::string("\0\1\2\3", 4)}, {true, "STRING", 16, "ab"}},
  };
  for (const TitleRecord& r : records) {
    const std::string text = FormatTitleRecord(r);
    EXPECT_EQ(ParseTitleRecord(text), r) << text;
    EXPECT_EQ(text.find('\0'), std::string::npos) << "safe for C strings and pipes";
  }
}

TEST(TitleRecordTest, RejectsMalformedRecords) {
  for (const char* text : {
           "",
           "towari-x11-title 2\n_NET_WM_NAME -\nWM_NAME -\n",
           "towari-x11-title 1\nWM_NAME -\n_NET_WM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME STRING 8 4\nWM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME STRING 12 41\nWM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME STRING 32 4142\nWM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME  8 41\nWM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME -\nWM_NAME -\nextra\n",
       })
    EXPECT_EQ(ParseTitleRecord(text), std::nullopt) << text;
}

}  // namespace
}  // namespace towari::x11
