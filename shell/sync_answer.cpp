// sync_answer.cpp: the answer to _TOWARI_SYNC, over Qt's own xcb connection.
#include "sync_answer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

#ifdef TOWARI_SYNC_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace towari::shell {

#ifdef TOWARI_SYNC_XCB
namespace {

xcb_connection_t* Connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

bool OurTopLevel(xcb_window_t window) {
  for (const QWindow* w : QGuiApplication::topLevelWindows()) {
    if (w->handle() && static_cast<xcb_window_t>(w->winId()) == window) return true;
  }
  return false;
}

}  // namespace
#endif

SyncAnswer::SyncAnswer() {
#ifdef TOWARI_SYNC_XCB
  xcb_connection_t* c = Connection();
  if (!c) return;  // another platform plugin: nothing to answer
  auto intern = [c](const char* name) {
    return xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  };
  const xcb_intern_atom_cookie_t sync = intern("_TOWARI_SYNC");
  const xcb_intern_atom_cookie_t synced = intern("_TOWARI_SYNCED");
  for (auto [cookie, atom] : {std::pair{sync, &sync_atom_}, std::pair{synced, &synced_atom_}}) {
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
      *atom = reply->atom;
      std::free(reply);
    }
  }
  if (sync_atom_ && synced_atom_) QCoreApplication::instance()->installNativeEventFilter(this);
#endif
}

SyncAnswer::~SyncAnswer() = default;  // the base takes the filter out

bool SyncAnswer::nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) {
#ifdef TOWARI_SYNC_XCB
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  if (client->type != sync_atom_) return false;
  // Ours whatever its shape: Qt would only warn of a type it does not know.
  if (client->format != 32 || !OurTopLevel(client->window)) return true;
  window_ = client->window;
  serial_ = client->data.data32[0];
  // Several asks before the answer get one answer, with the last serial:
  // it covers the earlier ones too.
  if (!queued_) {
    queued_ = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { Answer(); }, Qt::QueuedConnection);
  }
  return true;
#else
  (void)type;
  (void)message;
  return false;
#endif
}

void SyncAnswer::Answer() {
#ifdef TOWARI_SYNC_XCB
  if (answering_) {  // asked again while the events below are delivered
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { Answer(); }, Qt::QueuedConnection);
    return;
  }
  answering_ = true;
  queued_ = false;
  const xcb_window_t window = window_;
  const std::uint32_t serial = serial_;
  // Qt hands input on to the widgets a step after it reads it from the
  // server, and this call may come before that step: let the events read
  // so far, and what they posted in turn, be delivered first. Bounded, as a
  // running timer always has more.
  QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  for (int pass = 0; loop && pass < 4 && loop->processEvents(QEventLoop::AllEvents); ++pass) {
  }
  answering_ = false;
  xcb_connection_t* c = Connection();
  if (!c || !OurTopLevel(window)) return;  // the window went meanwhile
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, synced_atom_, XCB_ATOM_CARDINAL, 32, 1,
                      &serial);
  xcb_flush(c);
#endif
}

}  // namespace towari::shell
