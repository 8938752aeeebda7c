// numbers_test.cpp: positions and intervals typed as text.
#include "towari/numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "param_name.h"
#include "towari/reader.h"

namespace towari {
namespace {

// Checks the readers of typed numbers, ReadInt32, ReadNumber and IntervalFromText, and the writer
// FormatNumber. Two tables pair a typed text with the value it must give, nullopt standing for a
// refusal; each row becomes one test, named and printed through the helpers of param_name.h. The
// plain tests take inputs too long for a table and numbers that must survive being written and
// read again.
struct IntCase {
  const char* text;
  std::optional<int> want;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of IntCase;
// without it a failure would show the row's raw bytes.
void PrintTo(const IntCase& c, std::ostream* os) { PrintText(c.text, os); }

class ReadInt32Test : public testing::TestWithParam<IntCase> {};

TEST_P(ReadInt32Test, ReadsLikeADecimalNumber) {
  EXPECT_EQ(ReadInt32(GetParam().text), GetParam().want) << "text: \"" << GetParam().text << "\"";
}

// A fraction goes to the nearest integer and a tie to the even one: 2.5 gives 2 and 3.5 gives 4,
// while 2.51 gives 3. Full-width digits, minus and spaces count like the ASCII ones. The smallest
// int is written as -2147483647 - 1 because 2147483648 itself does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInt32Test,
    testing::Values(IntCase{"1", 1}, IntCase{" 3 ", 3}, IntCase{"\t7", 7}, IntCase{"+4", 4},
                    IntCase{"-5", -5}, IntCase{"0", 0}, IntCase{"2.5", 2}, IntCase{"3.5", 4},
                    IntCase{"-2.5", -2}, IntCase{"2.51", 3}, IntCase{".5", 0}, IntCase{"1.", 1},
                    IntCase{"1e9", 1000000000}, IntCase{"1E2", 100}, IntCase{"2147483647", 2147483647},
                    IntCase{"-2147483648", -2147483647 - 1}, IntCase{"１２", 12},
                    IntCase{"　１２　", 12}, IntCase{"－３", -3},
                    // not numbers
                    IntCase{"", std::nullopt}, IntCase{" ", std::nullopt},
                    IntCase{"abc", std::nullopt}, IntCase{"12abc", std::nullopt},
                    IntCase{"1 2", std::nullopt}, IntCase{".", std::nullopt},
                    IntCase{"e5", std::nullopt}, IntCase{"1e", std::nullopt},
                    IntCase{"--1", std::nullopt}, IntCase{"0x10", std::nullopt},
                    IntCase{"inf", std::nullopt}, IntCase{"nan", std::nullopt},
                    IntCase{"1e999", std::nullopt}, IntCase{"2147483648", std::nullopt},
                    IntCase{"99999999999", std::nullopt}, IntCase{"1,5", std::nullopt},
                    IntCase{"\xff", std::nullopt}),
    [](const testing::TestParamInfo<IntCase>& i) { return TextParamName(i.param.text, i.index); });

TEST(ReadNumber, LongPasteIsReadWithoutTrouble) {
  EXPECT_EQ(ReadNumber(std::string(10000, '7')), std::nullopt);  // beyond a double
  EXPECT_EQ(ReadNumber(std::string(10000, 'x')), std::nullopt);
  // Also 10000 characters in all, so length alone is no reason to refuse.
  EXPECT_EQ(ReadInt32(std::string(9998, ' ') + "42"), 42);
}

// 0.1 + 0.2 is 0.30000000000000004 at 17 digits but 0.3 at 15. Adding 1 to 1e20 changes nothing,
// as doubles there lie 16384 apart. For the largest doubles only a readable result is asked for,
// not an equal one.
TEST(FormatNumber, WritesFifteenSignificantDigits) {
  EXPECT_EQ(FormatNumber(2), "2");
  EXPECT_EQ(FormatNumber(3.5), "3.5");
  EXPECT_EQ(FormatNumber(-4), "-4");
  EXPECT_EQ(FormatNumber(0.1 + 0.2), "0.3");
  EXPECT_EQ(FormatNumber(123456789012345678.0), "1.23456789012346e+17");
  EXPECT_EQ(ReadNumber(FormatNumber(1e20 + 1)), 1e20);  // reads back
  // Rounding the largest double to 15 digits would overflow on reading back.
  for (double big : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()})
    EXPECT_TRUE(ReadNumber(FormatNumber(big))) << FormatNumber(big);
}

struct IntervalCase {
  const char* text;
  std::optional<int> ms;
};

void PrintTo(const IntervalCase& c, std::ostream* os) { PrintText(c.text, os); }

class IntervalTest : public testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalTest, SecondsBecomeMilliseconds) {
  EXPECT_EQ(IntervalFromText(GetParam().text), GetParam().ms) << GetParam().text;
}

// 65535 ms is still accepted and 65.536 s is refused, not clamped. 0.0004 s is 0.4 ms and becomes
// 0, a valid result.
INSTANTIATE_TEST_SUITE_P(Cases, IntervalTest,
                         testing::Values(IntervalCase{"2", 2000}, IntervalCase{"0.5", 500},
                                         IntervalCase{"0", 0}, IntervalCase{"0.0004", 0},
                                         IntervalCase{"65.535", 65535},
                                         IntervalCase{"65.536", std::nullopt},
                                         IntervalCase{"70", std::nullopt},
                                         IntervalCase{"-1", std::nullopt},
                                         IntervalCase{"", std::nullopt},
                                         IntervalCase{"abc", std::nullopt},
                                         IntervalCase{"1e300", std::nullopt}),
                         [](const testing::TestParamInfo<IntervalCase>& i) {
                           return TextParamName(i.param.text, i.index);
                         });

}  // namespace
}  // namespace towari
