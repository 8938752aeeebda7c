// start_up.h: what the program's start asks of the operating system, the
// same call on every platform.
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

class QWidget;

namespace towari::shell {

// The display the command line names (-display), for the window services
// and the guardian as for Qt; nothing on Windows, which has one desktop.
void UseDisplay(const QString& display);

// SIGTERM and its kin close `window`, which ends the program through its
// normal unload, run from the event loop rather than inside the handler.
// Windows sends no such signals: nothing there.
void EndOnSignals(QWidget* window);

// What the window needs before it is mapped, read on a thread of its own
// while the start goes on, and found ready when the window asks. The
// window's first control needs the font database, and filling it
// (fontconfig's configuration and caches, then Qt's list of every font)
// took longer than anything else the window does before its map; the
// program icon's pictures load Qt's image plugins. Made before
// QApplication, it reads fontconfig's part while Qt connects to the
// display; told that the application exists, it fills Qt's font database
// and decodes the icon's pictures. Nothing on Windows, whose fonts are the
// system's.
class ReadAhead {
 public:
  ReadAhead();
  ~ReadAhead();  // Finish()
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // QApplication is made: its part may begin.
  void ApplicationMade();
  // Waits for what was begun; what was not begun is left. Before
  // QApplication ends, whose font database the thread fills.
  void Finish();

 private:
  enum class Step { kWait, kGo, kStop };
  void Read();  // the thread
  std::mutex mutex_;
  std::condition_variable told_;
  Step step_ = Step::kWait;
  std::thread thread_;
};

}  // namespace towari::shell
