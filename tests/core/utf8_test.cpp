// utf8_test.cpp: the one UTF-8 decoder: what is well-formed, and how an
// ill-formed sequence is replaced.
#include "towari/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "towari/numbers.h"

namespace towari {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::u32string chars;  // what Next reads, one by one
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, ReadsWellFormedAndReplacesEachMaximalSubpart) {
  const std::string& bytes = GetParam().bytes;
  std::u32string read;
  for (std::size_t i = 0; i < bytes.size();) read += utf8::Next(bytes, i);
  EXPECT_EQ(read, GetParam().chars);
  // Repair agrees with Next, character for character.
  std::string repaired;
  for (char32_t c : GetParam().chars) utf8::Append(repaired, c);
  EXPECT_EQ(utf8::Repair(bytes), repaired);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    testing::Values(Utf8Case{"Ascii", "abc", U"abc"},
                    Utf8Case{"TwoThreeFourBytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", U"é日😀"},
                    Utf8Case{"OverlongTwoBytes", "\xC0\xB1", U"\uFFFD\uFFFD"},
                    Utf8Case{"OverlongThreeBytes", "\xE0\x80\xB1", U"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"CutThreeBytes", "\xE3\x81", U"\uFFFD"},
                    Utf8Case{"CutFourBytesThenAscii", "\xF0\x9F\x98" "a", U"\uFFFDa"},
                    Utf8Case{"LoneContinuation", "\x80" "a", U"\uFFFDa"},
                    Utf8Case{"InvalidLead", "\xFF\xFE", U"\uFFFD\uFFFD"}),
    [](const testing::TestParamInfo<Utf8Case>& i) { return std::string(i.param.name); });

// The position box reads by the same rule: an overlong "1" is not a digit.
TEST(Utf8Numbers, AnOverlongDigitIsNotANumber) {
  EXPECT_EQ(ReadInt32("\xC0\xB1"), std::nullopt);
  EXPECT_EQ(ReadInt32("\xEF\xBC\x91"), 1);  // full-width 1
}

}  // namespace
}  // namespace towari
