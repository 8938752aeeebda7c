// resume.cpp: files known again by their size and first bytes, and the place reached in each.
#include "towari/resume.h"

#include <algorithm>
#include <fstream>

namespace towari {

// Remembers the place reached in each file and finds it again after a move or rename, because a
// file's identity holds its path, its size and a hash of its first kHeadBytes bytes and size.
// StartLine identifies a file and looks its entry up in the book; Showing records new places under
// the same cached identity and then calls changed_. StartLine also drops the cached identity and
// the last recorded place, so it has to come before the Showing calls of a newly opened file.
std::uint64_t HeadHash(std::string_view head, std::uint64_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](unsigned char b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (char c : head.substr(0, kHeadBytes)) mix(static_cast<unsigned char>(c));
  // Low byte first by shifting, so the hash does not depend on the machine's byte order: a size of
  // 258 mixes in 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(size >> (8 * i)));
  return h;
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  // A file shorter than kHeadBytes leaves the stream failed at its end; without this the seek
  // would fail and small files would get no identity.
  in.clear();
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(end);
  return FileIdentity{path, size, HeadHash(head, size)};
}

// The same path wins even when size and hash differ, so an edited file keeps its entry. The
// pointer goes into entries_ and is stale once that vector grows or is sorted.
ProgressEntry* ProgressBook::FindMutable(const FileIdentity& file) {
  auto by_path = std::find_if(entries_.begin(), entries_.end(),
                              [&](const ProgressEntry& e) { return e.file.path == file.path; });
  if (by_path != entries_.end()) return &*by_path;
  // Moved or renamed: the same size and first block, the most recent first.
  ProgressEntry* best = nullptr;
  for (ProgressEntry& e : entries_) {
    if (e.file.size == file.size && e.file.head_hash == file.head_hash &&
        (!best || e.order > best->order)) {
      best = &e;
    }
  }
  return best;
}

const ProgressEntry* ProgressBook::Find(const FileIdentity& file) const {
  return const_cast<ProgressBook*>(this)->FindMutable(file);
}

const ProgressEntry* ProgressBook::Latest() const {
  auto it = std::max_element(entries_.begin(), entries_.end(),
                             [](const ProgressEntry& a, const ProgressEntry& b) { return a.order < b.order; });
  return it == entries_.end() ? nullptr : &*it;
}

void ProgressBook::Record(const FileIdentity& file, std::uint64_t offset, int line, std::uint64_t length) {
  ProgressEntry* e = FindMutable(file);
  if (!e) {
    entries_.push_back({});
    e = &entries_.back();
  }
  std::string encoding = std::move(e->encoding);
  *e = ProgressEntry{file, offset, line, next_order_++, length, std::move(encoding)};
  if (entries_.size() > kMaxEntries) {
    std::sort(entries_.begin(), entries_.end(),
              [](const ProgressEntry& a, const ProgressEntry& b) { return a.order > b.order; });
    entries_.resize(kMaxEntries);
  }
}

bool ProgressBook::SetEncoding(const std::string& path, const std::string& encoding) {
  for (ProgressEntry& e : entries_) {
    if (e.file.path != path) continue;
    e.encoding = encoding;
    return true;
  }
  return false;
}

bool ProgressBook::Remove(const std::string& path) {
  const auto n = std::erase_if(entries_, [&](const ProgressEntry& e) { return e.file.path == path; });
  return n > 0;
}

std::vector<const ProgressEntry*> ProgressBook::Recent(std::size_t n) const {
  std::vector<const ProgressEntry*> out;
  for (const ProgressEntry& e : entries_) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const ProgressEntry* a, const ProgressEntry* b) { return a->order > b->order; });
  if (out.size() > n) out.resize(n);
  return out;
}

void ProgressBook::Assign(std::vector<ProgressEntry> entries) {
  entries_ = std::move(entries);
  next_order_ = 1;
  // New entries must sort after the loaded ones: orders 3 and 7 make the next one 8.
  for (const ProgressEntry& e : entries_) next_order_ = std::max(next_order_, e.order + 1);
  if (entries_.size() > kMaxEntries) {
    std::sort(entries_.begin(), entries_.end(),
              [](const ProgressEntry& a, const ProgressEntry& b) { return a.order > b.order; });
    entries_.resize(kMaxEntries);
  }
}

const FileIdentity* Resume::Identity(const std::string& path) {
  if (!current_ || current_->path != path) current_ = IdentifyFile(path);
  return current_ ? &*current_ : nullptr;
}

std::optional<int> Resume::StartLine(const std::string& path, TextNavigation* nav) {
  current_.reset();
  last_recorded_.reset();
  if (!enabled_) return std::nullopt;
  const FileIdentity* id = Identity(path);
  if (!id) return std::nullopt;
  const ProgressEntry* e = book_.Find(*id);
  if (!e) return std::nullopt;
  // By the character the line began with: the width, or whether the
  // notation is shown, may have changed since.
  if (nav) return nav->LineAt(nav->OffsetOfSource(e->offset)) + 1;
  return e->line;
}

void Resume::Showing(const std::string& path, int line, TextNavigation* nav) {
  const FileIdentity* id = Identity(path);
  if (!id) return;
  const std::uint64_t offset = nav ? nav->SourceOffset(nav->LineStart(line - 1)) : 0;
  const std::uint64_t length = nav ? nav->SourceSize() : 0;
  if (!enabled_) {
    run_.Record(*id, offset, line, length);
    return;
  }
  // Shown again where it was (a refresh, a change of target): nothing new.
  if (last_recorded_ && last_recorded_->file == *id && last_recorded_->offset == offset &&
      last_recorded_->line == line) {
    return;
  }
  book_.Record(*id, offset, line, length);
  ProgressEntry recorded;
  recorded.file = *id;
  recorded.offset = offset;
  recorded.line = line;
  last_recorded_ = std::move(recorded);
  if (changed_) changed_();
}

std::vector<ProgressEntry> Resume::RecentFiles(std::size_t n) const {
  std::vector<ProgressEntry> out;
  auto add = [&](const ProgressBook& book) {
    for (const ProgressEntry* e : book.Recent(n)) {
      if (out.size() >= n) return;
      const bool listed = std::any_of(out.begin(), out.end(),
                                      [&](const ProgressEntry& o) { return o.file.path == e->file.path; });
      if (!listed) out.push_back(*e);
    }
  };
  if (!enabled_) add(run_);
  add(book_);
  return out;
}

void Resume::Forget(const std::string& path) {
  run_.Remove(path);
  if (book_.Remove(path) && changed_) changed_();
  if (last_recorded_ && last_recorded_->file.path == path) last_recorded_.reset();
}

void Resume::ChooseEncoding(const std::string& path, const std::string& encoding) {
  // A file not read yet in this run's terms gets an entry where the choice can live.
  if (enabled_) {
    if (!book_.SetEncoding(path, encoding)) {
      if (const FileIdentity* id = Identity(path)) {
        book_.Record(*id, 0, 1);
        book_.SetEncoding(path, encoding);
      }
    }
    if (changed_) changed_();
    return;
  }
  if (!run_.SetEncoding(path, encoding)) {
    if (const FileIdentity* id = Identity(path)) {
      run_.Record(*id, 0, 1);
      run_.SetEncoding(path, encoding);
    }
  }
}

std::vector<std::pair<std::string, std::string>> Resume::ChosenEncodings() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const ProgressBook* book : {static_cast<const ProgressBook*>(&book_), &run_}) {
    for (const ProgressEntry& e : book->entries()) {
      if (!e.encoding.empty()) out.emplace_back(e.file.path, e.encoding);
    }
  }
  return out;
}

}  // namespace towari
