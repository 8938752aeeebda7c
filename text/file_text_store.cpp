// file_text_store.cpp: reading a file whole and answering line copies.
#include "towari/file_text_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "file_read.h"
#include "towari/epub.h"
#include "parallel.h"
#include "towari/text_lines.h"

namespace towari {
namespace {

// No decoding shrinks text to less than half its bytes, so a larger file
// cannot give a text the offsets can index.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} * UINT32_MAX;

// What a read asks for at once: small enough for a stop to be heard soon.
constexpr std::size_t kReadChunk = std::size_t{8} << 20;

// Reads the whole file into memory, at offsets (see file_read.h). The
// progress counts the bytes read, and as many again for decoding and
// breaking the lines after it.
LoadError ReadWholeFile(const std::string& path, ByteBuffer& out, LoadProgress& progress) {
#ifndef _WIN32
  // "-" is standard input, as for most programs; read whole, like a file,
  // and judged as text the same way.
  if (path == "-") {
    if (LoadError e = ReadStandardInput(out, kMaxFileBytes, 10000); e != LoadError::None) return e;
    const std::size_t sample = std::min<std::size_t>(out.size(), 64 * 1024);
    if (sample > 0 && DetectEncoding({out.data(), sample}).encoding == Encoding::NotText)
      return LoadError::NotText;
    return LoadError::None;
  }
#endif
  FileReader file;
  if (LoadError e = file.Open(path); e != LoadError::None) return e;
  const std::uint64_t size = file.size();
  if (size > kMaxFileBytes) return LoadError::TooLarge;
  progress.total = 2 * size;
  const auto n = static_cast<std::size_t>(size);
  ByteBuffer buf = ByteBuffer::Allocate(n);
  if (!buf.ok()) return LoadError::TooLarge;
  // Binary data shows in its first 64 KB: a 2 GB image is refused after
  // reading those, not all of it.
  const std::size_t sample = std::min<std::size_t>(n, 64 * 1024);
  if (!file.ReadAt(buf.data(), sample, 0)) return LoadError::ReadFailed;
  // A zip is judged as a book once it is whole.
  if (sample > 0 && !LooksLikeZip({buf.data(), sample}) &&
      DetectEncoding({buf.data(), sample}).encoding == Encoding::NotText)
    return LoadError::NotText;
  // The rest of a file of megabytes in parts side by side: most of the time
  // goes into the first touch of the fresh memory, which threads share out.
  const std::size_t rest = n - sample;
  const std::size_t parts = PartsFor(rest, std::size_t{1} << 20);
  std::vector<char> complete(parts, 0);  // not vector<bool>: parts write at once
  progress.done += sample;
  RunParts(parts, [&](std::size_t k) {
    const std::size_t begin = sample + rest * k / parts;
    const std::size_t end = sample + rest * (k + 1) / parts;
    bool ok = true;
    for (std::size_t at = begin; ok && at < end && !progress.cancel; at += kReadChunk) {
      const std::size_t n = std::min(kReadChunk, end - at);
      ok = file.ReadAt(buf.data() + at, n, at);
      progress.done += n;
    }
    complete[k] = ok;
  });
  if (progress.cancel) return LoadError::Cancelled;
  // Shorter than it said, or an I/O error; one byte more than the file
  // should have tells us if it grew. Either way the load fails and the text
  // already loaded stays.
  if (std::find(complete.begin(), complete.end(), 0) != complete.end())
    return LoadError::ReadFailed;
  if (!file.EndsAt(n)) return LoadError::ReadFailed;
  buf.set_size(n);
  out = std::move(buf);
  return LoadError::None;
}

}  // namespace

FileTextStore::FileTextStore() = default;

int FileTextStore::GetLineCount() const { return static_cast<int>(lines_.size()); }

int FileTextStore::GetLine(int index, char* buffer, int capacity) const {
  if (index < 0 || static_cast<std::size_t>(index) >= lines_.size() || !buffer || capacity <= 0)
    return 0;
  const auto i = static_cast<std::size_t>(index);
  const char* text = text_.data();
  const std::size_t begin = lines_[i];
  const std::size_t end = i + 1 < lines_.size() ? lines_[i + 1] : text_.size();
  std::size_t content_end = end;
  if (content_end > begin && text[content_end - 1] == '\n') --content_end;
  if (content_end > begin && text[content_end - 1] == '\r' &&
      (content_end == end || text[content_end] == '\n'))
    --content_end;
  const bool ends_paragraph = content_end != end;

  const auto cap = static_cast<std::size_t>(capacity);
  std::size_t n = content_end - begin;
  if (n > cap) {
    n = cap;
    while (n > 0 && (static_cast<unsigned char>(text[begin + n]) & 0xC0) == 0x80) --n;
  }
  if (n > 0) std::memcpy(buffer, text + begin, n);
  // CR LF goes whole or not at all: half of it would not read as a break.
  if (ends_paragraph && n == content_end - begin && cap - n >= 2) {
    buffer[n++] = '\r';
    buffer[n++] = '\n';
  }
  return static_cast<int>(n);
}

namespace {

struct PreparedFileText final : PreparedText {
  ByteBuffer text;
  std::optional<AozoraOffsets> cleaned;
  LineTable lines;
  int columns = kWrapColumns;  // what `lines` are broken at
  std::vector<BookChapter> chapters;
  std::optional<std::vector<ChapterMark>> headings;
};

// The headings' lines at the width `lines` are broken at.
void Relocate(std::vector<ChapterMark>& headings, const LineTable& lines) {
  for (ChapterMark& m : headings) m.line = static_cast<int>(lines.LineAt(m.offset));
}

// A book's text, as a UTF-8 text of its own.
DecodedText ReadBook(ByteBuffer bytes, std::vector<BookChapter>& chapters, LoadProgress& progress,
                     LoadError& error) {
  DecodedText out;
  BookText book = ExtractBook(bytes.view(), &progress.cancel);
  bytes = {};
  error = book.error;
  if (error != LoadError::None) return out;
  out.text = ByteBuffer::Copy(book.text);
  if (!out.text.ok()) error = LoadError::TooLarge;
  chapters = std::move(book.chapters);
  return out;
}

constexpr Encoding kReadable[] = {Encoding::Utf8,  Encoding::Utf16LE,     Encoding::Utf16BE,
                                  Encoding::Cp932, Encoding::EucJp, Encoding::Windows1252};

// Bytes read as the user said they are: a byte-order mark of that
// encoding is no text.
DecodedText DecodeChosen(Encoding encoding, std::string_view bytes) {
  const Detection d = DetectEncoding(bytes.substr(0, 4));
  return DecodeAs(encoding, bytes.substr(d.encoding == encoding ? d.bom_size : 0));
}

// The text without its Aozora Bunko notation, and how places in it are
// found in the text it came from.
void CleanText(DecodedText& decoded, std::optional<AozoraOffsets>& offsets) {
  std::vector<std::string_view> lines;
  const std::string_view all = decoded.text.view();
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t nl = all.find('\n', at);
    const std::size_t end = nl == std::string_view::npos ? all.size() : nl + 1;
    lines.push_back(all.substr(at, end - at));
    at = end;
  }
  CleanedText cleaned = CleanAozora(lines);
  offsets.emplace(cleaned, lines);
  decoded.text = ByteBuffer::Copy(cleaned.text);
}

}  // namespace

void FileTextStore::SetEncodingFor(const std::string& path, const std::string& encoding) {
  const std::lock_guard lock(encodings_mutex_);
  for (Encoding e : kReadable) {
    if (encoding == EncodingName(e)) {
      encodings_[path] = e;
      return;
    }
  }
  encodings_.erase(path);
}

std::string FileTextStore::EncodingFor(const std::string& path) const {
  const std::lock_guard lock(encodings_mutex_);
  auto it = encodings_.find(path);
  return it == encodings_.end() ? std::string() : EncodingName(it->second);
}

std::vector<std::string> FileTextStore::Encodings() const {
  std::vector<std::string> out;
  for (Encoding e : kReadable) out.emplace_back(EncodingName(e));
  return out;
}

std::uint64_t FileTextStore::SourceOffset(std::uint64_t offset) const {
  return cleaned_ ? cleaned_->ToSource(offset) : offset;
}

std::uint64_t FileTextStore::OffsetOfSource(std::uint64_t source) const {
  return cleaned_ ? cleaned_->FromSource(source) : source;
}

std::uint64_t FileTextStore::SourceSize() const { return cleaned_ ? cleaned_->source_size() : text_.size(); }

LoadResult FileTextStore::LoadFile(const std::string& path) {
  LoadProgress progress;
  return Adopt(Prepare(path, progress));
}

std::unique_ptr<PreparedText> FileTextStore::Prepare(const std::string& path, LoadProgress& progress) const {
  // The new text is built aside and replaces the old one only when all of
  // it is ready, so a failed or stopped load keeps what was shown.
  auto out = std::make_unique<PreparedFileText>();
  out->path = path;
  auto fail = [&](LoadError e) {
    out->result = {e, {}};
    return std::move(out);
  };
  ByteBuffer bytes;
  if (LoadError e = ReadWholeFile(path, bytes, progress); e != LoadError::None) return fail(e);
  const std::uint64_t size = bytes.size();
  const bool book = LooksLikeZip(bytes.view());
  LoadError book_error = LoadError::None;
  std::optional<Encoding> chosen;
  if (!book) {
    const std::lock_guard lock(encodings_mutex_);
    if (auto it = encodings_.find(path); it != encodings_.end()) chosen = it->second;
  }
  DecodedText decoded = book     ? ReadBook(std::move(bytes), out->chapters, progress, book_error)
                        : chosen ? DecodeChosen(*chosen, bytes.view())
                                 : DecodeText(std::move(bytes));
  if (book_error != LoadError::None) return fail(book_error);
  switch (decoded.status) {
    case DecodeStatus::Ok:
      break;
    case DecodeStatus::NotText:
      return fail(LoadError::NotText);
    case DecodeStatus::TooLarge:
      return fail(LoadError::TooLarge);
  }
  if (!book && clean_aozora_) {
    CleanText(decoded, out->cleaned);
    if (!decoded.text.ok()) return fail(LoadError::TooLarge);
  }
  progress.done += size / 2;
  if (progress.cancel) return fail(LoadError::Cancelled);
  out->columns = columns_;
  // The headings are found while the lines are numbered (a book's own
  // contents, when it has them, go before them).
  const bool headings = find_headings_;
  HeadingFindings found;
  if (!BreakLines(decoded.text.view(), out->lines, out->columns, headings ? &found : nullptr))
    return fail(LoadError::TooLarge);
  if (headings) {
    out->headings = ChaptersOfScan(decoded.text.view(), std::move(found.by_shape), found.notes,
                                   [&](std::uint64_t offset) { return static_cast<int>(out->lines.LineAt(offset)); });
  }
  progress.done += size - size / 2;
  if (progress.cancel) return fail(LoadError::Cancelled);
  out->text = std::move(decoded.text);
  out->result = {LoadError::None, book ? "EPUB" : EncodingName(decoded.encoding)};
  return out;
}

LoadResult FileTextStore::Adopt(std::unique_ptr<PreparedText> prepared) {
  auto* text = dynamic_cast<PreparedFileText*>(prepared.get());
  if (!text) return {LoadError::ReadFailed, {}};
  if (!text->result.ok()) return text->result;
  // The width changed while it loaded: broken again at the new one.
  if (text->columns != columns_) {
    LineTable lines;
    if (!BreakLines(text->text.view(), lines, columns_)) return {LoadError::TooLarge, {}};
    text->lines = std::move(lines);
    if (text->headings) Relocate(*text->headings, text->lines);
  }
  text_ = std::move(text->text);
  lines_ = std::move(text->lines);
  chapters_ = std::move(text->chapters);
  headings_ = std::move(text->headings);
  cleaned_ = std::move(text->cleaned);
  return text->result;
}

std::vector<std::pair<std::string, int>> FileTextStore::BookChapters() const {
  std::vector<std::pair<std::string, int>> out;
  out.reserve(chapters_.size());
  for (const BookChapter& c : chapters_) out.emplace_back(c.title, LineAt(c.offset));
  return out;
}

}  // namespace towari
