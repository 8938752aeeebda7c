// shell_fakes.h: stand-ins the widget tests share.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "towari/global_keys.h"
#include "towari/sysinfo.h"

namespace towari::shell {

// A system with no information tool at all.
struct NoTools : SysInfoHost {
  bool FileExists(const std::string&) override { return false; }
  std::string FindProgram(const std::string&) override { return {}; }
  bool Start(const std::string&) override { return false; }
};

// Global keys that are all had at once, but for those `statuses` names.
struct FakeGlobalKeys : GlobalKeys {
  std::vector<std::vector<KeyBinding>> takes;
  int releases = 0;
  std::map<std::string, KeyStatus> statuses;  // by chord text; else held
  bool available = true;
  bool Available(std::string* why) const override {
    if (!available && why) *why = "ここにはグローバルキーがありません";
    return available;
  }
  void Take(const std::vector<KeyBinding>& bindings) override {
    takes.push_back(bindings);
    std::vector<KeyOutcome> o;
    for (const KeyBinding& b : bindings) {
      auto it = statuses.find(ToText(b.chord));
      o.push_back({b.action, b.chord, it == statuses.end() ? KeyStatus::kHeld : it->second, {}});
    }
    Report(o);
  }
  void ReleaseAll() override { ++releases; }
  void Press(KeyAction a, bool repeat = false) { Pressed(a, repeat); }
};

}  // namespace towari::shell
