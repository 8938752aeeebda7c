// file_read_win32.cpp: reading a file through CreateFileW and ReadFile at
// offsets. The UTF-8 path becomes UTF-16, so any file name opens, Japanese
// ones included, whatever the system code page; a long absolute path goes
// with the \\?\ prefix.
#include "file_read.h"

#include <windows.h>

#include <climits>

namespace towari {
namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Without a fallback: a path that is not UTF-8 names no file.
bool WidePath(const std::string& utf8, std::wstring& out) {
  if (utf8.empty() || utf8.size() > INT_MAX || utf8.find('\0') != std::string::npos) return false;
  const int in = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, wide.data(), n);
  // Paths longer than MAX_PATH open only in their \\?\ form, which must be
  // absolute and free of "." and "..".
  std::wstring full(32768, L'\0');
  const DWORD len = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (len > 0 && len < full.size() && len >= MAX_PATH && full.rfind(L"\\\\?\\", 0) != 0) {
    full.resize(len);
    wide = full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  }
  out = std::move(wide);
  return true;
}

LoadError OpenError(DWORD err, const std::wstring& path) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return LoadError::NotFound;
    case ERROR_ACCESS_DENIED: {
      // A folder opens only with backup semantics; without them it is
      // refused like a file we may not read.
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return LoadError::IsDirectory;
      return LoadError::AccessDenied;
    }
    default:  // a sharing or lock violation among them: another program holds it
      return LoadError::ReadFailed;
  }
}

// One ReadFile at an offset; false on an error, got = 0 at the end.
bool ReadOnce(HANDLE h, char* out, DWORD n, std::uint64_t at, DWORD& got) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  got = 0;
  if (ReadFile(h, out, n, &got, &where)) return true;
  return GetLastError() == ERROR_HANDLE_EOF;
}

}  // namespace

FileReader::~FileReader() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

LoadError FileReader::Open(const std::string& path) {
  std::wstring wide;
  if (!WidePath(path, wide)) return LoadError::NotFound;
  // Shared for writing and deleting: an editor that has the file open, or
  // saves it meanwhile, is not in our way.
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenError(GetLastError(), wide);
  handle_ = reinterpret_cast<std::intptr_t>(h);
  // Devices (NUL, CON, COM1) and pipes are no files to load.
  if (GetFileType(h) != FILE_TYPE_DISK) return LoadError::ReadFailed;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(h, &info)) return LoadError::ReadFailed;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return LoadError::IsDirectory;
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return LoadError::None;
}

bool FileReader::ReadAt(char* out, std::size_t n, std::uint64_t at) const {
  constexpr std::size_t kChunk = std::size_t{1} << 30;  // ReadFile counts in 32 bits
  std::size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(n - done < kChunk ? n - done : kChunk);
    DWORD got = 0;
    if (!ReadOnce(AsHandle(handle_), out + done, want, at + done, got) || got == 0) return false;
    done += got;
  }
  return true;
}

bool FileReader::EndsAt(std::uint64_t at) const {
  char extra;
  DWORD got = 0;
  return ReadOnce(AsHandle(handle_), &extra, 1, at, got) && got == 0;
}

}  // namespace towari
