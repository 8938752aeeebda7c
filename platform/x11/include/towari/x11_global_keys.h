// x11_global_keys.h: global keys as passive key grabs on the root window,
// over a connection of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "towari/global_keys.h"

namespace towari {

class X11GlobalKeys final : public GlobalKeys {
 public:
  // nullptr: $DISPLAY.
  explicit X11GlobalKeys(const char* display_name = nullptr);
  ~X11GlobalKeys() override;  // lets go of every key
  X11GlobalKeys(const X11GlobalKeys&) = delete;
  X11GlobalKeys& operator=(const X11GlobalKeys&) = delete;

  bool connected() const;

  bool Available(std::string* why) const override;
  void Take(const std::vector<KeyBinding>& bindings) override;
  void ReleaseAll() override;
  int NoticeDescriptor() const override;
  void ReadNotices() override;

  // How many (keycode, modifiers) grabs are held now, for tests.
  std::size_t grab_count() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace towari
