// resume.h: where the reader got to in each file, so that a file read before
// opens again at that place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "towari/reader.h"

namespace towari {

// A file as it is recognised again: by its path, or, moved or renamed, by
// its size and the hash of its first block.
struct FileIdentity {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t head_hash = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline constexpr std::size_t kHeadBytes = 64 * 1024;

// 64-bit FNV-1a of the first kHeadBytes of `bytes` and of its size: enough to
// tell one book from another, not a defence against anyone.
std::uint64_t HeadHash(std::string_view head, std::uint64_t size);

// The identity of the file at `path`; nullopt when it cannot be read.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

struct ProgressEntry {
  FileIdentity file;
  std::uint64_t offset = 0;  // where the line shown last begins in the text
  int line = 1;              // that line's number when it was shown
  std::uint64_t order = 0;   // higher is more recent
  std::uint64_t length = 0;  // the text's size then, for how far through it offset is; 0: not known
  std::string encoding;      // what the user chose to read it as; empty: the guess
  friend bool operator==(const ProgressEntry&, const ProgressEntry&) = default;
};

class ProgressBook {
 public:
  static constexpr std::size_t kMaxEntries = 200;

  // The entry of this file: the one with its path, else one with its size
  // and hash (the file moved); nullptr for a file never read.
  const ProgressEntry* Find(const FileIdentity& file) const;
  // The most recent entry, or nullptr.
  const ProgressEntry* Latest() const;
  // Replaces this file's entry (found as Find finds it) or adds one, as the
  // most recent; the least recent go beyond kMaxEntries.
  // The encoding the user chose stays.
  void Record(const FileIdentity& file, std::uint64_t offset, int line, std::uint64_t length = 0);
  // The user read this file as `encoding` (empty: as guessed); false when
  // the file has no entry.
  bool SetEncoding(const std::string& path, const std::string& encoding);
  // Forgets the file at `path`; false when it had no entry.
  bool Remove(const std::string& path);
  // The `n` most recent entries, the most recent first.
  std::vector<const ProgressEntry*> Recent(std::size_t n) const;

  const std::vector<ProgressEntry>& entries() const { return entries_; }
  void Assign(std::vector<ProgressEntry> entries);

 private:
  ProgressEntry* FindMutable(const FileIdentity& file);
  std::vector<ProgressEntry> entries_;
  std::uint64_t next_order_ = 1;
};

// The reader's observer that keeps the book while 続きから読む is on.
class Resume final : public ReadingObserver {
 public:
  explicit Resume(ProgressBook& book) : book_(book) {}

  void SetEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Called after each change to the book.
  void SetChangeHandler(std::function<void()> changed) { changed_ = std::move(changed); }

  std::optional<int> StartLine(const std::string& path, TextNavigation* nav) override;
  void Showing(const std::string& path, int line, TextNavigation* nav) override;

  // The files read last, the most recent first, for a menu. While
  // 続きから読む is on, they are the book's; while it is off, the files read
  // in this run (kept nowhere) come first, then the book's.
  std::vector<ProgressEntry> RecentFiles(std::size_t n) const;
  // Takes a file off the list (and out of the book, which is then saved).
  void Forget(const std::string& path);
  // The encoding chosen for `path`: kept in the book while 続きから読む is
  // on, for this run otherwise.
  void ChooseEncoding(const std::string& path, const std::string& encoding);
  // The encodings chosen, by path (the book's, then this run's).
  std::vector<std::pair<std::string, std::string>> ChosenEncodings() const;

 private:
  const FileIdentity* Identity(const std::string& path);

  ProgressBook& book_;
  bool enabled_ = false;
  std::function<void()> changed_;
  std::optional<FileIdentity> current_;  // of the file loaded last
  std::optional<ProgressEntry> last_recorded_;
  ProgressBook run_;  // what was read while 続きから読む was off: never written
};

}  // namespace towari
