// text_store.h: the hidden store that holds the loaded text in lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace towari {

class TextNavigation;

enum class LoadError {
  None,
  NotFound,      // no such file
  AccessDenied,  // exists but may not be read
  IsDirectory,   // a folder, not a file
  NotText,       // binary data, e.g. full of NUL bytes
  TooLarge,      // more than the store can index
  ReadFailed,    // an I/O error, or the file changed while it was read
  Cancelled,     // stopped by the user before it was done
  NotABook,          // an EPUB whose package or contents are missing or broken
  Protected,         // an EPUB whose contents are encrypted (DRM)
  TooLargeUnpacked,  // an archive that unpacks to more than its limits
  NoBookReader,      // an EPUB, and the book reader is not installed or does not load
};

struct LoadResult {
  LoadError error = LoadError::None;
  std::string encoding;  // what the text was decoded from, when loaded
  bool ok() const { return error == LoadError::None; }
};

// A load running on another thread: how far it has got, and its stop.
struct LoadProgress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};  // 0 until known; done reaches it at the end
  std::atomic<bool> cancel{false};
};

// A file read and decoded, not yet in a store.
class PreparedText {
 public:
  virtual ~PreparedText() = default;
  std::string path;
  LoadResult result;
};

// Lines are numbered from 0. A line that ends a paragraph is copied with CR LF
// after its text; a line that a wrap ends is copied without. The store's text
// is UTF-8.
class TextStore {
 public:
  static constexpr int kLineBufferSize = 255;

  virtual ~TextStore() = default;

  // Number of lines; 1 for an empty store.
  virtual int GetLineCount() const = 0;

  // Copies line `index` to the start of buffer, without a terminating NUL and
  // never more than capacity bytes (nor a split character). Returns the number
  // of bytes copied; 0 and nothing copied for an index outside the lines.
  virtual int GetLine(int index, char* buffer, int capacity) const = 0;

  // Replaces the whole text with the file's. On failure the store keeps the
  // text it had and the result says why.
  virtual LoadResult LoadFile(const std::string& path) = 0;

  // A load in two halves, so that a large file need not hold up the
  // store's thread: Prepare reads and decodes, on any thread, and changes
  // nothing the store shows; Adopt puts the text in, on the store's own
  // thread, or keeps the old text and says why. A store whose loads do not
  // split (LoadsApart false) does all of it in Adopt.
  virtual bool LoadsApart() const { return false; }
  virtual std::unique_ptr<PreparedText> Prepare(const std::string& path, LoadProgress& /*progress*/) const {
    auto text = std::make_unique<PreparedText>();
    text->path = path;
    return text;
  }
  virtual LoadResult Adopt(std::unique_ptr<PreparedText> text) {
    if (!text) return {LoadError::ReadFailed, {}};
    if (!text->result.ok()) return text->result;
    return LoadFile(text->path);
  }

  // Offsets of lines, find, breaking again at another width; nullptr for a
  // store that offers none of them.
  virtual TextNavigation* Navigation() { return nullptr; }

  // How later loads read: the notation of Aozora Bunko files left out, and
  // the encoding a file is read as when the user chose one (a name of
  // Encodings(); empty: the guess). Safe to call while a load runs; that
  // load may or may not take it. A store without these ignores them.
  virtual void SetCleanAozora(bool /*on*/) {}
  virtual void SetEncodingFor(const std::string& /*path*/, const std::string& /*encoding*/) {}
  virtual std::string EncodingFor(const std::string& /*path*/) const { return {}; }
  // The encodings a file can be read as, by their names.
  virtual std::vector<std::string> Encodings() const { return {}; }
};

}  // namespace towari
