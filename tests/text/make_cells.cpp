// make_cells.cpp: writes fixtures/text/cells_cp932.utf8 and cells_eucjp.utf8,
// the cells of cells.h as the store reads them here.
//
//   make_cells FIXTURES_DIR
#include <fstream>
#include <string>
#include <tuple>

#include "cells.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  for (const auto& [e, file] : {std::tuple{towari::Encoding::Cp932, "cells_cp932.utf8"},
                                std::tuple{towari::Encoding::EucJp, "cells_eucjp.utf8"}}) {
    const towari::DecodedText d = towari::DecodeAs(e, towari::test::Cells(e));
    if (d.status != towari::DecodeStatus::Ok) return 1;
    std::ofstream(dir + "/" + file, std::ios::binary) << d.text.view();
  }
  return 0;
}
