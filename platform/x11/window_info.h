// window_info.h: what one enumeration reads of each window, as plain data,
// and the requests and checks that turn a property reply into it.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xcb_connection.h"

namespace towari::x11 {

// What an enumeration reads of each title: far beyond what a title bar shows.
constexpr std::uint32_t kMaxTitleBytes = 64 * 1024;
static_assert(kMaxTitleBytes % 4 == 0);

// ICCCM WM_STATE values.
constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

struct Property {
  bool exists = false;
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
};

// What one enumeration reads of each window.
struct WindowInfo {
  bool alive = false;
  Property net_wm_name;
  Property wm_name;
  std::optional<std::uint32_t> wm_state;
  bool mapped = false;
  // A panel, dock or the desktop itself: the desktop's own furniture, which
  // is neither listed nor searched.
  bool shell_window = false;
  std::optional<std::string> title;  // decoded once, when read or written
};

// Shared between the kept windows and the enumerations that use them; a
// write replaces the pointer, never the pointee.
using InfoPtr = std::shared_ptr<const WindowInfo>;

inline const InfoPtr& GoneInfo() {
  static const InfoPtr gone = std::make_shared<const WindowInfo>();
  return gone;
}

// The windows of one enumeration as they were read at its start.
struct Snapshot {
  bool wm_live = false;
  // Topmost first; null where not read yet (see WindowCache::ReadRest).
  std::vector<std::pair<xcb_window_t, InfoPtr>> windows;
  // Indices sorted by handle, made when first needed: a step's search mostly
  // asks only about the window it is visiting.
  std::vector<std::uint32_t> by_handle;
  bool indexed = false;
  std::size_t visiting = 0;  // the callback's window, which it asks about most

  void Index() {
    indexed = true;
    by_handle.resize(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) by_handle[i] = static_cast<std::uint32_t>(i);
    std::sort(by_handle.begin(), by_handle.end(), [&](std::uint32_t a, std::uint32_t b) {
      return windows[a].first < windows[b].first;
    });
  }

  // Every entry of the window (a list may name a window twice).
  template <typename F>
  void ForEach(xcb_window_t w, F&& f) {
    if (!indexed) Index();
    auto it = std::lower_bound(by_handle.begin(), by_handle.end(), w,
                               [&](std::uint32_t i, xcb_window_t key) { return windows[i].first < key; });
    for (; it != by_handle.end() && windows[*it].first == w; ++it) f(windows[*it].second);
  }

  const InfoPtr* Find(xcb_window_t w) {
    if (visiting < windows.size() && windows[visiting].first == w) return &windows[visiting].second;
    const InfoPtr* found = nullptr;
    ForEach(w, [&](const InfoPtr& info) {
      if (!found) found = &info;
    });
    return found;
  }
};

// Type, format and length are checked before anything is copied.
inline Property ToProperty(const xcb_get_property_reply_t* reply) {
  Property p;
  if (!reply || reply->type == XCB_ATOM_NONE) return p;
  if (reply->format != 8 && reply->format != 16 && reply->format != 32) return p;
  const int length = xcb_get_property_value_length(reply);
  if (length < 0 ||
      static_cast<std::uint64_t>(length) != std::uint64_t{reply->value_len} * (reply->format / 8))
    return p;
  p.exists = true;
  p.type = reply->type;
  p.format = reply->format;
  p.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<std::size_t>(length));
  return p;
}

inline xcb_get_property_cookie_t GetProperty(XcbConnection& x, xcb_window_t w, xcb_atom_t property,
                                             std::uint32_t max_bytes) {
  return xcb_get_property(x.get(), 0 /* delete: no */, w, property, XCB_GET_PROPERTY_TYPE_ANY,
                          0 /* offset */, max_bytes / 4 /* length in 32-bit units */);
}

inline Property AwaitProperty(XcbConnection& x, xcb_get_property_cookie_t cookie) {
  return ToProperty(x.Await<xcb_get_property_reply_t>(cookie.sequence).get());
}

inline std::vector<std::uint32_t> Longs(const Property& p, xcb_atom_t type) {
  std::vector<std::uint32_t> out;
  if (!p.exists || p.type != type || p.format != 32) return out;
  out.resize(p.bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), p.bytes.data(), out.size() * 4);
  return out;
}

inline xcb_window_t FirstWindow(const Property& p) {
  const auto windows = Longs(p, XCB_ATOM_WINDOW);
  return windows.empty() ? xcb_window_t{XCB_WINDOW_NONE} : windows.front();
}

}  // namespace towari::x11
