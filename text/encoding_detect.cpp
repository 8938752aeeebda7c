// encoding_detect.cpp: how a file's bytes were encoded, told from a sample of them.
#include "towari/text_decode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "convert.h"
#include "legacy_decode.h"
#include "utf8_scan.h"

namespace towari {
namespace {

constexpr std::size_t kSampleBytes = 64 * 1024;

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

}  // namespace towari
