// legacy_decode.cpp: CP932, EUC-JP, UTF-16 and windows-1252 by tables and loops of our own.
#include "legacy_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
namespace {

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
        const unsigned ascii = utf8::LeadingAscii(w);
        if (ascii == 8) {
          sink.Ascii8(w);
          s += 8;
          continue;
        }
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

}  // namespace

// ---------------------------------------------------------------------------
// Windows-1252

std::unique_ptr<WesternTable> WesternTable::Build() {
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

namespace {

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
        const unsigned ascii = utf8::LeadingAscii(w);
        if (ascii == 8) {
          sink.Ascii8(w);
          s += 8;
          continue;
        }
        if (ascii) {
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
  const std::size_t parts = PartsFor(in.size(), std::size_t{8} << 20);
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

}  // namespace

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

}  // namespace towari
