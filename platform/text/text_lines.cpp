// text_lines.cpp: paragraphs, and wrapping long ones like an edit control.
#include "towari/text_lines.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace towari {
namespace {

int ComputeWidth(UChar32 c) {
  if (c < 0x80) return 1;
  int8_t type = u_charType(c);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // conjoining Hangul vowels and finals
  int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  // Ambiguous characters are wide in a Japanese font.
  if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH || eaw == U_EA_AMBIGUOUS) return 2;
  return 1;
}

// Per BMP character: its width in the low bits, and whether it is an
// ideograph-like character (line-break class ID).
constexpr unsigned char kWidthMask = 0x03;
constexpr unsigned char kIdeographic = 0x04;

const std::array<unsigned char, 0x10000>& BmpTable() {
  static const std::array<unsigned char, 0x10000> table = [] {
    std::array<unsigned char, 0x10000> t{};
    for (UChar32 c = 0; c < 0x10000; ++c) {
      auto v = static_cast<unsigned char>(ComputeWidth(c));
      if (u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_IDEOGRAPHIC) v |= kIdeographic;
      t[static_cast<std::size_t>(c)] = v;
    }
    return t;
  }();
  return table;
}

// The code point at p in well-formed UTF-8, and its length.
inline char32_t DecodeAt(const unsigned char* p, int* len) {
  unsigned c = p[0];
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  if (c < 0xE0) {
    *len = 2;
    return ((c & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (c < 0xF0) {
    *len = 3;
    return ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  *len = 4;
  return ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

inline bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t Find(const char* base, std::size_t n, std::size_t from, char c) {
  const void* hit = std::memchr(base + from, c, n - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : n;
}

// Breaks paragraphs that do not fit one line. The ICU iterators are opened
// on the first paragraph that needs them and work on a window of the text,
// since their offsets are 32-bit. A window spans many short paragraphs:
// nothing breaks across a paragraph break, and setting the text is costly.
class Wrapper {
 public:
  Wrapper(const char* base, std::size_t n) : base_(base), n_(n) {}
  Wrapper(const Wrapper&) = delete;
  Wrapper& operator=(const Wrapper&) = delete;
  ~Wrapper() {
    if (chars_) ubrk_close(chars_);
    if (line_) ubrk_close(line_);
    if (text_) utext_close(text_);
  }

  // Appends the starts of the lines after the first of paragraph [p, q).
  void Wrap(std::size_t p, std::size_t q, std::vector<std::uint32_t>& starts) {
    const auto& table = BmpTable();
    const auto* u = reinterpret_cast<const unsigned char*>(base_);
    std::size_t pos = p;
    for (;;) {
      // The first character that does not fit: past the byte limit, or past
      // the margin unless it is a space, which hangs.
      std::size_t i = pos;
      int cols = 0;
      while (i < q) {
        int len;
        char32_t c = DecodeAt(u + i, &len);
        if (i + static_cast<std::size_t>(len) - pos > kMaxLineBytes) break;
        if (c == ' ') {
          ++cols;
        } else {
          int w = c < 0x10000 ? table[c] & kWidthMask : ComputeWidth(static_cast<UChar32>(c));
          if (cols + w > kWrapColumns) break;
          cols += w;
        }
        i += static_cast<std::size_t>(len);
      }
      if (i == q) return;
      pos = LastBreak(p, q, pos, i);
      starts.push_back(static_cast<std::uint32_t>(pos));
    }
  }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;
  static constexpr std::size_t kContext = 1024;  // look-ahead and look-behind kept around a line

  // The last break opportunity in (pos, limit]: a line-break boundary, else
  // a grapheme boundary, else limit itself.
  std::size_t LastBreak(std::size_t p, std::size_t q, std::size_t pos, std::size_t limit) {
    // Between two ideographs or kana a line may always break (ID ÷ ID),
    // whatever comes before or after; most Japanese lines end there.
    if (IsIdeographic(limit) && IsIdeographic(PreviousChar(pos, limit))) return limit;
    if (!OpenWindow(p, q, pos, limit)) return limit;
    auto rel = static_cast<int32_t>(limit - w0_);
    int32_t b = ubrk_isBoundary(line_, rel) ? rel : ubrk_preceding(line_, rel);
    if (b != UBRK_DONE && w0_ + static_cast<std::size_t>(b) > pos)
      return w0_ + static_cast<std::size_t>(b);
    if (!chars_ready_) {
      UErrorCode st = U_ZERO_ERROR;
      ubrk_setUText(chars_, text_, &st);
      if (U_FAILURE(st)) return limit;
      chars_ready_ = true;
    }
    b = ubrk_isBoundary(chars_, rel) ? rel : ubrk_preceding(chars_, rel);
    if (b != UBRK_DONE && w0_ + static_cast<std::size_t>(b) > pos)
      return w0_ + static_cast<std::size_t>(b);
    return limit;
  }

  bool IsIdeographic(std::size_t at) const {
    int len;
    char32_t c = DecodeAt(reinterpret_cast<const unsigned char*>(base_) + at, &len);
    return c < 0x10000 && (BmpTable()[c] & kIdeographic);
  }

  // Start of the character before `at` (> from).
  std::size_t PreviousChar(std::size_t from, std::size_t at) const {
    do --at;
    while (at > from && IsContinuation(base_[at]));
    return at;
  }

  // Makes sure the window covers [pos, limit] with context on both sides,
  // within paragraph [p, q).
  bool OpenWindow(std::size_t p, std::size_t q, std::size_t pos, std::size_t limit) {
    if (window_ && pos >= w0_ + std::min(kContext, pos - p) &&
        (limit + kContext <= w_end_ || w_end_ >= q))
      return true;
    // Without ICU's break data lines are cut at the margin.
    if (broken_) return false;
    UErrorCode st = U_ZERO_ERROR;
    if (!line_) {
      line_ = ubrk_open(UBRK_LINE, "ja", nullptr, 0, &st);
      chars_ = ubrk_open(UBRK_CHARACTER, "ja", nullptr, 0, &st);
      if (U_FAILURE(st)) {
        broken_ = true;
        return false;
      }
    }
    std::size_t w0 = pos - std::min(kContext, pos - p);
    while (w0 < pos && IsContinuation(base_[w0])) ++w0;
    std::size_t w_end = std::min(n_, w0 + kWindow);
    while (w_end < n_ && IsContinuation(base_[w_end])) --w_end;
    text_ = utext_openUTF8(text_, base_ + w0, static_cast<int64_t>(w_end - w0), &st);
    ubrk_setUText(line_, text_, &st);
    if (U_FAILURE(st)) {
      broken_ = true;
      return false;
    }
    w0_ = w0;
    w_end_ = w_end;
    window_ = true;
    chars_ready_ = false;
    return true;
  }

  const char* const base_;
  const std::size_t n_;
  UBreakIterator* line_ = nullptr;
  UBreakIterator* chars_ = nullptr;
  UText* text_ = nullptr;
  bool broken_ = false;
  bool window_ = false;
  bool chars_ready_ = false;
  std::size_t w0_ = 0;
  std::size_t w_end_ = 0;
};

}  // namespace

int ColumnWidth(char32_t c) {
  return c < 0x10000 ? BmpTable()[c] & kWidthMask : ComputeWidth(static_cast<UChar32>(c));
}

bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts) {
  starts.clear();
  const std::size_t n = text.size();
  if (n > UINT32_MAX) return false;
  const char* base = text.data();
  starts.reserve(n / 64 + 1);
  starts.push_back(0);
  Wrapper wrapper(base, n);
  std::size_t p = 0;
  std::size_t next_lf = Find(base, n, 0, '\n');
  std::size_t next_cr = Find(base, n, 0, '\r');
  for (;;) {
    if (next_lf < p) next_lf = Find(base, n, p, '\n');
    if (next_cr < p) next_cr = Find(base, n, p, '\r');
    const std::size_t e = std::min(next_lf, next_cr);
    // Columns never exceed bytes, so a short paragraph is one line.
    if (e - p > static_cast<std::size_t>(kWrapColumns)) wrapper.Wrap(p, e, starts);
    if (e == n) break;
    std::size_t next = e + 1;
    if (base[e] == '\r' && next < n && base[next] == '\n') ++next;
    starts.push_back(static_cast<std::uint32_t>(next));
    p = next;
  }
  return starts.size() <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace towari
