// sysinfo.cpp: the About box's system-information tool, found in the registry.
#include "towari/sysinfo.h"

#include <cstring>

namespace towari {

bool GetKeyValue(Registry& registry, std::uintptr_t root, std::string_view key_name,
                 std::string_view value_name, std::string& value) {
  if (!registry.KeyExists(root, key_name)) {
    value.clear();
    return false;
  }
  auto stored = registry.Query(root, key_name, value_name);
  if (!stored) {
    value.clear();
    return false;
  }
  // The text ends at the stored size, less its terminating NULs: programs
  // that write the size generously store more than one.
  std::string text = stored->data.substr(0, 1024);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // An expandable string comes already expanded from the platform's registry.
  if (stored->type == kRegSz || stored->type == kRegExpandSz) {
    value = text;
  } else if (stored->type == kRegDword && stored->data.size() >= 4) {
    // Little-endian, unsigned: 0xDEADBEEF reads 3735928559, not a negative number.
    std::uint32_t n = 0;
    std::memcpy(&n, stored->data.data(), 4);
    value = std::to_string(n);
  }
  return true;
}

bool StartSysInfo(Registry& registry, SysInfoHost& host) {
  // Once the registry names the tool, starting it is the answer: a tool that
  // will not start gets the message, not another program in its place.
  std::string value;
  if (GetKeyValue(registry, kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                  "PATH", value)) {
    return !value.empty() && host.Start(value);
  }
  if (GetKeyValue(registry, kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools Location",
                  "MSINFO", value)) {
    const std::string exe = value + "\\MSINFO32.EXE";
    return host.FileExists(exe) && host.Start(exe);
  }
  for (std::string_view tool : kSysInfoTools) {
    std::string path = host.FindProgram(std::string(tool));
    if (!path.empty() && host.Start(path)) return true;
  }
  return false;
}

}  // namespace towari
