// xcb_reply.h: ownership of what xcb hands back (replies, events, keycode
// lists), which the caller frees with free().
#pragma once

#include <cstdlib>
#include <memory>

namespace towari::x11 {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace towari::x11
