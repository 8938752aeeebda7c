// race_reader.cpp: the reader as the program runs it (core, X11 window
// services, guardian), stepping as fast as auto-advance can, for the tests
// that race other programs' retitles against it.
//
//   towari_race_reader TITLE [PAUSE_US]
//
// Chooses the window listed as TITLE, prints "ready GUARDIAN-PID" once the
// first line is in it, and steps through 2,000 lines, round and round, until
// a signal:
// SIGTERM or SIGINT end it the way the program's unload does (titles given
// back, the guardian told); SIGKILL leaves the giving back to the guardian.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "towari/fake_text_store.h"
#include "towari/guardian.h"
#include "towari/reader.h"
#include "towari/x11_window_services.h"

namespace {

volatile sig_atomic_t stop = 0;
void OnSignal(int) { stop = 1; }

constexpr int kLines = 2000;

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: towari_race_reader TITLE [PAUSE_US]\n");
    return 2;
  }
  const std::string title = argv[1];
  const long pause_us = argc > 2 ? std::atol(argv[2]) : 0;

  auto guardian = towari::Guardian::Start(
      [] { return std::make_unique<towari::X11WindowServices>(); });
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);

  towari::X11WindowServices wm;
  if (!wm.connected()) return 3;
  towari::FakeTextStore store;
  std::vector<towari::FakeLine> lines;
  for (int i = 1; i <= kLines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "行%05d テキスト", i);
    lines.push_back({line, true});
  }
  store.SetLines(std::move(lines));
  towari::ReaderView view;
  towari::Reader reader(wm, store, view);
  if (guardian) reader.SetCarrierObserver(guardian.get());

  reader.Command6_Click();
  // The list holds titles cut to 254 bytes: a longer one is found by its start.
  int chosen = -1;
  for (std::size_t i = 0; i < reader.List1().size(); ++i) {
    const std::string& entry = reader.List1()[i];
    if (entry == title || (chosen < 0 && entry.size() >= 200 && title.starts_with(entry)))
      chosen = static_cast<int>(i);
  }
  if (chosen < 0) return 4;
  reader.List1_Click(chosen);
  std::printf("ready %d\n", guardian ? guardian->pid() : 0);
  std::fflush(stdout);

  for (long step = 2; !stop; ++step) {
    reader.Text4_Change(std::to_string(1 + step % kLines));
    if (pause_us > 0) usleep(static_cast<useconds_t>(pause_us));
  }
  reader.RestoreOnExit();
  if (guardian) guardian->CleanExit();
  return 0;
}
