// start_up.cpp: the display named and the ending signals, where POSIX has them;
// what the window needs, read ahead.
#include "start_up.h"

#include <QFontDatabase>
#include <QWidget>

#include "form1.h"

#ifdef TOWARI_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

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

ReadAhead::ReadAhead() {
#ifndef _WIN32
  // Without a thread nothing is read ahead: the window reads it as before.
  try {
    thread_ = std::thread([this] { Read(); });
  } catch (const std::system_error&) {
  }
#endif
}

void ReadAhead::Read() {
#ifdef TOWARI_FONTCONFIG
  FcInit();  // the configuration Qt's font database asks for, made once for the process
#endif
  std::unique_lock lock(mutex_);
  told_.wait(lock, [this] { return step_ != Step::kWait; });
  if (step_ != Step::kGo) return;
  lock.unlock();
  // The database is one for all threads, behind a lock; font engines are
  // each thread's own, so only the database is filled here.
  QFontDatabase::families();
  ReadProgramIconAhead();
}

ReadAhead::~ReadAhead() { Finish(); }

void ReadAhead::ApplicationMade() {
  {
    const std::lock_guard lock(mutex_);
    if (step_ != Step::kWait) return;
    step_ = Step::kGo;
  }
  told_.notify_one();
}

void ReadAhead::Finish() {
  {
    const std::lock_guard lock(mutex_);
    if (step_ == Step::kWait) step_ = Step::kStop;
  }
  told_.notify_one();
  if (thread_.joinable()) thread_.join();
}

}  // namespace towari::shell
