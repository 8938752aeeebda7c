// layout_test.cpp: a control table and the widgets made from it agree, or the
// program stops and names the control.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>

#include <ostream>
#include <vector>

#include "layout.h"

namespace towari::shell {
namespace {

constexpr ControlSpec kRows[] = {
    {"Frame9", "a frame", nullptr, 0, 0, 100, 100, nullptr, nullptr},
    {"Text9", "a box in the frame", "Frame9", 10, 10, 50, 20, "9", nullptr},
};

// A window made from `made`, indices into kRows in the order made, and checked.
void MakeAndCheck(const std::vector<int>& made) {
  QWidget window;
  for (int i : made) {
    if (i == 0) MakeControl<QGroupBox>(&window, kRows[0]);
    if (i == 1) MakeControl<QLineEdit>(&window, kRows[1]);
  }
  CheckControls(&window, kRows);
}

struct TableFault {
  const char* name;
  std::vector<int> made;
  const char* message;
};

void PrintTo(const TableFault& f, std::ostream* os) { *os << f.name; }

class ControlTableFaultTest : public testing::TestWithParam<TableFault> {};

// A window whose controls disagree with its table does not start: it says
// which control, instead of failing later on a control that is not there.
TEST_P(ControlTableFaultTest, EndsTheProgramNamingTheControl) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(MakeAndCheck(GetParam().made), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Layout, ControlTableFaultTest,
    testing::Values(TableFault{"RowWithoutControl", {0}, "control Text9: made 0 times"},
                    TableFault{"RowMadeTwice", {0, 1, 1}, "control Text9: made 2 times"},
                    TableFault{"FrameMadeAfterItsControl", {1, 0},
                               "control Text9: its frame Frame9 is not made before it"}),
    [](const testing::TestParamInfo<TableFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace towari::shell
