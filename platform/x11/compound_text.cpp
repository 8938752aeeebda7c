// compound_text.cpp: a COMPOUND_TEXT decoder built on ICU's charset tables.
//
// ICU's own "COMPOUND_TEXT" converter knows only the GR designations
// (ESC $ ) B ...), while xterm and Xlib write JIS X 0208 and KS C 5601 into
// GL (ESC $ ( B ...) and wrap other characters in ESC % G ... ESC % @. So the
// escape sequences are parsed here and each run of characters is handed to
// the ICU converter of its charset.
//
// The reference is libX11, which every Xlib program and most window lists
// decode with. Where its tables (the standards' own mappings) and ICU's
// (Microsoft's and IBM's) give a cell different characters, Xlib's mapping
// is taken; a cell Xlib leaves empty never shows as a private-use character.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "title_codec.h"

namespace towari::x11 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCsi = 0x9B;

// A cell of a 94x94 set (row and column 0x21-0x7E) that ICU maps otherwise.
struct Correction {
  std::uint16_t cell;
  std::string_view utf8;
};

// The JIS mappings, where Microsoft's tables put fullwidth forms.
constexpr Correction kJisX0208Corrections[] = {
    {0x2141, "\u301C"},  // WAVE DASH, not FULLWIDTH TILDE
    {0x2142, "\u2016"},  // DOUBLE VERTICAL LINE, not PARALLEL TO
    {0x215D, "\u2212"},  // MINUS SIGN, not FULLWIDTH HYPHEN-MINUS
    {0x2171, "\u00A2"},  // CENT SIGN
    {0x2172, "\u00A3"},  // POUND SIGN
    {0x224C, "\u00AC"},  // NOT SIGN
};
constexpr Correction kJisX0212Corrections[] = {
    {0x2237, "~"},
};
constexpr Correction kGb2312Corrections[] = {
    {0x2327, "\uFF07"},  // FULLWIDTH APOSTROPHE, not ACUTE ACCENT
};

// The right half of ISO 8859-16, which ICU's data lacks.
constexpr char16_t kLatin10[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

struct Charset {
  enum Kind { kUnknown, kAscii, kJisRoman, kKatakana, kSingle96, kLatin10, kDouble94 };
  Kind kind = kUnknown;
  const char* icu = nullptr;  // converter for kSingle96 and kDouble94
  char prefix = 0;            // EUC single shift (JIS X 0212 in EUC-JP)
  bool euc = true;            // the converter reads bytes with the high bit set
  std::span<const Correction> corrections = {};
};

// Final bytes of ISO 2022 designations (ISO-IR registry).
Charset Set94(char final) {
  switch (final) {
    case 'B':
      return {Charset::kAscii};
    case 'J':
      return {Charset::kJisRoman};
    case 'I':
      return {Charset::kKatakana};
    default:
      return {};
  }
}

Charset Set96(char final) {
  static constexpr struct {
    char final;
    const char* icu;
  } kTable[] = {
      {'A', "ISO-8859-1"},  {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},  {'D', "ISO-8859-4"},
      {'F', "ISO-8859-7"},  {'G', "ISO-8859-6"},  {'H', "ISO-8859-8"},  {'L', "ISO-8859-5"},
      {'M', "ISO-8859-9"},  {'T', "ISO-8859-11"}, {'V', "ISO-8859-10"}, {'Y', "ISO-8859-13"},
      {'_', "ISO-8859-14"}, {'b', "ISO-8859-15"},
  };
  for (const auto& e : kTable)
    if (e.final == final) return {Charset::kSingle96, e.icu};
  if (final == 'f') return {Charset::kLatin10};
  return {};
}

Charset Set94x94(char final) {
  switch (final) {
    case '@':  // JIS C 6226-1978: close enough to its successor
    case 'B':
      // EUC-JP keeps NEC's and IBM's rows, which Xlib does not decode but
      // EUC-JP programs write.
      return {Charset::kDouble94, "EUC-JP", 0, true, kJisX0208Corrections};
    case 'A':
      // GB 2312 itself: ICU's "GB2312" is IBM's, with a row of its own.
      return {Charset::kDouble94, "GB_2312-80", 0, false, kGb2312Corrections};
    case 'C':
      return {Charset::kDouble94, "EUC-KR"};
    case 'D':
      return {Charset::kDouble94, "EUC-JP", '\x8F', true, kJisX0212Corrections};
    default:
      return {};
  }
}

// Extended segments name their charset the way X fonts do.
std::string IcuNameOfSegment(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "iso10646-1") return "UTF-16BE";
  if (name.starts_with("iso8859-")) return "ISO-8859-" + name.substr(8);
  if (name.ends_with("-0")) name.resize(name.size() - 2);  // big5-0, gbk-0
  return name;
}

void WriteReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  static constexpr UChar kFffd = 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, status);
}

bool IsPrivateUse(UChar32 c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; }

// Replaces private-use characters by U+FFFD, in place; the new length.
int32_t ReplacePrivateUse(UChar* s, int32_t length) {
  int32_t out = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U16_NEXT(s, i, length, c);
    if (IsPrivateUse(c)) {
      s[out++] = 0xFFFD;
    } else {
      for (int32_t k = start; k < i; ++k) s[out++] = s[k];
    }
  }
  return out;
}

// Bytes in the named ICU charset, appended as UTF-8. A national charset's
// private-use characters are its user-defined cells, which hold no text for
// anyone but their definer: only a Unicode segment keeps them.
void AppendConverted(std::string& out, const char* icu, std::string_view bytes,
                     bool keep_private_use = false) {
  if (bytes.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> cnv(ucnv_open(icu, &status), &ucnv_close);
  if (U_FAILURE(status)) {
    out.append(kReplacement);
    return;
  }
  ucnv_setToUCallBack(cnv.get(), WriteReplacement, nullptr, nullptr, nullptr, &status);
  std::vector<UChar> utf16(bytes.size() + 1);  // never more units than bytes
  int32_t units = ucnv_toUChars(cnv.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
                                bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) {
    out.append(kReplacement);
    return;
  }
  if (!keep_private_use) units = ReplacePrivateUse(utf16.data(), units);
  std::string utf8(static_cast<std::size_t>(units) * 3, '\0');
  int32_t length = 0;
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, utf16.data(), units,
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) {
    out.append(kReplacement);
    return;
  }
  out.append(utf8, 0, static_cast<std::size_t>(length));
}

class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}

  std::string Run() {
    while (pos_ < in_.size()) {
      const auto b = static_cast<unsigned char>(in_[pos_]);
      if (b == kEsc) {
        Escape();
      } else if (b == kCsi) {
        SkipControlSequence();
      } else if (b == '\t' || b == '\n' || b == ' ') {
        Plain(static_cast<char>(b));
      } else if (b < 0x20 || (b >= 0x7F && b < 0xA0)) {
        Bad(1);  // controls have no place in COMPOUND_TEXT
      } else {
        Graphic(b < 0x80 ? gl_ : gr_, b >= 0x80);
      }
    }
    FlushRun();
    return std::move(out_);
  }

 private:
  // ESC, intermediates 0x20-0x2F, a final byte 0x30-0x7E.
  void Escape() {
    std::size_t end = pos_ + 1;
    while (end < in_.size() && in_[end] >= 0x20 && in_[end] <= 0x2F) ++end;
    if (end >= in_.size() || in_[end] < 0x30 || in_[end] > 0x7E) {
      Bad(end - pos_);
      return;
    }
    const std::string_view inter = in_.substr(pos_ + 1, end - pos_ - 1);
    const char final = in_[end];
    pos_ = end + 1;
    if (inter == "(") {
      gl_ = Set94(final);
    } else if (inter == ")") {
      gr_ = Set94(final);
    } else if (inter == "-") {
      gr_ = Set96(final);
    } else if (inter == "$(" || inter == "$") {
      gl_ = Set94x94(final);
    } else if (inter == "$)") {
      gr_ = Set94x94(final);
    } else if (inter == "%" && final == 'G') {
      Utf8Segment();
    } else if (inter == "%/" && final >= '0' && final <= '4') {
      ExtendedSegment();
    } else {
      Bad(0);
    }
  }

  // ESC % G ... ESC % @ holds plain UTF-8.
  void Utf8Segment() {
    const std::size_t end = std::min(in_.find("\x1b%@", pos_), in_.size());
    FlushRun();
    out_ += RepairUtf8(in_.substr(pos_, end - pos_));
    pos_ = std::min(end + 3, in_.size());
  }

  // ESC % / F M L name STX data: M and L give the length of name STX data.
  void ExtendedSegment() {
    if (pos_ + 2 > in_.size()) {
      Bad(in_.size() - pos_);
      return;
    }
    const std::size_t length = (static_cast<unsigned char>(in_[pos_]) & 0x7F) * 128u +
                               (static_cast<unsigned char>(in_[pos_ + 1]) & 0x7F);
    pos_ += 2;
    const std::string_view segment = in_.substr(pos_, std::min(length, in_.size() - pos_));
    pos_ += segment.size();
    const std::size_t stx = segment.find('\x02');
    if (stx == std::string_view::npos) {
      Bad(0);
      return;
    }
    FlushRun();
    const std::string icu = IcuNameOfSegment(std::string(segment.substr(0, stx)));
    AppendConverted(out_, icu.c_str(), segment.substr(stx + 1), icu == "UTF-16BE");
  }

  // Control sequences only mark writing direction here; no text in them.
  void SkipControlSequence() {
    ++pos_;
    while (pos_ < in_.size() && (in_[pos_] < 0x40 || in_[pos_] > 0x7E)) ++pos_;
    ++pos_;
  }

  void Graphic(const Charset& set, bool gr) {
    const auto b = static_cast<unsigned char>(in_[pos_]);
    const unsigned char low = b & 0x7F;
    switch (set.kind) {
      case Charset::kAscii:
      case Charset::kJisRoman:
        if (low == 0x20 || low == 0x7F) return Bad(1);  // only 94 characters
        if (set.kind == Charset::kJisRoman && low == 0x5C) return Literal("\xC2\xA5", 1);
        if (set.kind == Charset::kJisRoman && low == 0x7E) return Literal("\xE2\x80\xBE", 1);
        return Plain(static_cast<char>(low));
      case Charset::kKatakana:
        if (low < 0x21 || low > 0x5F) return Bad(1);
        return Run("EUC-JP", {'\x8E', static_cast<char>(low | 0x80)}, 1);
      case Charset::kSingle96:
        return Run(set.icu, {static_cast<char>(low | 0x80)}, 1);
      case Charset::kLatin10: {
        char utf8[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(utf8, length, kLatin10[low - 0x20]);
        return Literal(std::string_view(utf8, static_cast<std::size_t>(length)), 1);
      }
      case Charset::kDouble94: {
        if (pos_ + 1 >= in_.size()) return Bad(1);
        const auto b2 = static_cast<unsigned char>(in_[pos_ + 1]);
        const bool pair = gr ? (b >= 0xA1 && b <= 0xFE && b2 >= 0xA1 && b2 <= 0xFE)
                             : (b >= 0x21 && b <= 0x7E && b2 >= 0x21 && b2 <= 0x7E);
        if (!pair) return Bad(1);
        const std::uint16_t cell = static_cast<std::uint16_t>((b & 0x7F) << 8 | (b2 & 0x7F));
        for (const Correction& c : set.corrections)
          if (c.cell == cell) return Literal(c.utf8, 2);
        const char mask = set.euc ? '\x80' : '\0';
        std::string bytes;
        if (set.prefix) bytes += set.prefix;
        bytes += static_cast<char>((b & 0x7F) | mask);
        bytes += static_cast<char>((b2 & 0x7F) | mask);
        return Run(set.icu, bytes, 2);
      }
      case Charset::kUnknown:
        return Bad(1);
    }
  }

  // Collects bytes for one ICU conversion per run of the same charset.
  void Run(const char* icu, const std::string& bytes, std::size_t consumed) {
    if (run_icu_ != icu) FlushRun();
    run_icu_ = icu;
    run_ += bytes;
    pos_ += consumed;
  }

  void FlushRun() {
    if (run_icu_) AppendConverted(out_, run_icu_, run_);
    run_icu_ = nullptr;
    run_.clear();
  }

  void Plain(char c) { Literal(std::string_view(&c, 1), 1); }

  void Literal(std::string_view utf8, std::size_t consumed) {
    FlushRun();
    out_.append(utf8);
    pos_ += consumed;
  }

  void Bad(std::size_t consumed) { Literal(kReplacement, consumed); }

  std::string_view in_;
  std::size_t pos_ = 0;
  Charset gl_ = Set94('B');  // initial state: ASCII in GL, Latin-1 in GR
  Charset gr_ = Set96('A');
  const char* run_icu_ = nullptr;
  std::string run_;
  std::string out_;
};

}  // namespace

std::string DecodeCompoundText(std::string_view bytes) { return Decoder(bytes).Run(); }

}  // namespace towari::x11
