// win32_registry.h: read access to the Windows registry, over advapi32's
// wide calls.
//
// Keys are opened with KEY_READ only: reading a value needs no more, and
// asking write access to HKEY_LOCAL_MACHINE fails for a user who is not an
// administrator (or, under UAC, is answered from a virtualized copy).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "towari/sysinfo.h"

namespace towari {

// The predefined key as its 32-bit value, like kHkeyLocalMachine in
// sysinfo.h. Roots may also be given sign-extended, as <windows.h> has them.
inline constexpr std::uintptr_t kHkeyCurrentUser = 0x80000001;

class Win32Registry final : public Registry {
 public:
  // Key and value names are UTF-8.
  bool KeyExists(std::uintptr_t root, std::string_view key) override;
  // String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come back as UTF-8,
  // their stored NULs kept, but a REG_EXPAND_SZ expanded (its environment
  // variables replaced) and ending in one NUL; every other type as its stored
  // bytes (a REG_DWORD as its 4 little-endian bytes).
  std::optional<RegistryValue> Query(std::uintptr_t root, std::string_view key,
                                     std::string_view name) override;
};

}  // namespace towari
