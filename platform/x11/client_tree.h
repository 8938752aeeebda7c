// client_tree.h: the top-level clients found from the window tree, for
// desktops whose window manager keeps no stacking list.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "xcb_connection.h"

namespace towari::x11 {

// Bottom to top, at most max_windows per level; after_each_level runs once
// the level's replies are in (the change notices that came with them are
// then queued). Empty when the server does not answer.
std::vector<xcb_window_t> ClientsFromTree(XcbConnection& x, std::uint32_t max_windows,
                                          const std::function<void()>& after_each_level);

}  // namespace towari::x11
