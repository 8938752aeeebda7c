// fake_text_store.h: a text store whose lines a test sets directly.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "towari/text_store.h"

namespace towari {

struct FakeLine {
  std::string text;
  bool ends_paragraph = true;
};

class FakeTextStore final : public TextStore {
 public:
  void SetLines(std::vector<FakeLine> lines) { lines_ = std::move(lines); }
  // What LoadFile(path) will find; a path not named here is NotFound.
  std::map<std::string, std::vector<FakeLine>> files;
  std::map<std::string, LoadError> failures;
  std::vector<std::string> loads;  // every path asked for

  int GetLineCount() const override;
  int GetLine(int index, char* buffer, int capacity) const override;
  LoadResult LoadFile(const std::string& path) override;

 private:
  std::vector<FakeLine> lines_;
};

}  // namespace towari
