// win32_global_keys.h: global keys as hot keys (RegisterHotKey) of a
// message-only window, whose WM_HOTKEY messages the thread's message loop
// (Qt's, or a test's) dispatches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "towari/global_keys.h"

namespace towari {

class Win32GlobalKeys final : public GlobalKeys {
 public:
  Win32GlobalKeys();
  ~Win32GlobalKeys() override;  // unregisters every hot key
  Win32GlobalKeys(const Win32GlobalKeys&) = delete;
  Win32GlobalKeys& operator=(const Win32GlobalKeys&) = delete;

  bool Available(std::string* why) const override;
  void Take(const std::vector<KeyBinding>& bindings) override;
  void ReleaseAll() override;

  // The virtual-key code of a portable key name, 0 for none.
  static unsigned VirtualKey(const std::string& key);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace towari
