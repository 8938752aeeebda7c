// text_store_fuzz.cpp: any bytes as a text file, loaded by the store and read
// back line by line with buffers of several sizes.
//
// Checked for every input: the store and DecodeText agree on the text; the
// text is well-formed UTF-8; there is at least one line; no copy passes its
// capacity, splits a character or carries CR or LF except one whole CR LF at
// a paragraph's end; lines fit the 255-byte buffer and the wrap margin; and
// the lines copied whole give back every byte of the text, breaks as CR LF.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "towari/file_text_store.h"
#include "towari/text_decode.h"
#include "towari/text_lines.h"

#include "fuzz_check.h"

namespace towari {
namespace {

// Capacities around the edges that matter: a character's length, the CR LF
// pair, the store's own buffer.
constexpr int kCapacities[] = {1, 2, 3, 4, 5, 7, 64, 111, 252, 253, 254, 255, 256, 1024};

// Length of a well-formed UTF-8 character at s[i], or 0.
std::size_t CharLength(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n;
  char32_t c;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  const bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return n;
}

bool WellFormed(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = CharLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char32_t CodePoint(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = static_cast<unsigned char>(s[i]);
  char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

// Columns up to the last character that is not a space: spaces at a break
// hang past the margin.
int ColumnsBeforeTrailingSpaces(std::string_view line) {
  int cols = 0, upto_last_ink = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t n = CharLength(line, i);
    const char32_t c = CodePoint(line, i, n);
    cols += c == ' ' ? 1 : ColumnWidth(c);
    if (c != ' ') upto_last_ink = cols;
    i += n;
  }
  return upto_last_ink;
}

// Every paragraph break (CR LF, LF or a lone CR) as CR LF.
std::string BreaksAsCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Copies line `index` into a heap block of exactly `capacity` bytes, so that
// AddressSanitizer sees a write past it.
std::string Copy(const TextStore& store, int index, int capacity) {
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(capacity)]);
  const int n = store.GetLine(index, buffer.get(), capacity);
  FUZZ_CHECK(n >= 0 && n <= capacity);
  return std::string(buffer.get(), static_cast<std::size_t>(n));
}

void CheckStore(const FileTextStore& store, std::string_view text) {
  const int count = store.GetLineCount();
  FUZZ_CHECK(count >= 1);

  // Outside the lines nothing is copied, not even into the first byte.
  for (int index : {-1, count, count + 1}) {
    char guard[4] = {'#', '#', '#', '#'};
    FUZZ_CHECK(store.GetLine(index, guard, sizeof guard) == 0);
    FUZZ_CHECK(std::string_view(guard, sizeof guard) == "####");
  }
  FUZZ_CHECK(store.GetLine(0, nullptr, 255) == 0);
  {
    char guard = '#';
    FUZZ_CHECK(store.GetLine(0, &guard, 0) == 0 && guard == '#');
  }

  std::string joined;
  for (int i = 0; i < count; ++i) {
    const std::string whole = Copy(store, i, TextStore::kLineBufferSize);
    const bool has_break = whole.size() >= 2 && whole.ends_with("\r\n");
    const std::string_view content(whole.data(), whole.size() - (has_break ? 2 : 0));
    FUZZ_CHECK(content.find_first_of("\r\n") == std::string_view::npos);
    FUZZ_CHECK(content.size() <= kMaxLineBytes);
    FUZZ_CHECK(WellFormed(content));
    FUZZ_CHECK(ColumnsBeforeTrailingSpaces(content) <= kWrapColumns);
    // The last line ends the text, not a paragraph; a wrapped line has text.
    if (i == count - 1) FUZZ_CHECK(!has_break);
    if (!has_break && i != count - 1) FUZZ_CHECK(!content.empty());

    for (int capacity : kCapacities) {
      const std::string part = Copy(store, i, capacity);
      FUZZ_CHECK(whole.starts_with(part));
      if (part.size() < whole.size()) {
        // Cut short: on a character boundary, and never half a CR LF.
        FUZZ_CHECK(part.size() <= content.size());
        FUZZ_CHECK(WellFormed(part));
        const std::size_t next = CharLength(whole, part.size());
        FUZZ_CHECK(part.size() + next > static_cast<std::size_t>(capacity) ||
                   part.size() == content.size());
        if (part.size() == content.size())
          FUZZ_CHECK(content.size() + 2 > static_cast<std::size_t>(capacity));
      }
    }
    joined += whole;
  }
  FUZZ_CHECK(joined == BreaksAsCrLf(text));
}

struct TempFile {
  std::string path;
  int fd = -1;
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/towari-fuzz-text.XXXXXX";
    fd = mkstemp(path.data());
    FUZZ_CHECK(fd >= 0);
  }
  ~TempFile() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
  void Write(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      FUZZ_CHECK(n > 0);
      done += static_cast<std::size_t>(n);
    }
  }
};

}  // namespace
}  // namespace towari

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace towari;
  static TempFile file;
  file.Write(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The string overload works on a copy; the store reuses its read buffer.
  const DecodedText decoded = DecodeText(bytes);
  FileTextStore store;
  const LoadResult result = store.LoadFile(file.path);

  // A zip's signature makes it a book or nothing: read as one, or refused
  // with a verdict, and the store left as it was.
  if (bytes.starts_with(std::string_view("PK\x03\x04", 4))) {
    const LoadError e = result.error;
    FUZZ_CHECK(result.ok() || e == LoadError::NotText || e == LoadError::NotABook ||
               e == LoadError::Protected || e == LoadError::TooLargeUnpacked);
    if (!result.ok()) FUZZ_CHECK(store.GetLineCount() == 1 && Copy(store, 0, 255).empty());
    return 0;
  }
  if (decoded.status == DecodeStatus::NotText) {
    FUZZ_CHECK(result.error == LoadError::NotText);
    FUZZ_CHECK(store.GetLineCount() == 1 && Copy(store, 0, 255).empty());
    return 0;
  }
  FUZZ_CHECK(decoded.status == DecodeStatus::Ok);
  FUZZ_CHECK(result.ok());
  FUZZ_CHECK(result.encoding == EncodingName(decoded.encoding));
  const std::string_view text = decoded.text.view();
  FUZZ_CHECK(WellFormed(text));
  FUZZ_CHECK(decoded.replaced_bytes <= size);
  // Nothing lost: only replaced bytes may be missing from valid UTF-8 input.
  if (decoded.encoding == Encoding::Utf8 && decoded.replaced_bytes == 0) {
    const std::size_t bom = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    FUZZ_CHECK(text == bytes.substr(bom));
  }

  std::vector<std::uint32_t> starts;
  FUZZ_CHECK(BreakLines(text, starts));
  FUZZ_CHECK(!starts.empty() && starts.front() == 0);
  for (std::size_t i = 1; i < starts.size(); ++i) FUZZ_CHECK(starts[i] > starts[i - 1]);
  FUZZ_CHECK(starts.back() <= text.size());
  FUZZ_CHECK(static_cast<int>(starts.size()) == store.GetLineCount());

  CheckStore(store, text);
  return 0;
}
