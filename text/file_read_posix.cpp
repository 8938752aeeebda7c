// file_read_posix.cpp: reading a file with pread(2), not mmap: a file that an
// editor truncates while it is mapped would kill us with SIGBUS.
#include "file_read.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace towari {
namespace {

// Reads files at explicit offsets with pread, and standard input as a stream, turning errno values
// and unsuitable file kinds into a LoadError. Open stores the descriptor and the size, so it has
// to succeed before ReadAt and EndsAt mean anything. As pread leaves the descriptor's own position
// alone, these two can run on several threads at once. The size is taken once, so a file that
// shrinks or grows later shows up only as a false result from them.
LoadError OpenError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return LoadError::NotFound;
    case EACCES:
    case EPERM:
      return LoadError::AccessDenied;
    case EISDIR:
      return LoadError::IsDirectory;
    default:
      return LoadError::ReadFailed;
  }
}

}  // namespace

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

LoadError FileReader::Open(const std::string& path) {
  // open would stop at an embedded NUL and so name a different, shorter path.
  if (path.empty() || path.find('\0') != std::string::npos) return LoadError::NotFound;
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return OpenError(errno);
  // Stored before the checks below, so that the destructor closes the descriptor on their early
  // returns too.
  handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return LoadError::ReadFailed;
  if (S_ISDIR(st.st_mode)) return LoadError::IsDirectory;
  if (!S_ISREG(st.st_mode)) return LoadError::ReadFailed;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return LoadError::None;
}

bool FileReader::ReadAt(char* out, std::size_t n, std::uint64_t at) const {
  std::size_t got = 0;
  // pread may give less than asked: with n = 10 and 4 bytes got, the next call asks for 6 at at +
  // 4.
  while (got < n) {
    const ssize_t r =
        ::pread(static_cast<int>(handle_), out + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool FileReader::EndsAt(std::uint64_t at) const {
  char extra;
  for (;;) {
    const ssize_t r = ::pread(static_cast<int>(handle_), &extra, 1, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    return r == 0;
  }
}

LoadError ReadStandardInput(ByteBuffer& out, std::uint64_t max_bytes, int idle_ms) {
  if (isatty(STDIN_FILENO)) return LoadError::ReadFailed;
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    // The wait starts afresh on each pass, so idle_ms bounds one pause, not the whole read.
    const int ready = poll(&in, 1, idle_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return LoadError::ReadFailed;  // quiet for too long, or broken
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return LoadError::ReadFailed;
    if (n == 0) break;
    // Checked before appending, so bytes never outgrows the limit; exactly max_bytes still passes.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return LoadError::TooLarge;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ByteBuffer buf = ByteBuffer::Copy(bytes);
  if (!buf.ok()) return LoadError::TooLarge;
  out = std::move(buf);
  return LoadError::None;
}

}  // namespace towari
