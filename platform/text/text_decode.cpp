// text_decode.cpp: encoding detection and conversion to UTF-8.
#include "towari/text_decode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "convert.h"
#include "parallel.h"
#include "utf8_scan.h"

namespace towari {

// ---------------------------------------------------------------------------
// ByteBuffer

ByteBuffer ByteBuffer::Allocate(std::size_t capacity) {
  ByteBuffer b;
  char* p = static_cast<char*>(std::malloc(capacity ? capacity : 1));
  if (!p) {
    b.failed_ = true;
    return b;
  }
  b.data_.reset(p);
  b.capacity_ = capacity;
  return b;
}

ByteBuffer ByteBuffer::Copy(std::string_view bytes) {
  ByteBuffer b = Allocate(bytes.size());
  if (b.ok() && !bytes.empty()) {
    std::memcpy(b.data(), bytes.data(), bytes.size());
    b.size_ = bytes.size();
  }
  return b;
}

void ByteBuffer::DropFront(std::size_t n) {
  n = std::min(n, size_);
  if (n == 0) return;
  std::memmove(data_.get(), data_.get() + n, size_ - n);
  size_ -= n;
}

void ByteBuffer::ShrinkToFit() {
  // A few spare bytes (the read buffer's guard byte) are not worth a realloc.
  if (!data_ || capacity_ - size_ < 4096) return;
  if (char* p = static_cast<char*>(std::realloc(data_.get(), size_ ? size_ : 1))) {
    data_.release();
    data_.reset(p);
    capacity_ = size_;
  }
}

// ---------------------------------------------------------------------------
// Names

const char* EncodingName(Encoding e) {
  switch (e) {
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Utf16LE:
      return "UTF-16LE";
    case Encoding::Utf16BE:
      return "UTF-16BE";
    case Encoding::Cp932:
      return "windows-31j";
    case Encoding::EucJp:
      return "EUC-JP";
    case Encoding::Windows1252:
      return "windows-1252";
    case Encoding::NotText:
      break;
  }
  return "";
}

namespace {

constexpr std::size_t kSampleBytes = 64 * 1024;

// ---------------------------------------------------------------------------
// Tables of UTF-8 bytes

// Up to three UTF-8 bytes of a BMP character in the low bytes, in memory
// order so that one 4-byte copy writes them, and their count in the top one.
std::uint32_t Utf8Entry(char16_t c) {
  std::uint32_t bytes;
  if (c < 0x80) {
    bytes = c | 1u << 24;
  } else if (c < 0x800) {
    bytes = (0xC0u | c >> 6) | (0x80u | (c & 0x3F)) << 8 | 2u << 24;
  } else {
    bytes = (0xE0u | c >> 12) | (0x80u | ((c >> 6) & 0x3F)) << 8 | (0x80u | (c & 0x3F)) << 16 |
            3u << 24;
  }
  unsigned char out[4] = {static_cast<unsigned char>(bytes), static_cast<unsigned char>(bytes >> 8),
                          static_cast<unsigned char>(bytes >> 16),
                          static_cast<unsigned char>(bytes >> 24)};
  std::uint32_t entry;
  std::memcpy(&entry, out, 4);
  return entry;
}

// ---------------------------------------------------------------------------
// Double-byte tables

// The converter of a stateless multi-byte encoding (windows-31j, EUC-JP),
// read once into tables: the UTF-8 bytes of every single byte,
// every lead and trail byte pair and every sequence of a three-byte lead
// (EUC-JP's 0x8F) that it maps to one BMP character. Anything else (bytes
// that do not decode, unmapped sequences, a sequence cut by the end) is left
// to the converter itself, from that byte to the end of its line: neither
// encoding has shift states, and a line feed is never part of a multi-byte
// character, so the converter starts afresh there exactly as it would have
// gone on.
class MbcsTable {
 public:
  // Null when there is no such converter. Built once, at the first use.
  static const MbcsTable* Get(Encoding e) {
    if (e == Encoding::Cp932) {
      static const std::unique_ptr<MbcsTable> cp932 = Build(Encoding::Cp932);
      return cp932.get();
    }
    if (e == Encoding::EucJp) {
      static const std::unique_ptr<MbcsTable> euc = Build(Encoding::EucJp);
      return euc.get();
    }
    return nullptr;
  }

  // Entries as Utf8Entry gives them; 0 for what the table does not map.
  // Pairs by lead << 8 | trail, triples by second << 8 | third byte.
  struct Tables {
    const std::uint32_t* single;
    const std::uint32_t* pairs;
    const std::uint32_t* triples;  // null without a three-byte lead
    const bool* lead;
    int triple_lead;   // -1 without one
    bool ascii_as_is;  // bytes below 0x80 stand for themselves
  };
  Tables tables() const {
    return {single_, pairs_.get(), triples_.get(), lead_, triple_lead_, ascii_as_is_};
  }
  Encoding encoding() const { return encoding_; }

 private:
  static std::unique_ptr<MbcsTable> Build(Encoding e) {
    convert::CharReader cnv(e);
    if (!cnv.ok()) return nullptr;
    // The one BMP character that `bytes` make, or -1.
    auto one_char = [&](const char* bytes, int n, bool* truncated) {
      return cnv.Read(bytes, n, truncated);
    };
    auto t = std::make_unique<MbcsTable>();
    t->encoding_ = e;
    t->ascii_as_is_ = true;
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      bool truncated = false;
      const int c = one_char(&byte, 1, &truncated);
      t->lead_[b] = truncated;
      if (c >= 0) t->single_[b] = Utf8Entry(static_cast<char16_t>(c));
      if (b < 0x80 && t->single_[b] != Utf8Entry(static_cast<char16_t>(b))) t->ascii_as_is_ = false;
    }
    // Only the rows of lead bytes are filled, and only they are ever read:
    // the others never take memory.
    t->pairs_.reset(new (std::nothrow) std::uint32_t[std::size_t{1} << 16]);
    if (!t->pairs_) return nullptr;
    for (int lead = 0; lead < 256; ++lead) {
      if (!t->lead_[lead]) continue;
      int cut_pairs = 0;
      for (int trail = 0; trail < 256; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        bool truncated = false;
        // No trail byte of either encoding is below 0x40: those pairs are
        // left to the converter.
        const int c = trail >= 0x40 ? one_char(pair, 2, &truncated) : -1;
        cut_pairs += truncated;
        t->pairs_[static_cast<std::size_t>(lead) << 8 | static_cast<std::size_t>(trail)] =
            c >= 0 ? Utf8Entry(static_cast<char16_t>(c)) : 0;
      }
      // A lead byte whose pairs all wait for a third byte; one at most.
      if (cut_pairs > 0) {
        if (t->triple_lead_ >= 0) return nullptr;
        t->triple_lead_ = lead;
        t->lead_[lead] = false;
      }
    }
    if (t->triple_lead_ >= 0) {
      t->triples_.reset(new (std::nothrow) std::uint32_t[std::size_t{1} << 16]);
      if (!t->triples_) return nullptr;
      for (int second = 0; second < 256; ++second) {
        for (int third = 0; third < 256; ++third) {
          const char seq[3] = {static_cast<char>(t->triple_lead_), static_cast<char>(second),
                               static_cast<char>(third)};
          // EUC-JP's are of 0xA1 to 0xFE; others are left to the converter.
          const int c = second >= 0xA1 && third >= 0xA1 ? one_char(seq, 3, nullptr) : -1;
          t->triples_[static_cast<std::size_t>(second) << 8 | static_cast<std::size_t>(third)] =
              c >= 0 ? Utf8Entry(static_cast<char16_t>(c)) : 0;
        }
      }
    }
    return t;
  }

  Encoding encoding_ = Encoding::Cp932;
  std::uint32_t single_[256] = {};
  bool lead_[256] = {};
  int triple_lead_ = -1;
  bool ascii_as_is_ = false;
  std::unique_ptr<std::uint32_t[]> pairs_;
  std::unique_ptr<std::uint32_t[]> triples_;
};

// Where a decoder's characters go: into a buffer, or only counted.
struct Utf8Writer {
  char* t;
  char* end;
  void Ascii8(std::uint64_t w) {
    std::memcpy(t, &w, 8);
    t += 8;
  }
  // The first n (1 to 7) bytes of w.
  void AsciiRun(std::uint64_t w, unsigned n) {
    if (end - t >= 8) {
      std::memcpy(t, &w, 8);
    } else {
      std::memcpy(t, &w, n);
    }
    t += n;
  }
  void Char(std::uint32_t entry) {
    const std::uint32_t n = entry >> 24;
    // One 4-byte store where there is room: only a part's last characters
    // must not spill into the next part's bytes.
    if (end - t >= 4) {
      std::memcpy(t, &entry, 4);
    } else {
      unsigned char bytes[4];
      std::memcpy(bytes, &entry, 4);
      for (std::uint32_t i = 0; i < n; ++i) t[i] = static_cast<char>(bytes[i]);
    }
    t += n;
  }
  void Four(std::uint32_t bytes) {  // a supplementary character's four bytes
    std::memcpy(t, &bytes, 4);
    t += 4;
  }
  void Replaced() {}
};
struct Utf8Counter {
  std::size_t size = 0;
  std::size_t replaced = 0;  // bytes that a decoder itself replaced
  void Ascii8(std::uint64_t) { size += 8; }
  void AsciiRun(std::uint64_t, unsigned n) { size += n; }
  void Char(std::uint32_t entry) { size += entry >> 24; }
  void Four(std::uint32_t) { size += 4; }
  void Replaced() { ++replaced; }
};

// Just after the line feed that ends the line at s, or end.
const char* LineEnd(const char* s, const char* end) {
  const void* lf = std::memchr(s, '\n', static_cast<std::size_t>(end - s));
  return lf ? static_cast<const char*>(lf) + 1 : end;
}

// The table's way through [s, end); stops where the table has no answer
// and returns that position.
struct MbcsDecoder {
  const MbcsTable& table;
  static constexpr std::size_t kUnit = 1;

  Encoding encoding() const { return table.encoding(); }
  const char* AfterLineFeed(const char* s, const char* end) const { return LineEnd(s, end); }

  template <typename Sink>
  const char* Walk(const char* s, const char* end, Sink& out) const {
    // In locals, so that the stores through char pointers do not make the
    // compiler fetch them again for every character.
    Sink sink = out;
    const MbcsTable::Tables t = table.tables();
    while (s < end) {
      const auto b = static_cast<unsigned char>(*s);
      if (t.lead[b]) {  // most of a Japanese text
        if (end - s < 2) break;
        const std::uint32_t entry = t.pairs[static_cast<std::size_t>(b) << 8 |
                                            static_cast<unsigned char>(s[1])];
        if (entry == 0) break;
        sink.Char(entry);
        s += 2;
        continue;
      }
      // Runs of ASCII eight bytes at a time.
      if (b < 0x80 && t.ascii_as_is && end - s >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s, 8);
        const std::uint64_t high = w & 0x8080808080808080ull;
        if (!high) {
          sink.Ascii8(w);
          s += 8;
          continue;
        }
        // The ASCII before the first other byte (little-endian order).
        const unsigned ascii = static_cast<unsigned>(__builtin_ctzll(high)) / 8;
        sink.AsciiRun(w, ascii);
        s += ascii;
        continue;
      }
      if (b == t.triple_lead) {
        if (end - s < 3) break;
        const std::uint32_t entry = t.triples[static_cast<std::size_t>(
                                                  static_cast<unsigned char>(s[1])) << 8 |
                                              static_cast<unsigned char>(s[2])];
        if (entry == 0) break;
        sink.Char(entry);
        s += 3;
        continue;
      }
      const std::uint32_t entry = t.single[b];
      if (entry == 0) break;
      sink.Char(entry);
      s += 1;
    }
    out = sink;
    return s;
  }
};

// ---------------------------------------------------------------------------
// UTF-16

// UTF-16 by a loop of our own: every unit but a surrogate out of its pair
// (and an odd byte at the end), which the converter takes from there to
// the end of the line, as above.
template <bool kLittle>
struct Utf16Decoder {
  static constexpr std::size_t kUnit = 2;

  static unsigned Unit(const char* p) {
    const auto a = static_cast<unsigned char>(p[0]);
    const auto b = static_cast<unsigned char>(p[1]);
    return kLittle ? a | b << 8 : a << 8 | b;
  }
  Encoding encoding() const { return kLittle ? Encoding::Utf16LE : Encoding::Utf16BE; }

  // Just after the line feed unit that ends the line at s, or end; s is at
  // a unit's start.
  const char* AfterLineFeed(const char* s, const char* end) const {
    for (; end - s >= 2; s += 2) {
      if (Unit(s) == 0x0A) return s + 2;
    }
    return end;
  }

  // Eight units below 0x80 at s as their eight bytes, or false.
  static bool Ascii8(const char* s, std::uint64_t* bytes) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + 8, 8);
    // The high byte of each unit, and the top bit of its low byte, are zero.
    constexpr std::uint64_t kNotAscii = kLittle ? 0xFF80FF80FF80FF80ull : 0x80FF80FF80FF80FFull;
    if ((a | b) & kNotAscii) return false;
    if (!kLittle) {
      a >>= 8;
      b >>= 8;
    }
    // Every other byte, packed.
    auto pack = [](std::uint64_t w) {
      w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
      return (w | w >> 16) & 0x00000000FFFFFFFFull;
    };
    *bytes = pack(a) | pack(b) << 32;
    return true;
  }

  template <typename Sink>
  const char* Walk(const char* s, const char* end, Sink& out) const {
    Sink sink = out;
    while (end - s >= 2) {
      if (end - s >= 16) {
        std::uint64_t ascii;
        if (Ascii8(s, &ascii)) {
          sink.Ascii8(ascii);
          s += 16;
          continue;
        }
      }
      const unsigned u = Unit(s);
      if (u < 0x80) {
        sink.Char(u | 1u << 24);
      } else if (u < 0x800) {
        sink.Char((0xC0u | u >> 6) | (0x80u | (u & 0x3F)) << 8 | 2u << 24);
      } else if (u < 0xD800 || u >= 0xE000) {
        sink.Char((0xE0u | u >> 12) | (0x80u | ((u >> 6) & 0x3F)) << 8 |
                  (0x80u | (u & 0x3F)) << 16 | 3u << 24);
      } else {
        if (u >= 0xDC00 || end - s < 4) break;
        const unsigned low = Unit(s + 2);
        if (low < 0xDC00 || low >= 0xE000) break;
        const std::uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        sink.Four((0xF0u | c >> 18) | (0x80u | ((c >> 12) & 0x3F)) << 8 |
                  (0x80u | ((c >> 6) & 0x3F)) << 16 | (0x80u | (c & 0x3F)) << 24);
        s += 4;
        continue;
      }
      s += 2;
    }
    out = sink;
    return s;
  }
};

// ---------------------------------------------------------------------------
// Windows-1252

// The windows-1252 converter read into a table of UTF-8 entries. The five
// bytes that Windows-1252 leaves undefined come out of it as C1 controls,
// invisible in a title: they stay unmapped (0) and become U+FFFD like any
// byte that does not decode.
class WesternTable {
 public:
  // Null when there is no windows-1252 converter.
  static const WesternTable* Get() {
    static const std::unique_ptr<WesternTable> table = Build();
    return table.get();
  }
  std::uint32_t operator[](unsigned char b) const { return entry_[b]; }

 private:
  static std::unique_ptr<WesternTable> Build() {
    convert::CharReader cnv(Encoding::Windows1252);
    if (!cnv.ok()) return nullptr;
    auto t = std::make_unique<WesternTable>();
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const int c = cnv.Read(&byte, 1);
      const bool mapped = c >= 0 && !(c >= 0x80 && c < 0xA0);
      // The decoder copies ASCII as it is.
      if (b < 0x80 && !(mapped && c == b)) return nullptr;
      if (mapped) t->entry_[b] = Utf8Entry(static_cast<char16_t>(c));
    }
    return t;
  }

  std::uint32_t entry_[256] = {};
};

// Every byte decodes: a byte that Windows-1252 does not define is replaced
// and counted here, and the converter is never needed.
struct WesternDecoder {
  const WesternTable& table;
  static constexpr std::size_t kUnit = 1;

  Encoding encoding() const { return Encoding::Windows1252; }
  const char* AfterLineFeed(const char* s, const char* end) const { return LineEnd(s, end); }

  template <typename Sink>
  const char* Walk(const char* s, const char* end, Sink& out) const {
    static const std::uint32_t kReplacement = Utf8Entry(0xFFFD);
    Sink sink = out;
    while (s < end) {
      if (end - s >= 8) {
        std::uint64_t w;
        std::memcpy(&w, s, 8);
        const std::uint64_t high = w & 0x8080808080808080ull;
        if (!high) {
          sink.Ascii8(w);
          s += 8;
          continue;
        }
        // The ASCII before the first other byte (little-endian order).
        if (const unsigned ascii = static_cast<unsigned>(__builtin_ctzll(high)) / 8) {
          sink.AsciiRun(w, ascii);
          s += ascii;
        }
      }
      std::uint32_t entry = table[static_cast<unsigned char>(*s++)];
      if (entry == 0) {
        entry = kReplacement;
        sink.Replaced();
      }
      sink.Char(entry);
    }
    out = sink;
    return s;
  }
};

// ---------------------------------------------------------------------------
// Decoding in parts

// Gives the memory of bytes already decoded back to the system while the
// rest is decoded, so that a file's bytes and its text are not held whole
// side by side. Only whole pages within [begin, end) go.
void ReleasePages(const char* begin, const char* end) {
#if defined(__unix__) && defined(MADV_DONTNEED)
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)begin;
  (void)end;
#endif
}

// A text in parts side by side (one, for a small one), each starting after
// a line feed: first what each part gives (the converter's lines kept
// aside), then each part written at its place in one buffer of the exact
// size. With `release`, the input's pages go back to the system as each part
// is written.
template <typename Decoder>
DecodedText DecodeInParts(const Decoder& decoder, std::string_view in, bool release) {
  struct Part {
    const char* begin;
    const char* end;
    std::size_t size = 0;
    std::vector<std::pair<const char*, std::string>> converted;  // input end, UTF-8
    std::size_t replaced = 0;
    DecodeStatus status = DecodeStatus::Ok;
  };
  const Encoding e = decoder.encoding();
  const char* const in_end = in.data() + in.size();
  const std::size_t parts = PartsFor(in.size());
  std::vector<Part> part_list;
  for (const char* begin = in.data(); begin < in_end;) {
    const std::size_t k = part_list.size() + 1;
    // Units start at even offsets in UTF-16.
    const std::size_t at = in.size() * k / parts / Decoder::kUnit * Decoder::kUnit;
    const char* end =
        k >= parts ? in_end : decoder.AfterLineFeed(std::max(begin, in.data() + at), in_end);
    part_list.push_back({begin, end, 0, {}, 0, DecodeStatus::Ok});
    begin = part_list.back().end;
  }
  // An empty text (a file that is only its byte order mark) is one empty part.
  if (part_list.empty()) part_list.push_back({in.data(), in.data(), 0, {}, 0, DecodeStatus::Ok});

  DecodedText out;
  out.encoding = e;
  RunParts(part_list.size(), [&](std::size_t k) {
    Part& part = part_list[k];
    try {
      std::optional<convert::Converter> converter;
      Utf8Counter counter;
      for (const char* s = part.begin; s < part.end;) {
        s = decoder.Walk(s, part.end, counter);
        if (s == part.end) break;
        if (!converter) {
          converter.emplace(e);
          if (!converter->ok()) {
            part.status = DecodeStatus::NotText;
            return;
          }
        }
        const char* line_end = decoder.AfterLineFeed(s, part.end);
        // Every input byte gives at most three bytes of UTF-8 (a bad byte
        // becomes U+FFFD, a half-width katakana byte a three-byte character).
        std::string utf8(static_cast<std::size_t>(line_end - s) * 3 + 16, '\0');
        char* t = utf8.data();
        part.status = converter->Convert(s, line_end, t, utf8.data() + utf8.size());
        if (part.status != DecodeStatus::Ok) return;
        utf8.resize(static_cast<std::size_t>(t - utf8.data()));
        counter.size += utf8.size();
        part.converted.emplace_back(line_end, std::move(utf8));
        s = line_end;
      }
      part.size = counter.size;
      part.replaced = counter.replaced + (converter ? converter->count.bytes : 0);
    } catch (const std::bad_alloc&) {
      part.status = DecodeStatus::TooLarge;
    }
  });
  std::size_t total = 0;
  for (const Part& part : part_list) {
    if (part.status != DecodeStatus::Ok) {
      out.status = part.status;
      return out;
    }
    total += part.size;
    out.replaced_bytes += part.replaced;
  }
  ByteBuffer buf = ByteBuffer::Allocate(total);
  if (!buf.ok()) {
    out.status = DecodeStatus::TooLarge;
    return out;
  }
  std::vector<std::size_t> offset(part_list.size() + 1, 0);
  for (std::size_t k = 0; k < part_list.size(); ++k) offset[k + 1] = offset[k] + part_list[k].size;
  RunParts(part_list.size(), [&](std::size_t k) {
    constexpr std::ptrdiff_t kReleaseStep = 1 << 20;
    const Part& part = part_list[k];
    Utf8Writer writer{buf.data() + offset[k], buf.data() + offset[k + 1]};
    std::size_t next = 0;
    const char* released = part.begin;
    for (const char* s = part.begin; s < part.end;) {
      // A slice at a time, so that what has been written can be let go.
      const char* slice_end = release && part.end - s > kReleaseStep ? s + kReleaseStep : part.end;
      const char* stop = decoder.Walk(s, slice_end, writer);
      if (stop == slice_end && slice_end != part.end) {
        s = stop;
      } else if (stop + 3 >= slice_end && slice_end != part.end) {
        s = stop;  // a character cut by the slice: the next slice has it whole
      } else if (stop == part.end) {
        break;
      } else {
        const auto& [line_end, utf8] = part.converted[next++];
        std::memcpy(writer.t, utf8.data(), utf8.size());
        writer.t += utf8.size();
        s = line_end;
      }
      if (release && s - released > kReleaseStep) {
        ReleasePages(released, s);
        released = s;
      }
    }
  });
  buf.set_size(total);
  out.text = std::move(buf);
  return out;
}

// The converter alone, for an encoding whose table cannot be had.
DecodedText ConvertToUtf8(Encoding e, std::string_view in) {
  DecodedText out;
  out.encoding = e;
  // Every input byte gives at most three bytes of UTF-8.
  ByteBuffer buf = ByteBuffer::Allocate(in.size() * 3 + 16);
  if (!buf.ok()) {
    out.status = DecodeStatus::TooLarge;
    return out;
  }
  convert::Converter converter(e);
  if (!converter.ok()) {
    out.status = DecodeStatus::NotText;
    return out;
  }
  char* t = buf.data();
  out.status = converter.Convert(in.data(), in.data() + in.size(), t, buf.data() + buf.capacity());
  if (out.status != DecodeStatus::Ok) return out;
  buf.set_size(static_cast<std::size_t>(t - buf.data()));
  buf.ShrinkToFit();
  out.text = std::move(buf);
  out.replaced_bytes = converter.count.bytes;
  return out;
}

// Decodes bytes known to be in `e`, other than UTF-8.
DecodedText DecodeLegacy(Encoding e, std::string_view in, bool release) {
  switch (e) {
    case Encoding::Utf16LE:
      return DecodeInParts(Utf16Decoder<true>{}, in, release);
    case Encoding::Utf16BE:
      return DecodeInParts(Utf16Decoder<false>{}, in, release);
    case Encoding::Windows1252:
      if (const WesternTable* table = WesternTable::Get())
        return DecodeInParts(WesternDecoder{*table}, in, release);
      break;
    default:
      if (const MbcsTable* table = MbcsTable::Get(e))
        return DecodeInParts(MbcsDecoder{*table}, in, release);
      return ConvertToUtf8(e, in);
  }
  DecodedText out;
  out.status = DecodeStatus::NotText;
  out.encoding = e;
  return out;
}

// ---------------------------------------------------------------------------
// UTF-8

// Whether [p, p + n) is well-formed UTF-8, a large text in parts side by
// side: each part starts at a character's first byte, so the whole is
// well-formed exactly when every part is.
bool ValidInParts(const char* p, std::size_t n) {
  const std::size_t parts = PartsFor(n, std::size_t{4} << 20);
  if (parts == 1) return utf8::IsValid(p, n);
  std::vector<std::size_t> bounds = {0};
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t at = std::max(n * k / parts, bounds.back());
    for (int i = 0; i < 3 && at < n && (static_cast<unsigned char>(p[at]) & 0xC0) == 0x80; ++i) ++at;
    bounds.push_back(at);
  }
  bounds.push_back(n);
  std::vector<char> valid(parts, 0);  // not vector<bool>: parts write at once
  RunParts(parts, [&](std::size_t k) {
    valid[k] = utf8::IsValid(p + bounds[k], bounds[k + 1] - bounds[k]);
  });
  return std::find(valid.begin(), valid.end(), 0) == valid.end();
}

// Copies `in` with every ill-formed subsequence replaced by U+FFFD.
DecodedText RepairUtf8(std::string_view in) {
  DecodedText out;
  ByteBuffer buf = ByteBuffer::Allocate(in.size() * 3 + 16);
  if (!buf.ok()) {
    out.status = DecodeStatus::TooLarge;
    return out;
  }
  const char* p = in.data();
  const char* const end = in.data() + in.size();
  char* t = buf.data();
  while (p < end) {
    std::size_t good = utf8::ValidPrefix(p, static_cast<std::size_t>(end - p));
    std::memcpy(t, p, good);
    t += good;
    p += good;
    if (p == end) break;
    int n = utf8::NextChar(reinterpret_cast<const unsigned char*>(p),
                           reinterpret_cast<const unsigned char*>(end));
    // n < 0 here: skip the maximal ill-formed subpart.
    p += -n;
    out.replaced_bytes += static_cast<std::size_t>(-n);
    std::memcpy(t, "\xEF\xBF\xBD", 3);
    t += 3;
  }
  buf.set_size(static_cast<std::size_t>(t - buf.data()));
  buf.ShrinkToFit();
  out.text = std::move(buf);
  return out;
}

// ---------------------------------------------------------------------------
// Detection

// Units that appear in text: printable ASCII and line ends, the scripts and
// symbols of Japanese text, Hangul, full-width forms.
bool IsTextUnit(unsigned u) {
  if (u < 0x80) return u >= 0x20 ? u != 0x7F : (u == 0x09 || u == 0x0A || u == 0x0D);
  return (u >= 0xA0 && u < 0x0530) || (u >= 0x2000 && u < 0x2C00) || (u >= 0x3000 && u < 0xA000) ||
         (u >= 0xAC00 && u < 0xD7A4) || (u >= 0xF900 && u < 0xFB00) ||
         (u >= 0xFE30 && u < 0xFE50) || (u >= 0xFF00 && u < 0xFFF0) || u == 0xFFFD;
}

struct Utf16Reading {
  std::size_t units = 0;
  std::size_t text_units = 0;  // IsTextUnit, or part of a surrogate pair
  std::size_t spaces = 0;      // tab, line feed, carriage return, space
  std::size_t line_feeds = 0;
};

Utf16Reading ReadUtf16(std::string_view s, bool little_endian) {
  Utf16Reading r;
  auto unit = [&](std::size_t i) -> unsigned {
    auto a = static_cast<unsigned char>(s[i]);
    auto b = static_cast<unsigned char>(s[i + 1]);
    return little_endian ? a | (b << 8) : (a << 8) | b;
  };
  const std::size_t n = s.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < n; i += 2) {
    unsigned u = unit(i);
    ++r.units;
    if (u >= 0xD800 && u < 0xDC00 && i + 2 < n) {
      unsigned low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        r.units += 1;
        r.text_units += 2;
        i += 2;
        continue;
      }
    }
    if (IsTextUnit(u)) ++r.text_units;
    if (u == 0x09 || u == 0x0A || u == 0x0D || u == 0x20) ++r.spaces;
    if (u == 0x0A) ++r.line_feeds;
  }
  return r;
}

// A sample with NUL bytes: UTF-16 when one byte order reads as text, else
// binary data. The order is chosen by the whitespace units it yields (CR LF,
// spaces), then by where the zero bytes sit.
Encoding DetectUtf16(std::string_view sample) {
  Utf16Reading le = ReadUtf16(sample, true);
  Utf16Reading be = ReadUtf16(sample, false);
  bool little;
  if (le.spaces != be.spaces) {
    little = le.spaces > be.spaces;
  } else {
    std::size_t zeros_even = 0, zeros_odd = 0;
    for (std::size_t i = 0; i < sample.size(); ++i)
      if (sample[i] == '\0') ++(i % 2 ? zeros_odd : zeros_even);
    if (zeros_even == zeros_odd) return Encoding::NotText;
    little = zeros_odd > zeros_even;  // 'a' is 61 00 in UTF-16LE
  }
  const Utf16Reading& r = little ? le : be;
  if (r.units == 0 || r.text_units * 10 < r.units * 9) return Encoding::NotText;
  // Single-byte text with a stray NUL also reads as CJK ideographs; it has
  // line feed bytes that never pair into a line feed unit.
  std::size_t lf_bytes = static_cast<std::size_t>(std::count(sample.begin(), sample.end(), '\n'));
  if (lf_bytes >= 2 && r.line_feeds == 0) return Encoding::NotText;
  return little ? Encoding::Utf16LE : Encoding::Utf16BE;
}

struct LegacyScore {
  std::size_t chars = 0;
  std::size_t errors = 0;
  std::size_t kana = 0;        // hiragana and full-width katakana
  std::size_t half_punct = 0;  // half-width 。「」、・
  std::size_t half_kana = 0;   // other half-width katakana
  std::size_t controls = 0;    // controls that text does not contain
  std::size_t runs = 0;        // characters beyond ASCII right after another one
};

// For a sample both decode cleanly. EUC-JP read as CP932 turns every lead
// byte into half-width katakana, the rows of symbols, full-width letters and
// kana into half-width punctuation; CP932 half-width katakana read as EUC-JP
// turn into kanji. So: full-width kana, then the lack of half-width
// punctuation, then half-width katakana.
bool MoreLikely(const LegacyScore& a, const LegacyScore& b) {
  if (a.kana != b.kana) return a.kana > b.kana;
  if (a.half_punct != b.half_punct) return a.half_punct < b.half_punct;
  return a.half_kana > b.half_kana;
}

LegacyScore ScoreLegacy(Encoding e, std::string_view sample, bool at_end) {
  LegacyScore score;
  convert::Converter cnv(e);
  std::vector<char16_t> units;
  // Without the end of the text a character cut by the sample's end is not
  // an error.
  if (!cnv.ok() || !cnv.ToUnits(sample, at_end, units)) {
    score.errors = sample.size() + 1;
    return score;
  }
  score.errors = cnv.count.sequences;
  bool after_wide = false;
  for (const char16_t c : units) {
    ++score.chars;
    const bool wide = c >= 0x80 && c != 0xFFFD;
    if (wide && after_wide) ++score.runs;
    after_wide = wide;
    if (c >= 0x3041 && c <= 0x30FF) ++score.kana;
    if (c >= 0xFF61 && c <= 0xFF65) ++score.half_punct;
    if (c >= 0xFF66 && c <= 0xFF9F) ++score.half_kana;
    if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D && c != 0x1A && c != 0x1B) ||
        c == 0x7F)
      ++score.controls;
  }
  return score;
}

// Binary data without NUL bytes decodes as CP932 full of controls and bad
// sequences; a few characters are too few to tell.
bool LooksBinary(const LegacyScore& s) {
  return s.chars >= 16 && (s.controls + s.errors) * 8 > s.chars;
}

// The legacy reading with the fewest errors. EUC-JP read as CP932 has few bad
// sequences but many half-width punctuation marks, which count against it as
// much.
Encoding FewestErrors(const LegacyScore& sjis, const LegacyScore& euc) {
  const std::size_t bad_sjis = sjis.errors + sjis.half_punct;
  const std::size_t bad_euc = euc.errors + euc.half_punct;
  return bad_euc < bad_sjis || (bad_euc == bad_sjis && MoreLikely(euc, sjis)) ? Encoding::EucJp
                                                                              : Encoding::Cp932;
}

// Of two readings that both pass, the likelier; else the one that does.
Encoding PickLegacy(const LegacyScore& sjis, bool sjis_ok, const LegacyScore& euc, bool euc_ok) {
  if (sjis_ok && euc_ok) {
    if (sjis.errors == 0 && euc.errors == 0) return MoreLikely(euc, sjis) ? Encoding::EucJp
                                                                          : Encoding::Cp932;
    return FewestErrors(sjis, euc);
  }
  return sjis_ok ? Encoding::Cp932 : Encoding::EucJp;
}

// How Western prose uses the bytes above ASCII in Windows-1252.
enum class WesternClass : unsigned char { Rare, Letter, Quote, Symbol };

constexpr std::array<WesternClass, 128> MakeWesternClasses() {
  std::array<WesternClass, 128> t{};
  auto set = [&](std::initializer_list<int> bytes, WesternClass k) {
    for (int b : bytes) t[static_cast<std::size_t>(b - 0x80)] = k;
  };
  for (int b = 0xC0; b <= 0xFF; ++b) set({b}, WesternClass::Letter);  // À to ÿ
  set({0x8A, 0x8C, 0x8E, 0x9A, 0x9C, 0x9E, 0x9F, 0xAA, 0xB5, 0xBA}, WesternClass::Letter);
  // Quotation marks, dashes, the ellipsis and the no-break space.
  set({0x84, 0x85, 0x8B, 0x91, 0x92, 0x93, 0x94, 0x96, 0x97, 0x9B, 0xA0, 0xAB, 0xBB},
      WesternClass::Quote);
  set({0x80, 0x95, 0x99, 0xA1, 0xA2, 0xA3, 0xA5, 0xA7, 0xA9, 0xAD, 0xAE, 0xB0, 0xB1, 0xB2, 0xB3,
       0xB4, 0xB7, 0xBC, 0xBD, 0xBE, 0xBF, 0xD7, 0xF7},
      WesternClass::Symbol);
  return t;
}
constexpr std::array<WesternClass, 128> kWesternClasses = MakeWesternClasses();

// Counts stop at the first stretch that shows the bytes are not Western.
struct WesternReading {
  std::size_t chars = 0;
  std::size_t undefined = 0;  // bytes Windows-1252 does not define
  std::size_t controls = 0;   // controls that text does not contain
  bool prose = true;          // every stretch beyond ASCII is shaped like Western prose
};

// Western prose puts its accented letters inside words and its quotation
// marks and dashes alone or two together. Japanese in any encoding makes
// longer stretches of bytes beyond ASCII, and stretches of symbols. The
// stretches are those of bytes[begin, end); their neighbours may lie before.
WesternReading ReadWestern(std::string_view bytes, std::size_t begin, std::size_t end) {
  WesternReading r;
  r.chars = end - begin;
  const WesternTable* table = WesternTable::Get();
  if (!table) {
    r.undefined = r.chars;
    r.prose = false;
    return r;
  }
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  auto ascii_letter = [&](std::size_t i) {
    const unsigned char c = byte(i) | 0x20;
    return c >= 'a' && c <= 'z';
  };
  for (std::size_t i = begin; i < end;) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      const bool text_control = b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x1A ||
                                b == 0x1B;
      if ((b < 0x20 && !text_control) || b == 0x7F) ++r.controls;
      ++i;
      continue;
    }
    std::size_t j = i;
    bool letter = false, quotes = true, common = true;
    for (; j < end && byte(j) >= 0x80; ++j) {
      if ((*table)[byte(j)] == 0) ++r.undefined;
      const WesternClass k = kWesternClasses[byte(j) - 0x80];
      letter = letter || k == WesternClass::Letter;
      quotes = quotes && k == WesternClass::Quote;
      common = common && k != WesternClass::Rare;
    }
    const bool by_letter = (i > 0 && ascii_letter(i - 1)) || (j < bytes.size() && ascii_letter(j));
    const std::size_t length = j - i;
    if (!common || length > 3 || (length > 1 && !quotes && !(letter && by_letter)))
      r.prose = false;
    // Neither prose nor all defined: nothing more can make it Western.
    if (!r.prose && r.undefined > 0) break;
    i = j;
  }
  return r;
}

}  // namespace

Detection DetectEncoding(std::string_view bytes) {
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n == 0) return {Encoding::Utf8, 0};
  if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) return {Encoding::Utf8, 3};
  if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) return {Encoding::Utf16LE, 2};
  if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) return {Encoding::Utf16BE, 2};

  std::string_view head = bytes.substr(0, kSampleBytes);
  if (head.find('\0') != std::string_view::npos) return {DetectUtf16(head), 0};

  // Leading ASCII reads the same in every candidate: sample from the first
  // byte that can tell them apart.
  std::size_t first = utf8::AsciiPrefix(bytes.data(), n);
  if (first == n) return {Encoding::Utf8, 0};
  std::string_view sample = bytes.substr(first, kSampleBytes);
  const bool at_end = first + sample.size() == n;

  // UTF-8, also as files come damaged: cut short by a download, cut in the
  // middle of a character, with a stray byte. A character cut by the
  // sample's end is no fault, nor one cut by the file's end when the rest
  // shows UTF-8.
  const utf8::Counts c = utf8::Count(sample.data(), sample.size());
  const std::size_t bad = c.invalid + (c.cut_end && at_end && c.valid == 0 ? 1 : 0);
  if (bad == 0) return {Encoding::Utf8, 0};
  // Legacy Japanese text read as UTF-8 has several ill-formed sequences for
  // every accidental well-formed one, and hardly ever one of three bytes,
  // which Japanese UTF-8 is made of: the same few faults among them give the
  // same answer in a short file as in a long one.
  if (c.valid >= 4 * bad || c.long_chars > bad) return {Encoding::Utf8, 0};

  const LegacyScore sjis = ScoreLegacy(Encoding::Cp932, sample, at_end);
  const LegacyScore euc = ScoreLegacy(Encoding::EucJp, sample, at_end);
  // Read only when asked for: a Japanese reading with kana needs no look at it.
  std::optional<WesternReading> western_reading;
  auto western = [&]() -> const WesternReading& {
    if (!western_reading) western_reading = ReadWestern(bytes, first, first + sample.size());
    return *western_reading;
  };
  auto checked = [](Encoding e, const LegacyScore& s) -> Detection {
    return {LooksBinary(s) ? Encoding::NotText : e, 0};
  };
  auto legacy = [&](Encoding e) { return checked(e, e == Encoding::Cp932 ? sjis : euc); };
  // A reading is Japanese when it has kana, or when the bytes are not shaped
  // like Western prose (a few isolated kanji can be either).
  auto japanese = [&](const LegacyScore& s) { return s.kana > 0 || !western().prose; };

  const bool sjis_clean = sjis.errors == 0 && japanese(sjis);
  const bool euc_clean = euc.errors == 0 && japanese(euc);
  if (sjis_clean || euc_clean) return legacy(PickLegacy(sjis, sjis_clean, euc, euc_clean));
  // Japanese UTF-8 whose faults are each no longer than one cut character,
  // and not many more than its characters.
  if (c.long_chars > 0 && 2 * c.long_chars >= bad && c.longest_bad <= 3) return {Encoding::Utf8, 0};
  if (c.valid > 0 && bad < sjis.errors && bad < euc.errors) return {Encoding::Utf8, 0};
  // Japanese with a few bad bytes: more kana and runs of Japanese characters
  // than errors.
  auto plausible = [&](const LegacyScore& s) { return japanese(s) && s.kana + s.runs > s.errors; };
  const bool sjis_ok = plausible(sjis), euc_ok = plausible(euc);
  if (sjis_ok || euc_ok) return legacy(PickLegacy(sjis, sjis_ok, euc, euc_ok));
  if (c.valid > 0 && c.valid >= bad) return {Encoding::Utf8, 0};
  // Last, single-byte Western text: all its bytes defined, and not binary.
  const WesternReading& w = western();
  if (w.undefined == 0 && !(w.chars >= 16 && w.controls * 8 > w.chars))
    return {Encoding::Windows1252, 0};
  // Otherwise a clean Japanese reading, or the one with the fewest errors, if
  // text at all.
  const bool any_clean = sjis.errors == 0 || euc.errors == 0;
  return legacy(
      PickLegacy(sjis, !any_clean || sjis.errors == 0, euc, !any_clean || euc.errors == 0));
}

DecodedText DecodeAs(Encoding encoding, std::string_view bytes) {
  if (encoding == Encoding::NotText) {
    DecodedText out;
    out.status = DecodeStatus::NotText;
    out.encoding = Encoding::NotText;
    return out;
  }
  if (encoding == Encoding::Utf8) {
    if (ValidInParts(bytes.data(), bytes.size())) {
      DecodedText out;
      out.text = ByteBuffer::Copy(bytes);
      if (!out.text.ok()) out.status = DecodeStatus::TooLarge;
      return out;
    }
    return RepairUtf8(bytes);
  }
  return DecodeLegacy(encoding, bytes, false);
}

DecodedText DecodeText(ByteBuffer bytes) {
  Detection d = DetectEncoding(bytes.view());
  if (d.encoding == Encoding::Utf8) {
    bytes.DropFront(d.bom_size);
    if (ValidInParts(bytes.data(), bytes.size())) {
      DecodedText out;
      bytes.ShrinkToFit();
      out.text = std::move(bytes);
      return out;
    }
    return RepairUtf8(bytes.view());
  }
  if (d.encoding == Encoding::NotText) return DecodeAs(d.encoding, {});
  // The file's bytes are ours: their pages go back as they are decoded.
  return DecodeLegacy(d.encoding, bytes.view().substr(d.bom_size), true);
}

DecodedText DecodeText(std::string_view bytes) {
  Detection d = DetectEncoding(bytes);
  return DecodeAs(d.encoding, bytes.substr(d.bom_size));
}

}  // namespace towari
