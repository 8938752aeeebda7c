// title_writer.h: writes into other programs' window titles on a thread of
// its own, so that a program that does not answer holds only that thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace towari::win32 {

class TitleWriter {
 public:
  enum class Outcome { kTaken, kRefused, kPending };

  // `send_timeout`: how long one WM_SETTEXT may wait for its window. A write
  // the window did not take in that time is made again while nothing newer
  // for the window is queued, until the window answers, for `retry_for` at
  // most: a write that timed out may be dropped by the system.
  TitleWriter(std::chrono::milliseconds send_timeout, std::chrono::milliseconds retry_for)
      : send_timeout_(send_timeout), retry_for_(retry_for) {}
  // Lets the writes still queued run first, with their retries.
  ~TitleWriter();
  TitleWriter(const TitleWriter&) = delete;
  TitleWriter& operator=(const TitleWriter&) = delete;

  // Writes the title and waits at most `wait` for the window's answer.
  // kPending: no answer yet; the write stays queued and is made, unless a
  // newer title for the same window replaces it before it is sent. A window
  // of the calling thread is written at once (a call, not a message).
  Outcome Write(HWND hwnd, std::wstring title, std::chrono::milliseconds wait);

 private:
  struct Job {
    HWND hwnd;
    std::wstring title;
    std::uint64_t id;
    bool retry = false;  // sent before, and not taken in time
    std::chrono::steady_clock::time_point give_up{};  // for its retries
  };
  enum class Sent { kTaken, kRefused, kTimedOut };

  Sent Send(HWND hwnd, const std::wstring& title, bool retry) const;
  bool Queued(HWND hwnd) const;  // with the lock held
  void Run();

  const std::chrono::milliseconds send_timeout_;
  const std::chrono::milliseconds retry_for_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job> queue_;
  std::uint64_t next_id_ = 1;
  std::uint64_t waited_id_ = 0;  // the write the caller waits for, or 0
  std::optional<bool> result_;   // its answer
  bool busy_ = false;            // a write is on its way
  std::chrono::steady_clock::time_point busy_since_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace towari::win32
