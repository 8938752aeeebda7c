// reader_fixture.h: a reader on an in-memory desktop and text store.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "towari/fake_text_store.h"
#include "towari/fake_window_services.h"
#include "towari/reader.h"

namespace towari {

// Sets a Reader between fake windows, a fake text store and a view that records what it is told,
// so a test can call the reader's handlers and inspect all three sides. Most calls to the view are
// appended in order, while the window list and the interval box keep only their latest value.
struct RecordingView : ReaderView {
  std::vector<std::string> captions, positions, paths;
  std::vector<std::pair<std::string, LoadError>> failures;
  std::vector<std::string> list;
  std::vector<bool> written;  // each write of a line into the target: taken or not
  bool interval_enabled = false;
  void ShowMainCaption(const std::string& s) override { captions.push_back(s); }
  void ShowPositionText(const std::string& s) override { positions.push_back(s); }
  void ShowPathText(const std::string& s) override { paths.push_back(s); }
  void ShowLoadFailure(const std::string& p, LoadError e) override { failures.emplace_back(p, e); }
  void ShowWindowList(const std::vector<std::string>& l) override { list = l; }
  void EnableIntervalBox(bool on) override { interval_enabled = on; }
  void ShowLineWritten(bool taken) override { written.push_back(taken); }
};

class ReaderTest : public testing::Test {
 protected:
  FakeWindowServices wm;
  FakeTextStore store;
  RecordingView view;
  // Declared last because it is built from the three members above, which must exist first and
  // outlive it.
  Reader reader{wm, store, view};

  static std::string Spaces(std::size_t n) { return std::string(n, ' '); }
  // Puts `title` in the list and selects it.
  void Choose(const std::string& title) {
    // Must come before the search, so that a window added just now can be in the list.
    reader.Command6_Click();
    const auto& l = reader.List1();
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (l[i] == title) return reader.List1_Click(static_cast<int>(i));
    }
    // Ends only this helper; the calling test goes on, already marked as failed.
    FAIL() << "no entry " << title;
  }
  std::string Title(WindowHandle w) { return wm.TitleOf(w).value_or("<none>"); }
  int Writes() const {
    int n = 0;
    // Each matching entry adds 1, counted since the log was last cleared.
    for (const auto& e : wm.log) n += e.starts_with("SetWindowTextA") || e.starts_with("RestoreTitle");
    return n;
  }
};

}  // namespace towari
