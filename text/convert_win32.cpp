// convert_win32.cpp: the converters of convert.h without ICU, on Windows.
//
// CP932 is the system's code page 932, read once into a table; EUC-JP is
// JIS X 0208 through that same table (a JIS row and cell are a Shift_JIS
// pair by arithmetic) and JIS X 0212 through code page 20932, which writes
// a 0x8F sequence as its last two bytes with the high bit of the third
// cleared. mbcs_decode.h decodes with ICU's byte structure, and where ICU's
// EUC-JP (IBM's table) reads a few codes otherwise, kEucJpAsIcu has them:
// a file reads the same as under ICU. UTF-16 is read here.
#include <windows.h>

#include <cstring>
#include <memory>

#include "convert.h"
#include "mbcs_decode.h"
#include "towari/utf8.h"

namespace towari::convert {
namespace {

constexpr UINT kShiftJisPage = 932;
constexpr UINT kJisX0212Page = 20932;

// The one BMP character that the code page makes of the bytes, or kNone.
char16_t PageChar(UINT page, const char* bytes, int n) {
  wchar_t out[2];
  const int got = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, n, out, 2);
  if (got != 1 || (out[0] >= 0xD800 && out[0] < 0xE000)) return mbcs::kNone;
  return static_cast<char16_t>(out[0]);
}

std::unique_ptr<mbcs::Table> MakeShiftJis() {
  if (!IsValidCodePage(kShiftJisPage)) return nullptr;
  auto t = std::make_unique<mbcs::Table>();
  t->scheme = mbcs::Scheme::kShiftJis;
  for (unsigned b = 0; b < 256; ++b) {
    if (mbcs::Length(t->scheme, b) != 1) {
      for (unsigned trail = 0; trail < 256; ++trail) {
        if (!mbcs::Follows(t->scheme, b, 1, trail)) continue;
        const char pair[2] = {static_cast<char>(b), static_cast<char>(trail)};
        t->pairs[b << 8 | trail] = PageChar(kShiftJisPage, pair, 2);
      }
      continue;
    }
    const char byte = static_cast<char>(b);
    // Windows reads 0x80 as U+0080, a control; ICU reads nothing there.
    if (b != 0x80) t->single[b] = PageChar(kShiftJisPage, &byte, 1);
  }
  return t;
}

const mbcs::Table* ShiftJis() {
  static const std::unique_ptr<mbcs::Table> table = MakeShiftJis();
  return table.get();
}

// The Shift_JIS pair of an EUC-JP pair (both bytes 0xA1 to 0xFE).
unsigned ShiftJisPair(unsigned a, unsigned b) {
  const unsigned row = a - 0xA0, cell = b - 0xA0;  // 1 to 94
  const unsigned lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
  const unsigned trail = row % 2 ? cell + (cell <= 63 ? 0x3F : 0x40) : cell + 0x9E;
  return lead << 8 | trail;
}

// ICU's EUC-JP, IBM's table, beyond JIS X 0208 and 0212 as Windows has them.
struct AsIcu {
  unsigned bytes;  // two or three, in one number
  char16_t c;
};
constexpr AsIcu kEucJpAsIcu[] = {
    {0x8EE0, 0x00A2},   {0x8EE1, 0x00A3},   {0x8EE2, 0x00AC},   {0x8FA2B7, 0xFF5E},
    {0x8FF3A1, 0x2170}, {0x8FF3A2, 0x2171}, {0x8FF3A3, 0x2172}, {0x8FF3A4, 0x2173},
    {0x8FF3A5, 0x2174}, {0x8FF3A6, 0x2175}, {0x8FF3A7, 0x2176}, {0x8FF3A8, 0x2177},
    {0x8FF3A9, 0x2178}, {0x8FF3AA, 0x2179}, {0x8FF3AB, 0x2160}, {0x8FF3AC, 0x2161},
    {0x8FF3AD, 0x2162}, {0x8FF3AE, 0x2163}, {0x8FF3AF, 0x2164}, {0x8FF3B0, 0x2165},
    {0x8FF3B1, 0x2166}, {0x8FF3B2, 0x2167}, {0x8FF3B3, 0x2168}, {0x8FF3B4, 0x2169},
    {0x8FF3B7, 0x3231},
};

std::unique_ptr<mbcs::Table> MakeEucJp() {
  const mbcs::Table* sjis = ShiftJis();
  if (!sjis || !IsValidCodePage(kJisX0212Page)) return nullptr;
  auto t = std::make_unique<mbcs::Table>();
  t->scheme = mbcs::Scheme::kEucJp;
  // ASCII and the C1 controls stand for themselves.
  for (unsigned b = 0; b < 256; ++b)
    if (b < 0x8E || (b >= 0x90 && b < 0xA0)) t->single[b] = static_cast<char16_t>(b);
  for (unsigned a = 0xA1; a <= 0xFE; ++a)
    for (unsigned b = 0xA1; b <= 0xFE; ++b) t->pairs[a << 8 | b] = sjis->pairs[ShiftJisPair(a, b)];
  for (unsigned b = 0xA1; b <= 0xDF; ++b) t->pairs[0x8E00 | b] = sjis->single[b];  // half-width kana
  // JIS X 0212; its user-defined rows (0xF5 on) ICU leaves undefined.
  for (unsigned a = 0xA1; a < 0xF5; ++a) {
    for (unsigned b = 0xA1; b <= 0xFE; ++b) {
      const char bytes[2] = {static_cast<char>(a), static_cast<char>(b & 0x7F)};
      t->triples[a << 8 | b] = PageChar(kJisX0212Page, bytes, 2);
    }
  }
  for (const AsIcu& e : kEucJpAsIcu) {
    if (e.bytes > 0xFFFF) {
      t->triples[e.bytes & 0xFFFF] = e.c;
    } else {
      t->pairs[e.bytes] = e.c;
    }
  }
  return t;
}

const mbcs::Table* EucJp() {
  static const std::unique_ptr<mbcs::Table> table = MakeEucJp();
  return table.get();
}

const mbcs::Table* TableFor(Encoding e) {
  switch (e) {
    case Encoding::Cp932:
      return ShiftJis();
    case Encoding::EucJp:
      return EucJp();
    default:
      return nullptr;
  }
}

// UTF-16 as ICU reads it: a lone surrogate is one bad sequence of two
// bytes; a unit cut by the end, with a lone lead surrogate before it, one of
// all that is left.
template <typename Emit>
const char* DecodeUtf16(bool little, const char* s, const char* end, bool flush, ReplaceCount& r,
                        Emit&& emit) {
  auto unit = [little](const char* p) -> char16_t {
    const auto a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[1]);
    return static_cast<char16_t>(little ? a | b << 8 : a << 8 | b);
  };
  auto bad = [&](std::size_t bytes) {
    ++r.sequences;
    r.bytes += bytes;
    emit(u'\uFFFD');
  };
  while (end - s >= 2) {
    const char16_t u = unit(s);
    if (u >= 0xD800 && u < 0xDC00) {
      if (end - s < 4) break;  // its partner may yet come
      const char16_t low = unit(s + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        emit(u);
        emit(low);
        s += 4;
      } else {
        bad(2);
        s += 2;
      }
    } else if (u >= 0xDC00 && u < 0xE000) {
      bad(2);
      s += 2;
    } else {
      emit(u);
      s += 2;
    }
  }
  if (flush && s < end) {
    bad(static_cast<std::size_t>(end - s));
    s = end;
  }
  return s;
}

void AppendUtf8(char*& t, char16_t u, char16_t& lead) {
  if (u >= 0xD800 && u < 0xDC00) {
    lead = u;
    return;
  }
  char32_t c = u;
  if (u >= 0xDC00 && u < 0xE000) {
    c = 0x10000 + ((static_cast<char32_t>(lead) - 0xD800) << 10) + (u - 0xDC00);
    lead = 0;
  }
  t = utf8::Encode(c, t);
}

}  // namespace

struct Converter::State {
  Encoding encoding;
  const mbcs::Table* table = nullptr;
};

Converter::Converter(Encoding e) : state_(std::make_unique<State>()) {
  state_->encoding = e;
  state_->table = TableFor(e);
}

Converter::~Converter() = default;

bool Converter::ok() const {
  return state_->table || state_->encoding == Encoding::Utf16LE ||
         state_->encoding == Encoding::Utf16BE;
}

DecodeStatus Converter::Convert(const char* s, const char* s_end, char*& t, char* t_end) {
  if (!ok()) return DecodeStatus::NotText;
  // No input byte gives more than three bytes of UTF-8 (a surrogate pair's
  // four bytes give four).
  if (static_cast<std::size_t>(t_end - t) / 3 < static_cast<std::size_t>(s_end - s))
    return DecodeStatus::TooLarge;
  char16_t lead = 0;
  char* out = t;
  auto emit = [&](char16_t u) { AppendUtf8(out, u, lead); };
  if (state_->table) {
    mbcs::Replaced r;
    mbcs::Decode(*state_->table, s, s_end, true, r, emit);
    count.sequences += r.sequences;
    count.bytes += r.bytes;
  } else {
    DecodeUtf16(state_->encoding == Encoding::Utf16LE, s, s_end, true, count, emit);
  }
  t = out;
  return DecodeStatus::Ok;
}

bool Converter::ToUnits(std::string_view sample, bool at_end, std::vector<char16_t>& units) {
  if (!ok()) return false;
  auto emit = [&](char16_t u) { units.push_back(u); };
  const char* s = sample.data();
  const char* end = s + sample.size();
  if (state_->table) {
    mbcs::Replaced r;
    mbcs::Decode(*state_->table, s, end, at_end, r, emit);
    count.sequences += r.sequences;
    count.bytes += r.bytes;
  } else {
    DecodeUtf16(state_->encoding == Encoding::Utf16LE, s, end, at_end, count, emit);
  }
  return true;
}

struct CharReader::State {
  Encoding encoding;
  const mbcs::Table* table = nullptr;
  UINT page = 0;  // for the single-byte Windows-1252
};

CharReader::CharReader(Encoding e) : state_(std::make_unique<State>()) {
  state_->encoding = e;
  state_->table = TableFor(e);
  if (e == Encoding::Windows1252 && IsValidCodePage(1252)) state_->page = 1252;
}

CharReader::~CharReader() = default;

bool CharReader::ok() const { return state_->table || state_->page; }

int CharReader::Read(const char* bytes, int n, bool* truncated) {
  if (truncated) *truncated = false;
  if (n <= 0) return -1;
  if (state_->page) {
    const char16_t c = n == 1 ? PageChar(state_->page, bytes, 1) : mbcs::kNone;
    return c == mbcs::kNone ? -1 : c;
  }
  const mbcs::Table* t = state_->table;
  if (!t) return -1;
  const auto first = static_cast<unsigned char>(bytes[0]);
  const int length = mbcs::Length(t->scheme, first);
  if (n < length) {
    // A start of a longer character, unless what follows cannot follow.
    bool valid = true;
    for (int k = 1; k < n; ++k)
      valid = valid && mbcs::Follows(t->scheme, first, k, static_cast<unsigned char>(bytes[k]));
    if (truncated)
      *truncated = valid && !(n == 2 && mbcs::EndsAtTwo(t->scheme, first,
                                                         static_cast<unsigned char>(bytes[1])));
    return -1;
  }
  char16_t units[4];
  int count = 0;
  mbcs::Replaced r;
  mbcs::Decode(*t, bytes, bytes + n, true, r, [&](char16_t u) {
    if (count < 4) units[count] = u;
    ++count;
  });
  if (r.sequences != 0 || count != 1) return -1;
  return units[0];
}

}  // namespace towari::convert
