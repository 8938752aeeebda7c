// start_up.cpp: the display named and the ending signals, where POSIX has them.
#include "start_up.h"

#include <QWidget>

#ifndef _WIN32
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace towari::shell {

#ifndef _WIN32
namespace {

int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(signal_pipe[1], &byte, 1);
}

}  // namespace
#endif

void UseDisplay([[maybe_unused]] const QString& display) {
#ifndef _WIN32
  if (!display.isEmpty()) qputenv("DISPLAY", display.toLocal8Bit());
#endif
}

void EndOnSignals([[maybe_unused]] QWidget* window) {
#ifndef _WIN32
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char drain[64];
    while (read(signal_pipe[0], drain, sizeof drain) > 0) {
    }
    window->close();
  });
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
#endif
}

}  // namespace towari::shell
