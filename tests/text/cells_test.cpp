// cells_test.cpp: every code of CP932 and EUC-JP reads as the store reads it
// on Linux with ICU, here too.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cells.h"
#include "towari/text_decode.h"

namespace towari {
namespace {

struct CellsCase {
  const char* name;
  Encoding encoding;
  // File name inside the TOWARI_TEXT_FIXTURES directory.
  const char* expected;
};

void PrintTo(const CellsCase& c, std::ostream* os) { *os << c.name; }

class Cells : public testing::TestWithParam<CellsCase> {};

TEST_P(Cells, EveryCodeReadsAsOnLinux) {
  // Binary mode matters because the cells include 0x1A, which Windows text mode takes as the end
  // of the file.
  std::ifstream in(std::string(TOWARI_TEXT_FIXTURES) + "/" + GetParam().expected, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().expected;
  const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cells = test::Cells(GetParam().encoding);
  // The encoding is given, so detection plays no part in the result.
  const DecodedText d = DecodeAs(GetParam().encoding, cells);
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  // Line by line, so that a difference names its code.
  std::istringstream ours{std::string(d.text.view())}, theirs{expected}, codes{cells};
  std::string a, b, code;
  int wrong = 0;
  // Each cell ends in a line feed and holds none itself, so the three streams stay in step. Stops
  // after 20 differences to keep the log short.
  while (std::getline(theirs, b) && wrong < 20) {
    std::getline(ours, a);
    std::getline(codes, code);
    if (a != b) {
      std::ostringstream hex;
      // Unsigned, so that byte 0x81 prints as 81 and not sign-extended.
      for (unsigned char c : code) hex << std::hex << static_cast<unsigned>(c) << ' ';
      ADD_FAILURE() << hex.str() << "reads as \"" << a << "\", not \"" << b << "\"";
      ++wrong;
    }
  }
  // Catches what the loop can miss: differences after the twentieth, and surplus text after the
  // last expected line.
  EXPECT_EQ(d.text.view(), expected);
}

INSTANTIATE_TEST_SUITE_P(Encodings, Cells,
                         testing::Values(CellsCase{"Cp932", Encoding::Cp932, "cells_cp932.utf8"},
                                         CellsCase{"EucJp", Encoding::EucJp, "cells_eucjp.utf8"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace towari
