// round_trip.h: another client of the desktop, asking the server something
// it answers at once: how long it waits is how long the server kept it
// waiting (a grab held by someone else).
#pragma once

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace towari::testdesk {

class OtherClient {
 public:
  explicit OtherClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~OtherClient() {
    Stop();
    xcb_disconnect(c_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool ok() const { return !xcb_connection_has_error(c_); }

  // One GetInputFocus round trip; nullopt when no answer came within `bound`
  // (the answer, when it comes later, is taken in by the next call).
  std::optional<std::chrono::microseconds> RoundTrip(std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    if (pending_ && !Await(Clock::now() + bound)) return std::nullopt;
    const auto start = Clock::now();
    sequence_ = xcb_get_input_focus(c_).sequence;
    pending_ = true;
    xcb_flush(c_);
    if (!Await(start + bound)) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  }

  // Round trips one after the other on a thread of their own, until Stop();
  // the longest wait is kept (one that got no answer within `give_up` ends
  // the polling and counts as that long).
  void Poll(std::chrono::milliseconds give_up) {
    thread_ = std::thread([this, give_up] {
      while (!stop_) {
        const auto waited = RoundTrip(give_up);
        const auto us = waited ? *waited : std::chrono::microseconds(give_up);
        longest_us_ = std::max<long long>(longest_us_, us.count());
        ++trips_;
        if (!waited) break;
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::chrono::microseconds longest() const { return std::chrono::microseconds(longest_us_.load()); }
  long long trips() const { return trips_; }

 private:
  bool Await(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(c_, sequence_, &reply, &error)) {
        std::free(reply);
        std::free(error);
        pending_ = false;
        return true;
      }
      if (xcb_connection_has_error(c_)) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
    }
  }

  xcb_connection_t* c_;
  unsigned int sequence_ = 0;
  bool pending_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> longest_us_{0};
  std::atomic<long long> trips_{0};
};

}  // namespace towari::testdesk
