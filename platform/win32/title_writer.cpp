// title_writer.cpp: WM_SETTEXT to other threads' windows, on a worker thread.
#include "title_writer.h"

#include <algorithm>
#include <system_error>

namespace towari::win32 {

TitleWriter::~TitleWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// WM_SETTEXT is what SetWindowTextW sends. A refusal (a window of a program
// with higher rights: user interface privilege isolation) or a window that
// goes away is final; a window that does not answer in time may take the
// title later. A retry waits out its timeout even for a window the system
// calls hung, so that retries never spin.
TitleWriter::Sent TitleWriter::Send(HWND hwnd, const std::wstring& title, bool retry) const {
  DWORD_PTR result = 0;
  SetLastError(ERROR_SUCCESS);
  const UINT flags = SMTO_ERRORONEXIT | (retry ? SMTO_NORMAL : SMTO_ABORTIFHUNG);
  const LRESULT sent =
      SendMessageTimeoutW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str()), flags,
                          static_cast<UINT>(send_timeout_.count()), &result);
  if (sent != 0) return result != 0 ? Sent::kTaken : Sent::kRefused;
  return GetLastError() == ERROR_TIMEOUT && IsWindow(hwnd) ? Sent::kTimedOut : Sent::kRefused;
}

bool TitleWriter::Queued(HWND hwnd) const {
  return std::any_of(queue_.begin(), queue_.end(), [hwnd](const Job& job) { return job.hwnd == hwnd; });
}

TitleWriter::Outcome TitleWriter::Write(HWND hwnd, std::wstring title,
                                        std::chrono::milliseconds wait) {
  const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
  if (thread == 0) return Outcome::kRefused;  // no such window
  // Our own window's procedure runs in this very call, and the worker could
  // not reach it while we wait.
  if (thread == GetCurrentThreadId())
    return Send(hwnd, title, false) == Sent::kTaken ? Outcome::kTaken : Outcome::kRefused;

  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      lock.unlock();  // no thread to be had: write here, as before
      return Send(hwnd, title, false) == Sent::kTaken ? Outcome::kTaken : Outcome::kRefused;
    }
  }
  // Only a window's newest title is worth sending.
  const std::uint64_t id = next_id_++;
  const auto queued = std::find_if(queue_.begin(), queue_.end(),
                                   [hwnd](const Job& job) { return job.hwnd == hwnd; });
  if (queued != queue_.end()) {
    *queued = Job{hwnd, std::move(title), id};
  } else {
    queue_.push_back(Job{hwnd, std::move(title), id});
    work_.notify_one();
  }
  // A window that has kept the worker longer than a caller waits does not
  // answer: waiting behind it would gain nothing.
  const auto now = std::chrono::steady_clock::now();
  if (busy_ && now - busy_since_ >= wait) return Outcome::kPending;
  waited_id_ = id;
  result_.reset();
  done_.wait_until(lock, now + wait, [this] { return result_.has_value(); });
  waited_id_ = 0;
  if (!result_) return Outcome::kPending;
  return *result_ ? Outcome::kTaken : Outcome::kRefused;
}

void TitleWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to write
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    busy_since_ = std::chrono::steady_clock::now();
    if (!job.retry) job.give_up = busy_since_ + retry_for_;
    lock.unlock();
    Sent sent = Send(job.hwnd, job.title, job.retry);
    lock.lock();
    // Until the window answers: the system may have dropped the write that
    // timed out, and then the window would keep showing an older title. A
    // newer title for the window, or a write to another one, goes first.
    bool requeued = false;
    while (sent == Sent::kTimedOut && !Queued(job.hwnd) &&
           std::chrono::steady_clock::now() < job.give_up) {
      if (!queue_.empty()) {
        job.retry = true;
        queue_.push_back(std::move(job));
        requeued = true;
        break;
      }
      lock.unlock();
      sent = Send(job.hwnd, job.title, true);
      lock.lock();
    }
    // A caller waiting for this write learns how it ended, if it has.
    if (!requeued && job.id == waited_id_) {
      result_ = sent == Sent::kTaken;
      done_.notify_all();
    }
    busy_ = false;
  }
}

}  // namespace towari::win32
