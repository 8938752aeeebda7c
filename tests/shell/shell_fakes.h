// shell_fakes.h: stand-ins the widget tests share.
#pragma once

#include <string>

#include "towari/sysinfo.h"

namespace towari::shell {

// A system with no information tool at all.
struct NoTools : SysInfoHost {
  bool FileExists(const std::string&) override { return false; }
  std::string FindProgram(const std::string&) override { return {}; }
  bool Start(const std::string&) override { return false; }
};

}  // namespace towari::shell
