// sync_answer.h: lets a program outside (a test, a script) wait until this
// one has handled everything it was sent before.
//
// A _TOWARI_SYNC client message (format 32, the first long a serial of the
// sender's choosing) sent to one of our top-level windows is answered, once
// the events before it have been handled, by setting _TOWARI_SYNCED
// (CARDINAL, 32) on that window to the serial. Nothing else in the message
// is read. Nothing runs unless such a message comes: an idle program stays
// asleep. Outside X11 it does nothing.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>

namespace towari::shell {

class SyncAnswer : public QAbstractNativeEventFilter {
 public:
  // Call once the QGuiApplication exists; it takes effect while this lives.
  SyncAnswer();
  ~SyncAnswer() override;
  SyncAnswer(const SyncAnswer&) = delete;
  SyncAnswer& operator=(const SyncAnswer&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  void Answer();
  std::uint32_t sync_atom_ = 0, synced_atom_ = 0;
  std::uint32_t window_ = 0, serial_ = 0;
  bool queued_ = false, answering_ = false;
};

}  // namespace towari::shell
