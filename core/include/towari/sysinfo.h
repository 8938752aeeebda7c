// sysinfo.h: the About box's road to the system-information tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace towari {

// The registry's value types and root key, by their numbers; named apart from
// <windows.h>'s macros, so that the two go together in any order.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uintptr_t kHkeyLocalMachine = 0x80000002;

struct RegistryValue {
  std::uint32_t type = 0;
  std::string data;  // the stored bytes
};

// Read access to a registry. Platforms without one have an empty registry.
class Registry {
 public:
  virtual ~Registry() = default;
  virtual bool KeyExists(std::uintptr_t root, std::string_view key) = 0;
  virtual std::optional<RegistryValue> Query(std::uintptr_t root, std::string_view key,
                                             std::string_view name) = 0;
};

class EmptyRegistry final : public Registry {
 public:
  bool KeyExists(std::uintptr_t, std::string_view) override { return false; }
  std::optional<RegistryValue> Query(std::uintptr_t, std::string_view, std::string_view) override {
    return std::nullopt;
  }
};

// Reads a string or DWORD value as text, a string without its terminating
// NULs; false (and value empty) when the key or the value is missing. A value
// of another type leaves `value` as it was. A Registry gives expandable (kRegExpandSz)
// values expanded; GetKeyValue reads them as strings.
bool GetKeyValue(Registry& registry, std::uintptr_t root, std::string_view key_name,
                 std::string_view value_name, std::string& value);

// What starting the tool needs from the system.
class SysInfoHost {
 public:
  virtual ~SysInfoHost() = default;
  virtual bool FileExists(const std::string& path) = 0;
  // Full path of a program found on PATH, or empty.
  virtual std::string FindProgram(const std::string& name) = 0;
  // Starts the program directly, no shell between; false when it did not start.
  virtual bool Start(const std::string& program) = 0;
};

// Tools tried in this order when the registry names none.
inline constexpr std::string_view kSysInfoTools[] = {
    "hardinfo", "kinfocenter", "gnome-system-monitor", "mate-system-monitor", "xfce4-taskmanager",
};

// True when a tool was started; false means "show the message". The tool
// the registry names is the only one tried; the list above only when it
// names none.
bool StartSysInfo(Registry& registry, SysInfoHost& host);

}  // namespace towari
