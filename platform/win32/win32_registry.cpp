// win32_registry.cpp: registry reads over advapi32.
#include "towari/win32_registry.h"

#include "utf16.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace towari {
namespace {

struct KeyCloser {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Predefined keys are 32-bit values that <windows.h> sign-extends; callers
// may pass either form. Anything else is taken as an open key's handle.
HKEY ToHkey(std::uintptr_t root) {
  const auto low = static_cast<std::uint32_t>(root);
  const std::uintptr_t high = root >> 16 >> 16;  // no shift past the width on 32 bits
  const bool predefined =
      low >= 0x80000000u && low <= 0x80000006u && (high == 0 || high == (UINTPTR_MAX >> 16 >> 16));
  if (predefined) {
    return reinterpret_cast<HKEY>(static_cast<INT_PTR>(static_cast<LONG>(low)));
  }
  return reinterpret_cast<HKEY>(root);
}

Key Open(std::uintptr_t root, std::string_view name) {
  HKEY key = nullptr;
  const std::wstring wide = win32::Widen(name);
  if (::RegOpenKeyExW(ToHkey(root), wide.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return Key(key);
}

bool IsString(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The %NAME% references of an expandable string replaced by the variables'
// values, as Windows itself reads such a value; a name that is no variable
// stays as it is. Ends in one NUL, as a stored string does.
std::wstring Expand(const std::wstring& units) {
  const std::wstring text(units.c_str());  // up to the first NUL
  std::wstring out(text.size() + 1, L'\0');
  // The environment may change between the calls: a few tries with the new size.
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD need =
        ::ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (need == 0) break;
    if (need <= out.size()) {
      out.resize(need);
      return out;
    }
    out.assign(need, L'\0');
  }
  return text + L'\0';
}

}  // namespace

bool Win32Registry::KeyExists(std::uintptr_t root, std::string_view key) {
  return Open(root, key) != nullptr;
}

std::optional<RegistryValue> Win32Registry::Query(std::uintptr_t root, std::string_view key,
                                                  std::string_view name) {
  Key opened = Open(root, key);
  if (!opened) return std::nullopt;
  const std::wstring wide_name = win32::Widen(name);

  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(opened.get(), wide_name.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The value may grow between the two reads: a few tries with the new size.
  std::string bytes(size, '\0');
  LSTATUS status = ERROR_MORE_DATA;
  for (int tries = 0; status == ERROR_MORE_DATA && tries < 4; ++tries) {
    size = static_cast<DWORD>(bytes.size());
    status = ::RegQueryValueExW(opened.get(), wide_name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(bytes.data()), &size);
    bytes.resize(size);
  }
  if (status != ERROR_SUCCESS) return std::nullopt;

  RegistryValue value;
  value.type = type;
  if (IsString(type)) {
    std::wstring units(bytes.size() / sizeof(wchar_t), L'\0');
    bytes.copy(reinterpret_cast<char*>(units.data()), units.size() * sizeof(wchar_t));
    value.data = win32::Narrow(type == REG_EXPAND_SZ ? Expand(units) : units);
  } else {
    value.data = std::move(bytes);
  }
  return value;
}

}  // namespace towari
