// text_decode.cpp: encoding detection and conversion to UTF-8.
#include "towari/text_decode.h"

#include <unicode/localpointer.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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
    case Encoding::NotText:
      break;
  }
  return "";
}

namespace {

constexpr std::size_t kSampleBytes = 64 * 1024;

// ---------------------------------------------------------------------------
// ICU conversion

// Writes U+FFFD for every sequence that does not decode and counts it: ICU's
// own substitute for some converters is U+001A, an invisible control.
struct ReplaceCount {
  std::size_t sequences = 0;
  std::size_t bytes = 0;
};

void ReplaceAndCount(const void* context, UConverterToUnicodeArgs* args, const char*,
                     int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  auto* count = static_cast<ReplaceCount*>(const_cast<void*>(context));
  ++count->sequences;
  count->bytes += static_cast<std::size_t>(length);
  static const UChar kReplacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

icu::LocalUConverterPointer OpenCounting(Encoding e, ReplaceCount* count) {
  UErrorCode st = U_ZERO_ERROR;
  icu::LocalUConverterPointer cnv(ucnv_open(EncodingName(e), &st));
  if (U_FAILURE(st)) return icu::LocalUConverterPointer(nullptr);
  ucnv_setToUCallBack(cnv.getAlias(), ReplaceAndCount, count, nullptr, nullptr, &st);
  if (U_FAILURE(st)) return icu::LocalUConverterPointer(nullptr);
  return cnv;
}

// ICU's windows-31j carries IBM's control-code layout (0x1A -> U+001C,
// 0x1C -> U+007F, 0x7F -> U+001A); Windows maps them to themselves. Those
// bytes are always single characters, so swapping them back is exact.
inline UChar FixIbmControl(UChar c) {
  switch (c) {
    case 0x1C:
      return 0x1A;
    case 0x7F:
      return 0x1C;
    case 0x1A:
      return 0x7F;
    default:
      return c;
  }
}

void FixIbmControls(char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == 0x1C || c == 0x7F || c == 0x1A) p[i] = static_cast<char>(FixIbmControl(c));
  }
}

DecodedText IcuToUtf8(Encoding e, std::string_view in) {
  DecodedText out;
  out.encoding = e;
  // Every input byte gives at most three bytes of UTF-8 (a bad byte becomes
  // U+FFFD, a half-width katakana byte a three-byte character).
  ByteBuffer buf = ByteBuffer::Allocate(in.size() * 3 + 16);
  if (!buf.ok()) {
    out.status = DecodeStatus::TooLarge;
    return out;
  }
  ReplaceCount count;
  icu::LocalUConverterPointer src = OpenCounting(e, &count);
  UErrorCode st = U_ZERO_ERROR;
  icu::LocalUConverterPointer dst(ucnv_open("UTF-8", &st));
  if (!src.isValid() || U_FAILURE(st)) {
    out.status = DecodeStatus::NotText;
    return out;
  }
  // ICU refuses spans beyond int32_t: feed it in slices.
  constexpr std::ptrdiff_t kSourceSlice = 64 << 20;
  constexpr std::ptrdiff_t kTargetSlice = 1 << 30;
  UChar pivot[4096];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  const char* s = in.data();
  const char* const s_end = in.data() + in.size();
  char* t = buf.data();
  char* const t_end = buf.data() + buf.capacity();
  bool reset = true;
  for (;;) {
    const char* s_limit = s_end - s > kSourceSlice ? s + kSourceSlice : s_end;
    char* t_limit = t_end - t > kTargetSlice ? t + kTargetSlice : t_end;
    bool flush = s_limit == s_end;
    st = U_ZERO_ERROR;
    ucnv_convertEx(dst.getAlias(), src.getAlias(), &t, t_limit, &s, s_limit, pivot, &pivot_source,
                   &pivot_target, pivot + std::size(pivot), reset, flush, &st);
    reset = false;
    if (st == U_BUFFER_OVERFLOW_ERROR) {
      if (t == t_end) {  // cannot happen with the bound above
        out.status = DecodeStatus::TooLarge;
        return out;
      }
      continue;
    }
    if (U_FAILURE(st)) {
      out.status = DecodeStatus::NotText;
      return out;
    }
    if (flush) break;
  }
  buf.set_size(static_cast<std::size_t>(t - buf.data()));
  if (e == Encoding::Cp932) FixIbmControls(buf.data(), buf.size());
  buf.ShrinkToFit();
  out.text = std::move(buf);
  out.replaced_bytes = count.bytes;
  return out;
}

// ---------------------------------------------------------------------------
// UTF-8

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
  ReplaceCount count;
  icu::LocalUConverterPointer cnv = OpenCounting(e, &count);
  if (!cnv.isValid()) {
    score.errors = sample.size() + 1;
    return score;
  }
  std::vector<UChar> units(sample.size() + 8);
  UChar* t = units.data();
  const char* s = sample.data();
  UErrorCode st = U_ZERO_ERROR;
  // Without flush a character cut by the sample's end is not an error.
  ucnv_toUnicode(cnv.getAlias(), &t, units.data() + units.size(), &s, sample.data() + sample.size(),
                 nullptr, at_end, &st);
  if (U_FAILURE(st)) {
    score.errors = sample.size() + 1;
    return score;
  }
  score.errors = count.sequences;
  for (const UChar* p = units.data(); p < t; ++p) {
    UChar c = e == Encoding::Cp932 ? FixIbmControl(*p) : *p;
    ++score.chars;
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

  utf8::Counts c = utf8::Count(sample.data(), sample.size(), /*allow_cut_end=*/!at_end);
  if (c.invalid == 0) return {Encoding::Utf8, 0};
  // Legacy Japanese text read as UTF-8 has several ill-formed sequences for
  // every accidental well-formed one.
  if (c.valid >= 4 * c.invalid) return {Encoding::Utf8, 0};

  LegacyScore sjis = ScoreLegacy(Encoding::Cp932, sample, at_end);
  LegacyScore euc = ScoreLegacy(Encoding::EucJp, sample, at_end);
  Encoding pick;
  const LegacyScore* picked;
  if (sjis.errors == 0 && euc.errors == 0) {
    pick = MoreLikely(euc, sjis) ? Encoding::EucJp : Encoding::Cp932;
  } else if (sjis.errors == 0 || euc.errors == 0) {
    pick = sjis.errors == 0 ? Encoding::Cp932 : Encoding::EucJp;
  } else {
    // Neither is clean: the fewest errors, UTF-8 included.
    if (c.valid > 0 && c.invalid < sjis.errors && c.invalid < euc.errors)
      return {Encoding::Utf8, 0};
    // EUC-JP read as CP932 has few bad sequences but many half-width
    // punctuation marks, which count against it as much.
    std::size_t bad_sjis = sjis.errors + sjis.half_punct, bad_euc = euc.errors + euc.half_punct;
    pick = bad_euc < bad_sjis || (bad_euc == bad_sjis && MoreLikely(euc, sjis)) ? Encoding::EucJp
                                                                                : Encoding::Cp932;
  }
  picked = pick == Encoding::Cp932 ? &sjis : &euc;
  if (LooksBinary(*picked)) return {Encoding::NotText, 0};
  return {pick, 0};
}

DecodedText DecodeAs(Encoding encoding, std::string_view bytes) {
  if (encoding == Encoding::NotText) {
    DecodedText out;
    out.status = DecodeStatus::NotText;
    out.encoding = Encoding::NotText;
    return out;
  }
  if (encoding == Encoding::Utf8) {
    if (utf8::ValidPrefix(bytes.data(), bytes.size()) == bytes.size()) {
      DecodedText out;
      out.text = ByteBuffer::Copy(bytes);
      if (!out.text.ok()) out.status = DecodeStatus::TooLarge;
      return out;
    }
    return RepairUtf8(bytes);
  }
  return IcuToUtf8(encoding, bytes);
}

DecodedText DecodeText(ByteBuffer bytes) {
  Detection d = DetectEncoding(bytes.view());
  if (d.encoding == Encoding::Utf8) {
    bytes.DropFront(d.bom_size);
    if (utf8::ValidPrefix(bytes.data(), bytes.size()) == bytes.size()) {
      DecodedText out;
      bytes.ShrinkToFit();
      out.text = std::move(bytes);
      return out;
    }
    return RepairUtf8(bytes.view());
  }
  return DecodeAs(d.encoding, bytes.view().substr(d.bom_size));
}

DecodedText DecodeText(std::string_view bytes) {
  Detection d = DetectEncoding(bytes);
  return DecodeAs(d.encoding, bytes.substr(d.bom_size));
}

}  // namespace towari
