// text_lines.cpp: paragraphs, and wrapping long ones like an edit control.
#include "towari/text_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "break_iterators.h"
#include "parallel.h"
#include "unicode_props.h"

namespace towari {
namespace {

int ComputeWidth(char32_t c) {
  if (c < 0x80) return 1;
  const unicode::Props p = unicode::PropsOf(c);
  if (p.no_column) return 0;
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // conjoining Hangul vowels and finals
  // Ambiguous characters are wide in a Japanese font.
  return p.wide ? 2 : 1;
}

// Line-break classes whose break opportunities depend on the two characters
// at the boundary alone, when no spaces, marks, quotes or digits are near:
// the classes of Japanese prose.
enum PairClass : unsigned char { kNoPair, kPairId, kPairCj, kPairNs, kPairCl, kPairOp, kPairEx, kPairIn };
constexpr int kPairClasses = 8;

// Per BMP character: its width in the low bits, whether it is an
// ideograph-like character (line-break class ID), and its pair class.
constexpr unsigned char kWidthMask = 0x03;
constexpr unsigned char kIdeographic = 0x04;
constexpr int kPairShift = 3;

PairClass ToPairClass(unicode::LineBreak line) {
  switch (line) {
    case unicode::LineBreak::kID:
      return kPairId;
    case unicode::LineBreak::kCJ:
      return kPairCj;
    case unicode::LineBreak::kNS:
      return kPairNs;
    case unicode::LineBreak::kCL:
      return kPairCl;
    case unicode::LineBreak::kOP:
      return kPairOp;
    case unicode::LineBreak::kEX:
      return kPairEx;
    case unicode::LineBreak::kIN:
      return kPairIn;
    default:
      return kNoPair;
  }
}

// Only the blocks of Japanese text take the short way; the rest is left to
// the break rules, whose tailorings could treat a character unlike its class.
bool InPairBlocks(char32_t c) {
  return (c >= 0x2010 && c < 0x2070) || (c >= 0x3000 && c < 0x3100) ||
         (c >= 0x3400 && c < 0x4DC0) || (c >= 0x4E00 && c < 0xA000) ||
         (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF00 && c < 0xFFF0);
}

const std::array<unsigned char, 0x10000>& BmpTable() {
  static const std::array<unsigned char, 0x10000> table = [] {
    std::array<unsigned char, 0x10000> t{};
    for (char32_t c = 0; c < 0x10000; ++c) {
      auto v = static_cast<unsigned char>(ComputeWidth(c));
      const unicode::LineBreak line = unicode::PropsOf(c).line;
      const PairClass pair = InPairBlocks(c) ? ToPairClass(line) : kNoPair;
      if (line == unicode::LineBreak::kID) v |= kIdeographic;
      v |= static_cast<unsigned char>(pair << kPairShift);
      t[static_cast<std::size_t>(c)] = v;
    }
    return t;
  }();
  return table;
}

inline PairClass PairClassOf(char32_t c) {
  return c < 0x10000 ? static_cast<PairClass>(BmpTable()[c] >> kPairShift) : kNoPair;
}

// Whether the Japanese line rules allow a break between two characters of
// pair classes, learnt from the rules themselves on sample characters.
// Characters of the blocks that they treat otherwise than their class's
// sample, and the whole table if they look at more than the pair, are left
// to the break iterators.
class PairRules {
 public:
  static const PairRules& Get() {
    static const PairRules rules;
    return rules;
  }
  bool ok() const { return ok_; }
  // Both characters of pair classes (not kNoPair).
  bool BreakBetween(PairClass a, PairClass b) const { return allowed_[a][b]; }
  bool Trusted(char32_t c) const {
    return c >= 0x10000 || !(untrusted_[c >> 6] & (std::uint64_t{1} << (c & 63)));
  }

 private:
  // One sample per class: in no tailoring of ICU's that we know of.
  static constexpr char16_t kSamples[kPairClasses] = {
      0, u'一', u'ぁ', u'〜', u'。', u'「', u'！', u'…'};

  PairRules() {
    BreakIterators bi;
    if (!bi.ok()) return;
    auto breaks_between = [&](char16_t a, char16_t b) {
      const char16_t pair[2] = {a, b};
      return bi.LineBreakIn(pair, 2, 1);
    };
    for (int a = 1; a < kPairClasses; ++a)
      for (int b = 1; b < kPairClasses; ++b)
        allowed_[a][b] = breaks_between(kSamples[a], kSamples[b]);
    const auto& table = BmpTable();
    for (char32_t c = 0; c < 0x10000; ++c) {
      const auto k = static_cast<PairClass>(table[static_cast<std::size_t>(c)] >> kPairShift);
      // Ideographs are ID in every tailoring; kana and punctuation are checked.
      const bool ideograph = c >= 0x3400 && c < 0xFF00;
      if (k == kNoPair || (k == kPairId && ideograph)) continue;
      bool same = true;
      for (int o = 1; o < kPairClasses && same; ++o) {
        same = breaks_between(static_cast<char16_t>(c), kSamples[o]) == allowed_[k][o] &&
               breaks_between(kSamples[o], static_cast<char16_t>(c)) == allowed_[o][k];
      }
      if (!same) untrusted_[static_cast<std::size_t>(c) >> 6] |= std::uint64_t{1} << (c & 63);
    }
    ok_ = SelfCheck(bi);
  }

  // Random runs of the classes' samples: the rules must break them exactly
  // where the pairs say, or the table is not used at all.
  bool SelfCheck(BreakIterators& bi) const {
    std::uint32_t seed = 12345;
    char16_t run[24];
    for (int round = 0; round < 400; ++round) {
      for (char16_t& u : run) {
        seed = seed * 1103515245u + 12345u;
        u = kSamples[1 + (seed >> 16) % (kPairClasses - 1)];
      }
      for (std::int32_t i = 1; i < static_cast<std::int32_t>(std::size(run)); ++i) {
        const bool found = bi.LineBreakIn(run, static_cast<std::int32_t>(std::size(run)), i);
        if (found != allowed_[PairClassOf(run[i - 1])][PairClassOf(run[i])]) return false;
      }
    }
    return true;
  }

  bool ok_ = false;
  bool allowed_[kPairClasses][kPairClasses] = {};
  std::uint64_t untrusted_[0x10000 / 64] = {};
};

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

// The first CR or LF at or after `from`, or n: one pass for both.
std::size_t FindBreak(const char* base, std::size_t n, std::size_t from) {
  std::size_t i = from;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (hits) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < n; ++i) {
    if (base[i] == '\n' || base[i] == '\r') return i;
  }
  return n;
}

// Whether a paragraph surely fits one line, without decoding it: columns
// never exceed an ASCII byte's one or a character's two.
bool FitsOneLine(const char* s, std::size_t n) {
  if (n <= static_cast<std::size_t>(kWrapColumns)) return true;  // columns never exceed bytes
  if (n > kMaxLineBytes) return false;
  std::size_t non_ascii = 0, leads = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    // One bit per byte; the multiplication adds the eight bytes up (popcount
    // would be a library call on the baseline x86-64).
    non_ascii += static_cast<std::size_t>((((w & kHigh) >> 7) * kOnes) >> 56);
    leads += static_cast<std::size_t>((((w & (w << 1) & kHigh) >> 7) * kOnes) >> 56);
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    non_ascii += c >= 0x80;
    leads += c >= 0xC0;
  }
  return n - non_ascii + 2 * leads <= static_cast<std::size_t>(kWrapColumns);
}

// Breaks paragraphs that do not fit one line. The break iterators are made
// for the first paragraph that needs them and work on a window of the text,
// since their offsets are 32-bit. A window spans many short paragraphs:
// nothing breaks across a paragraph break, and setting the text is costly.
class Wrapper {
 public:
  Wrapper(const char* base, std::size_t n) : base_(base), n_(n) {}
  Wrapper(const Wrapper&) = delete;
  Wrapper& operator=(const Wrapper&) = delete;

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
        // Kana and kanji, most of a Japanese text, the short way.
        if ((u[i] & 0xF0) == 0xE0 && i + 3 - pos <= kMaxLineBytes) {
          const char32_t c = ((u[i] & 0x0Fu) << 12) | ((u[i + 1] & 0x3Fu) << 6) | (u[i + 2] & 0x3Fu);
          const int w = table[c] & kWidthMask;
          if (cols + w > kWrapColumns) break;
          cols += w;
          i += 3;
          continue;
        }
        int len;
        char32_t c = DecodeAt(u + i, &len);
        if (i + static_cast<std::size_t>(len) - pos > kMaxLineBytes) break;
        if (c == ' ') {
          ++cols;
        } else {
          int w = c < 0x10000 ? table[c] & kWidthMask : ComputeWidth(c);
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
    if (auto b = PairBreak(pos, limit)) return *b;
    if (!OpenWindow(p, q, pos, limit)) return limit;
    auto rel = static_cast<std::int32_t>(limit - w0_);
    std::int32_t b = breaks_->LastLineBreak(rel);
    if (b >= 0 && w0_ + static_cast<std::size_t>(b) > pos) return w0_ + static_cast<std::size_t>(b);
    b = breaks_->LastCharBoundary(rel);
    if (b >= 0 && w0_ + static_cast<std::size_t>(b) > pos) return w0_ + static_cast<std::size_t>(b);
    return limit;
  }

  // The last break in (pos, limit] when every character from pos to limit
  // is of a pair class, which is what the iterators would find; nullopt
  // otherwise.
  std::optional<std::size_t> PairBreak(std::size_t pos, std::size_t limit) const {
    const PairRules& rules = PairRules::Get();
    if (!rules.ok()) return std::nullopt;
    const auto* u = reinterpret_cast<const unsigned char*>(base_);
    auto class_at = [&](std::size_t at) {
      int len;
      const char32_t c = DecodeAt(u + at, &len);
      return rules.Trusted(c) ? PairClassOf(c) : kNoPair;
    };
    std::size_t at = limit;
    PairClass after = class_at(at);
    while (after != kNoPair && at > pos) {
      const std::size_t before_at = PreviousChar(pos, at);
      const PairClass before = class_at(before_at);
      if (before == kNoPair) return std::nullopt;
      if (rules.BreakBetween(before, after)) return at;
      at = before_at;
      after = before;
    }
    // No line break opportunity: the grapheme boundary at the limit, as
    // none of these characters extends another.
    if (after != kNoPair) return limit;
    return std::nullopt;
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
    // Without break rules (ICU without its data) lines are cut at the margin.
    if (broken_) return false;
    if (!breaks_) {
      breaks_ = std::make_unique<BreakIterators>();
      if (!breaks_->ok()) {
        broken_ = true;
        return false;
      }
    }
    std::size_t w0 = pos - std::min(kContext, pos - p);
    while (w0 < pos && IsContinuation(base_[w0])) ++w0;
    std::size_t w_end = std::min(n_, w0 + kWindow);
    while (w_end < n_ && IsContinuation(base_[w_end])) --w_end;
    if (!breaks_->SetText(base_ + w0, w_end - w0)) {
      broken_ = true;
      return false;
    }
    w0_ = w0;
    w_end_ = w_end;
    window_ = true;
    return true;
  }

  const char* const base_;
  const std::size_t n_;
  std::unique_ptr<BreakIterators> breaks_;
  bool broken_ = false;
  bool window_ = false;
  std::size_t w0_ = 0;
  std::size_t w_end_ = 0;
};

}  // namespace

int ColumnWidth(char32_t c) {
  return c < 0x10000 ? BmpTable()[c] & kWidthMask : ComputeWidth(c);
}

bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts) {
  starts.clear();
  const std::size_t n = text.size();
  if (n > UINT32_MAX) return false;
  const char* base = text.data();

  // Paragraphs wrap independently, so a large text is split into parts just
  // after paragraph breaks and the parts are numbered side by side.
  std::vector<std::size_t> bounds = {0};
  const std::size_t parts = PartsFor(n);
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t e = FindBreak(base, n, std::max(n * k / parts, bounds.back()));
    if (e == n) break;
    std::size_t next = e + 1;
    if (base[e] == '\r' && next < n && base[next] == '\n') ++next;
    if (next < n) bounds.push_back(next);
  }
  bounds.push_back(n);

  // Each part: the starts of the lines after its first, up to and with the
  // start of the next part.
  std::vector<std::vector<std::uint32_t>> found(bounds.size() - 1);
  std::vector<char> failed(found.size(), 0);
  RunParts(found.size(), [&](std::size_t k) {
    try {
      std::vector<std::uint32_t>& out = found[k];
      out.reserve((bounds[k + 1] - bounds[k]) / 64 + 1);
      Wrapper wrapper(base, n);
      std::size_t p = bounds[k];
      for (;;) {
        const std::size_t e = FindBreak(base, n, p);
        if (!FitsOneLine(base + p, e - p)) wrapper.Wrap(p, e, out);
        if (e == n) break;
        std::size_t next = e + 1;
        if (base[e] == '\r' && next < n && base[next] == '\n') ++next;
        out.push_back(static_cast<std::uint32_t>(next));
        p = next;
        if (p >= bounds[k + 1]) break;
      }
    } catch (const std::bad_alloc&) {
      failed[k] = 1;
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return false;

  std::size_t total = 1;
  for (const auto& part : found) total += part.size();
  if (total > static_cast<std::size_t>(INT_MAX)) return false;
  starts.reserve(total);
  starts.push_back(0);
  for (auto& part : found) {
    starts.insert(starts.end(), part.begin(), part.end());
    std::vector<std::uint32_t>().swap(part);  // give each part back as soon as copied
  }
  return true;
}

}  // namespace towari
