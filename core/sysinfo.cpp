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
  // The text ends at the stored size, less a terminating NUL.
  std::string text = stored->data.substr(0, 1024);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  if (stored->type == REG_SZ) {
    value = text;
  } else if (stored->type == REG_DWORD && stored->data.size() >= 4) {
    // Little-endian, unsigned: 0xDEADBEEF reads 3735928559, not a negative number.
    std::uint32_t n = 0;
    std::memcpy(&n, stored->data.data(), 4);
    value = std::to_string(n);
  }
  return true;
}

bool StartSysInfo(Registry& registry, SysInfoHost& host) {
  std::string value;
  if (GetKeyValue(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                  "PATH", value) &&
      host.Start(value)) {
    return true;
  }
  if (GetKeyValue(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location",
                  "MSINFO", value)) {
    std::string exe = value + "\\MSINFO32.EXE";
    if (host.FileExists(exe) && host.Start(exe)) return true;
  }
  for (std::string_view tool : kSysInfoTools) {
    std::string path = host.FindProgram(std::string(tool));
    if (!path.empty() && host.Start(path)) return true;
  }
  return false;
}

}  // namespace towari
