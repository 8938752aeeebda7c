// reader_client.cpp: the reader core with the Win32 backend and a guardian,
// as the program runs them but driven through its standard input, so that
// tests can end it as a user's tools do (TerminateProcess).
//
//   towari_reader_client [--file PATH]
//
// Starts its guardian and writes "ready GUARDIAN_PID" (0: none started).
// Then reads commands, one a line, each answered with one line
// "ok TARGET CARRIER WRITTEN" (WRITTEN: 1 taken, 0 not, - no write):
//   choose TITLE   refresh the list and click the entry TITLE (UTF-8)
//   line N         show line N
//   quit           give the title back, tell the guardian, end (no answer)
// Without --file the text is kLines below; with it, the file as the program
// loads it.
#include <cstdio>
#include <iostream>
#include <string>

#include "towari/fake_text_store.h"
#include "towari/guardian.h"
#include "towari/platform.h"
#include "towari/reader.h"
#include "towari/win32_window_services.h"

namespace {

struct View : towari::ReaderView {
  const char* written = "-";
  void ShowLineWritten(bool taken) override { written = taken ? "1" : "0"; }
};

void Say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  auto guardian = towari::Guardian::Start(nullptr);
  // Patient, so that each answer tells what the window took: the tests are
  // about what is written, not how long it takes.
  auto wm = std::make_unique<towari::Win32WindowServices>(
      towari::Win32WindowServices::kSendTimeoutMs);
  towari::FakeTextStore lines;
  lines.SetLines({{"一行目 吾輩は猫である。", true}, {"二行目 名前はまだ無い。", true}});
  auto file_store = towari::CreateTextStore();
  towari::TextStore* store = &lines;
  if (argc == 3 && std::string(argv[1]) == "--file") {
    if (!file_store->LoadFile(argv[2]).ok()) return 2;
    store = file_store.get();
  }
  View view;
  towari::Reader reader(*wm, *store, view);
  if (guardian) reader.SetCarrierObserver(guardian.get());
  Say("ready " + std::to_string(guardian ? guardian->pid() : 0));

  for (std::string command; std::getline(std::cin, command);) {
    if (!command.empty() && command.back() == '\r') command.pop_back();
    view.written = "-";
    if (command.starts_with("choose ")) {
      reader.Command6_Click();
      const std::string title = command.substr(7);
      const auto& list = reader.List1();
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == title) {
          reader.List1_Click(static_cast<int>(i));
          break;
        }
      }
    } else if (command.starts_with("line ")) {
      reader.Text4_Change(command.substr(5));
    } else if (command == "quit") {
      reader.RestoreOnExit();
      if (guardian) guardian->CleanExit();
      return 0;
    }
    Say("ok " + std::to_string(reader.state().TargetHwnd) + " " +
        std::to_string(reader.Carrier()) + " " + view.written);
  }
  return 0;
}
