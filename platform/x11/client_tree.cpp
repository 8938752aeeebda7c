// client_tree.cpp: ICCCM's search for client windows in the window tree.
#include "client_tree.h"

#include <algorithm>

namespace towari::x11 {
namespace {

constexpr int kMaxTreeDepth = 6;

xcb_get_property_cookie_t WmStateCookie(XcbConnection& x, xcb_window_t w) {
  return xcb_get_property(x.get(), 0 /* delete: no */, w, x.atom(Atom::kWmState),
                          XCB_GET_PROPERTY_TYPE_ANY, 0 /* offset */, 2 /* state, icon window */);
}

}  // namespace

// ICCCM's way to find clients without a manager's list: each child of the
// root is a client when it has WM_STATE, else its nearest descendant with
// WM_STATE is, else itself if mapped and not override-redirect. Searched
// level by level, one round trip per level. Bottom to top, like the tree.
std::vector<xcb_window_t> ClientsFromTree(XcbConnection& x, std::uint32_t max_windows,
                                          const std::function<void()>& after_each_level) {
  auto root_tree = xcb_query_tree(x.get(), x.root());
  x.Flush();
  auto tree = x.Await<xcb_query_tree_reply_t>(root_tree.sequence);
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const std::vector<xcb_window_t> tops(
      children, children + std::min<int>(xcb_query_tree_children_length(tree.get()),
                                         static_cast<int>(max_windows)));

  std::vector<xcb_window_t> client(tops.size(), XCB_WINDOW_NONE);
  std::vector<bool> plain_window(tops.size(), false);
  std::vector<std::vector<xcb_window_t>> level(tops.size());
  for (std::size_t i = 0; i < tops.size(); ++i) level[i] = {tops[i]};

  struct Probe {
    std::size_t top;
    xcb_window_t window;
    xcb_get_property_cookie_t wm_state;
    xcb_query_tree_cookie_t tree;
    xcb_get_window_attributes_cookie_t attributes;
  };
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    std::vector<Probe> probes;
    for (std::size_t i = 0; i < tops.size(); ++i) {
      for (xcb_window_t w : level[i]) {
        if (probes.size() >= max_windows) break;
        Probe p{i, w, WmStateCookie(x, w), xcb_query_tree(x.get(), w), {}};
        if (depth == 0) p.attributes = xcb_get_window_attributes(x.get(), w);
        probes.push_back(p);
      }
      level[i].clear();
    }
    if (probes.empty()) break;
    x.Flush();
    for (const Probe& p : probes) {
      const auto state = x.Await<xcb_get_property_reply_t>(p.wm_state.sequence);
      const bool has_state = state && state->type == x.atom(Atom::kWmState);
      auto subtree = x.Await<xcb_query_tree_reply_t>(p.tree.sequence);
      if (depth == 0) {
        auto a = x.Await<xcb_get_window_attributes_reply_t>(p.attributes.sequence);
        plain_window[p.top] =
            a && a->map_state != XCB_MAP_STATE_UNMAPPED && !a->override_redirect;
      }
      if (client[p.top] != XCB_WINDOW_NONE) continue;
      if (has_state) {
        client[p.top] = p.window;
        level[p.top].clear();
      } else if (subtree) {
        const xcb_window_t* sub = xcb_query_tree_children(subtree.get());
        level[p.top].insert(level[p.top].end(), sub,
                            sub + xcb_query_tree_children_length(subtree.get()));
      }
    }
    after_each_level();
    if (!x.ok()) return {};
  }

  std::vector<xcb_window_t> clients;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    if (client[i] != XCB_WINDOW_NONE) {
      clients.push_back(client[i]);
    } else if (plain_window[i]) {
      clients.push_back(tops[i]);
    }
  }
  return clients;
}

}  // namespace towari::x11
