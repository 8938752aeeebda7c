// utf16.h: UTF-8 <-> UTF-16 for the wide Win32 calls.
#pragma once

#include <string>
#include <string_view>

namespace towari::win32 {

// Malformed input becomes U+FFFD rather than failing: a title is never lost.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace towari::win32
