// file_read.h: a file opened for reading at chosen offsets, the system's
// own way: POSIX (file_read_posix.cpp) or Windows, with wide paths
// (file_read_win32.cpp). Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "towari/decoded_text.h"
#include "towari/text_store.h"

namespace towari {

class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens a regular file; NotFound, AccessDenied, IsDirectory, or
  // ReadFailed for anything else (a device, a pipe, a file another program
  // holds shut). Never waits for a writer.
  LoadError Open(const std::string& path);
  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads exactly n bytes at `at`; false when the file ends first or
  // reading fails (an I/O error is no end of the file). Parts of the file
  // may be read from several threads at once.
  bool ReadAt(char* out, std::size_t n, std::uint64_t at) const;
  // Whether the file ends at `at`: nothing more to read, and no error.
  bool EndsAt(std::uint64_t at) const;

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
  std::uint64_t size_ = 0;
};

#ifndef _WIN32
// Reads standard input to its end, at most max_bytes (else TooLarge). A
// terminal is refused (ReadFailed): nobody would know it waits for typing.
// So is input that stops for `idle_ms` without ending: the window waits for
// the text, and must not wait for ever.
LoadError ReadStandardInput(ByteBuffer& out, std::uint64_t max_bytes, int idle_ms);
#endif

}  // namespace towari
