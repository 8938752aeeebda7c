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
#include <cstdio>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "break_iterators.h"
#include "parallel.h"
#include "unicode_props.h"
#include "towari/utf8.h"
#include "utf8_scan.h"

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
// at the boundary alone, when no marks, digits or hyphens (a word-initial
// hyphen holds on to its word) are near: the classes of
// Japanese prose, and of Western prose with its spaces, quotes and dashes.
// Across spaces the opportunity depends on the characters on either side of
// them (after "(" or before ")" a space is no opportunity).
enum PairClass : unsigned char {
  kNoPair,
  kPairId,
  kPairCj,
  kPairNs,
  kPairCl,
  kPairOp,  // East Asian width: 「
  kPairEx,
  kPairIn,
  // Western classes; the break rules must agree with them apart from the
  // ones above.
  kPairAl,
  kPairSp,
  kPairIs,
  kPairQu,
  kPairOpNarrow,  // ( [ {
  kPairCp,
  kPairBa,
  kPairB2,
  kPairGl,
  kPairSy,
};
constexpr int kPairClasses = 18;
constexpr int kFirstWestern = kPairAl;

// Per BMP character: its width in the low bits, whether it is an
// ideograph-like character (line-break class ID), and its pair class.
constexpr unsigned char kWidthMask = 0x03;
constexpr unsigned char kIdeographic = 0x04;
constexpr int kPairShift = 3;
static_assert(kPairClasses <= 1 << (8 - kPairShift));

PairClass ToPairClass(const unicode::Props& p) {
  switch (p.line) {
    case unicode::LineBreak::kID:
      return kPairId;
    case unicode::LineBreak::kCJ:
      return kPairCj;
    case unicode::LineBreak::kNS:
      return kPairNs;
    case unicode::LineBreak::kCL:
      return kPairCl;
    case unicode::LineBreak::kOP:
      // A letter or digit before a narrow one holds on to it.
      return p.east_asian ? kPairOp : kPairOpNarrow;
    case unicode::LineBreak::kEX:
      return kPairEx;
    case unicode::LineBreak::kIN:
      return kPairIn;
    case unicode::LineBreak::kAL:
      return kPairAl;
    case unicode::LineBreak::kSP:
      return kPairSp;
    case unicode::LineBreak::kIS:
      return kPairIs;
    case unicode::LineBreak::kQU:
      return kPairQu;
    case unicode::LineBreak::kCP:
      return p.east_asian ? kNoPair : kPairCp;
    case unicode::LineBreak::kBA:
      return kPairBa;
    case unicode::LineBreak::kB2:
      return kPairB2;
    case unicode::LineBreak::kGL:
      return kPairGl;
    case unicode::LineBreak::kSY:
      return kPairSy;
    default:
      return kNoPair;
  }
}

// Only the blocks of Japanese and Western text take the short way; the rest
// is left to the break rules, whose tailorings could treat a character
// unlike its class.
bool InPairBlocks(char32_t c) {
  return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x180) || (c >= 0x2010 && c < 0x2070) ||
         (c >= 0x3000 && c < 0x3100) || (c >= 0x3400 && c < 0x4DC0) ||
         (c >= 0x4E00 && c < 0xA000) || (c >= 0xF900 && c < 0xFB00) ||
         (c >= 0xFF00 && c < 0xFFF0);
}

const std::array<unsigned char, 0x10000>& BmpTable() {
  static const std::array<unsigned char, 0x10000> table = [] {
    std::array<unsigned char, 0x10000> t{};
    for (char32_t c = 0; c < 0x10000; ++c) {
      auto v = static_cast<unsigned char>(ComputeWidth(c));
      const unicode::Props props = unicode::PropsOf(c);
      const PairClass pair = InPairBlocks(c) ? ToPairClass(props) : kNoPair;
      if (props.line == unicode::LineBreak::kID) v |= kIdeographic;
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

// The boundaries the Japanese line rules find in many short pieces at once,
// each piece ended by a line feed (after which nothing carries over): one
// pass over one text instead of one call per question.
class BoundaryBatch {
 public:
  // Adds a piece and returns its start.
  std::size_t Add(const char16_t* piece, std::size_t n) {
    const std::size_t at = text_.size();
    text_.insert(text_.end(), piece, piece + n);
    text_.push_back(u'\n');
    return at;
  }
  std::size_t Add(std::initializer_list<char16_t> piece) { return Add(piece.begin(), piece.size()); }
  bool Run(BreakIterators& bi) {
    if (text_.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    return bi.LineBreaksIn(text_.data(), static_cast<std::int32_t>(text_.size()), boundary_);
  }
  bool At(std::size_t i) const { return boundary_[i]; }

 private:
  std::vector<char16_t> text_;
  std::vector<bool> boundary_;
};

// Whether the Japanese line rules allow a break between two characters of
// pair classes, learnt from the rules themselves on sample characters: right
// between them, and across spaces between them. Characters of the blocks
// that the rules treat otherwise than their class's sample are left to the
// break iterators, and so is every class, or every Western one, if the rules
// look at more than this.
class PairRules {
 public:
  static const PairRules& Get() {
    static const PairRules rules;
    return rules;
  }
  bool ok() const { return ok_; }
  // Both characters of pair classes (not kNoPair).
  bool BreakBetween(PairClass a, PairClass b) const { return allowed_[a][b]; }
  // Whether spaces between `a` and `b` (neither a space) end in a break;
  // nullopt where the break iterators must answer.
  std::optional<bool> BreakAfterSpaces(PairClass a, PairClass b) const {
    if (!spaces_known_[a][b]) return std::nullopt;
    return after_spaces_[a][b];
  }
  bool Trusted(char32_t c) const {
    return c >= 0x10000 || !(untrusted_[c >> 6] & (std::uint64_t{1} << (c & 63)));
  }
  // The class of c for the short way, or kNoPair.
  PairClass ClassOf(char32_t c) const {
    if (!Trusted(c)) return kNoPair;
    const PairClass k = PairClassOf(c);
    return k >= kFirstWestern && !western_ok_ ? kNoPair : k;
  }

 private:
  // One sample per class: in no tailoring of the rules that we know of.
  static constexpr char16_t kSamples[kPairClasses] = {
      0,    u'一', u'ぁ', u'〜', u'。', u'「', u'！', u'…', u'a', u' ',
      u',', u'"',  u'(',  u')',  u'\u2013', u'\u2014', u'\u00A0', u'/'};

  PairRules() {
    BreakIterators bi;
    if (!bi.ok()) return;
    Learn(bi);
    CheckCharacters(bi);
    ok_ = SelfCheck(bi, kFirstWestern);
    western_ok_ = ok_ && SelfCheck(bi, kPairClasses);
  }

  // The pairs, and the pairs across one and two spaces, of the samples.
  void Learn(BreakIterators& bi) {
    BoundaryBatch batch;
    std::size_t right[kPairClasses][kPairClasses], one[kPairClasses][kPairClasses],
        two[kPairClasses][kPairClasses];
    for (int a = 1; a < kPairClasses; ++a) {
      for (int b = 1; b < kPairClasses; ++b) {
        const char16_t x = kSamples[a], y = kSamples[b];
        right[a][b] = batch.Add({x, y}) + 1;
        one[a][b] = batch.Add({x, u' ', y}) + 2;
        two[a][b] = batch.Add({x, u' ', u' ', y}) + 3;
      }
    }
    if (!batch.Run(bi)) return;
    for (int a = 1; a < kPairClasses; ++a) {
      for (int b = 1; b < kPairClasses; ++b) {
        allowed_[a][b] = batch.At(right[a][b]);
        if (a == kPairSp || b == kPairSp) continue;
        after_spaces_[a][b] = batch.At(one[a][b]);
        spaces_known_[a][b] = batch.At(one[a][b]) == batch.At(two[a][b]);
      }
    }
  }

  // Each character of a pair class against every sample, either way round,
  // right beside it and across a space.
  void CheckCharacters(BreakIterators& bi) {
    struct Question {
      char16_t c;
      std::size_t at;
      bool expected;
    };
    BoundaryBatch batch;
    std::vector<Question> questions;
    const auto& table = BmpTable();
    for (char32_t c = 0; c < 0x10000; ++c) {
      const auto k = static_cast<PairClass>(table[static_cast<std::size_t>(c)] >> kPairShift);
      // Ideographs are ID in every tailoring; kana and punctuation are checked.
      const bool ideograph = c >= 0x3400 && c < 0xFF00;
      if (k == kNoPair || (k == kPairId && ideograph)) continue;
      const auto u = static_cast<char16_t>(c);
      for (int o = 1; o < kPairClasses; ++o) {
        const char16_t s = kSamples[o];
        questions.push_back({u, batch.Add({u, s}) + 1, allowed_[k][o]});
        questions.push_back({u, batch.Add({s, u}) + 1, allowed_[o][k]});
        if (k == kPairSp || o == kPairSp) continue;
        questions.push_back({u, batch.Add({u, u' ', s}) + 2, after_spaces_[k][o]});
        questions.push_back({u, batch.Add({s, u' ', u}) + 2, after_spaces_[o][k]});
      }
    }
    const bool ran = batch.Run(bi);
    for (const Question& q : questions) {
      if (!ran || batch.At(q.at) != q.expected)
        untrusted_[static_cast<std::size_t>(q.c) >> 6] |= std::uint64_t{1} << (q.c & 63);
    }
  }

  // Random runs of the samples of the classes below `classes`: the break
  // iterators must break them exactly where the pairs say, or the pairs are
  // not used at all.
  bool SelfCheck(BreakIterators& bi, int classes) const {
    std::uint32_t seed = 12345;
    BoundaryBatch batch;
    std::vector<std::pair<std::size_t, std::array<char16_t, 24>>> runs;
    for (int round = 0; round < 400; ++round) {
      std::array<char16_t, 24> run;
      for (char16_t& u : run) {
        seed = seed * 1103515245u + 12345u;
        u = kSamples[1 + (seed >> 16) % static_cast<std::uint32_t>(classes - 1)];
      }
      runs.emplace_back(batch.Add(run.data(), run.size()), run);
    }
    if (!batch.Run(bi)) return false;
    for (const auto& [at, run] : runs) {
      for (std::size_t i = 1; i < run.size(); ++i) {
        const PairClass a = PairClassOf(run[i - 1]), b = PairClassOf(run[i]);
        bool expected = allowed_[a][b];
        if (a == kPairSp && b != kPairSp) {
          // Across the spaces: from the character before them, if the run has one.
          std::size_t x = i - 1;
          while (x > 0 && PairClassOf(run[x]) == kPairSp) --x;
          const PairClass before = PairClassOf(run[x]);
          if (before == kPairSp || !spaces_known_[before][b]) continue;
          expected = after_spaces_[before][b];
        }
        if (batch.At(at + i) != expected) {
          return false;
        }
      }
    }
    return true;
  }

  bool ok_ = false;
  bool western_ok_ = false;
  bool allowed_[kPairClasses][kPairClasses] = {};
  bool after_spaces_[kPairClasses][kPairClasses] = {};
  bool spaces_known_[kPairClasses][kPairClasses] = {};
  std::uint64_t untrusted_[0x10000 / 64] = {};
};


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

// Bit i set where s[i] is LF, and where it is CR, for the 64 bytes at s.
struct BreakBits {
  std::uint64_t lf = 0, cr = 0;
};

inline BreakBits BreakBits64(const char* s) {
  BreakBits b;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    b.lf |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
            << (16 * k);
    b.cr |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))))
            << (16 * k);
  }
#else
  for (int i = 0; i < 64; ++i) {
    b.lf |= std::uint64_t{s[i] == '\n'} << i;
    b.cr |= std::uint64_t{s[i] == '\r'} << i;
  }
#endif
  return b;
}

// The same, and bit i set in `ef` where s[i] is 0xEF, the first byte of
// "［" and of "＃": where notes may open, from the same loads.
inline BreakBits BreakBits64(const char* s, std::uint64_t& ef) {
  BreakBits b;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), lead = _mm_set1_epi8('\xEF');
  ef = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
    const auto bits = [&](__m128i c) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))))
             << (16 * k);
    };
    b.lf |= bits(lf);
    b.cr |= bits(cr);
    ef |= bits(lead);
  }
#else
  b = BreakBits64(s);
  ef = 0;
  for (int i = 0; i < 64; ++i) ef |= std::uint64_t{s[i] == '\xEF'} << i;
#endif
  return b;
}

BreakBits BreakBitsTail(const char* s, std::size_t n) {
  BreakBits b;
  for (std::size_t i = 0; i < n; ++i) {
    b.lf |= std::uint64_t{s[i] == '\n'} << i;
    b.cr |= std::uint64_t{s[i] == '\r'} << i;
  }
  return b;
}

// Set bits, without the library call that popcount is on baseline x86-64.
inline std::size_t Bits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

// Paragraph breaks (LF, and CR not followed by LF) in [begin, end): a guess
// of how many lines a part will have, to reserve for them at once.
std::size_t CountBreaks(const char* base, std::size_t begin, std::size_t end) {
  std::size_t count = 0;
  std::size_t i = begin;
  for (; i + 64 <= end; i += 64) {
    const BreakBits b = BreakBits64(base + i);
    count += Bits(b.lf | (b.cr & ~(b.lf >> 1)));
  }
  const BreakBits b = BreakBitsTail(base + i, end - i);
  return count + Bits(b.lf | b.cr);
}

// Whether a paragraph surely fits one line, without decoding it: columns
// never exceed an ASCII byte's one or a character's two.
[[gnu::noinline]] bool FitsOneLineCounted(const char* s, std::size_t n, int columns) {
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
  return n - non_ascii + 2 * leads <= static_cast<std::size_t>(columns);
}

inline bool FitsOneLine(const char* s, std::size_t n, int columns) {
  // Columns never exceed bytes.
  return n <= static_cast<std::size_t>(columns) || FitsOneLineCounted(s, n, columns);
}

// Breaks paragraphs that do not fit one line. The break iterators are made
// for the first paragraph that needs them and work on a window of the text,
// since their offsets are 32-bit. A window spans many short paragraphs:
// nothing breaks across a paragraph break, and setting the text is costly.
class Wrapper {
 public:
  Wrapper(const char* base, std::size_t n, int columns) : base_(base), n_(n), columns_(columns) {}
  Wrapper(const Wrapper&) = delete;
  Wrapper& operator=(const Wrapper&) = delete;

  // Appends the starts of the lines after the first of paragraph [p, q).
  [[gnu::noinline]] void Wrap(std::size_t p, std::size_t q, LineTable::Part& starts) {
    const auto& table = BmpTable();
    const auto* u = reinterpret_cast<const unsigned char*>(base_);
    std::size_t pos = p;
    for (;;) {
      // The first character that does not fit: past the byte limit, or past
      // the margin unless it is a space, which hangs.
      std::size_t i = pos;
      int cols = 0;
      const std::size_t byte_limit = pos + kMaxLineBytes;
      auto width3 = [&](std::size_t at) {
        return table[((u[at] & 0x0Fu) << 12) | ((u[at + 1] & 0x3Fu) << 6) | (u[at + 2] & 0x3Fu)] &
               kWidthMask;
      };
      while (i < q) {
        // Four three-byte characters that surely fit (two columns at most
        // each): their widths side by side.
        if (q - i >= 12 && i + 12 <= byte_limit && cols + 8 <= columns_ &&
            ((u[i] & u[i + 3] & u[i + 6] & u[i + 9]) & 0xF0) == 0xE0 &&
            ((u[i] | u[i + 3] | u[i + 6] | u[i + 9]) & 0x10) == 0) {
          cols += width3(i) + width3(i + 3) + width3(i + 6) + width3(i + 9);
          i += 12;
          continue;
        }
        // Kana and kanji, most of a Japanese text, the short way.
        if ((u[i] & 0xF0) == 0xE0 && i + 3 <= byte_limit) {
          const char32_t c = ((u[i] & 0x0Fu) << 12) | ((u[i + 1] & 0x3Fu) << 6) | (u[i + 2] & 0x3Fu);
          const int w = table[c] & kWidthMask;
          if (cols + w > columns_) break;
          cols += w;
          i += 3;
          continue;
        }
        if (u[i] < 0x80) {
          // The ASCII among the next eight bytes, up to the first other one,
          // when eight columns surely fit: one column each. Western prose has
          // an accent every few words, so whole words of ASCII are rarer
          // than runs.
          if (q - i >= 8 && cols + 8 <= columns_ && i + 8 <= byte_limit) {
            std::uint64_t w;
            std::memcpy(&w, u + i, 8);
            const unsigned run = utf8::LeadingAscii(w);
            cols += static_cast<int>(run);
            i += run;
            continue;
          }
          // One column, and a space never ends a line.
          if (i + 1 > byte_limit || (u[i] != ' ' && cols + 1 > columns_)) break;
          ++cols;
          ++i;
          continue;
        }
        int len;
        char32_t c = utf8::DecodeValid(u + i, &len);
        if (i + static_cast<std::size_t>(len) - pos > kMaxLineBytes) break;
        if (c == ' ') {
          ++cols;
        } else {
          int w = c < 0x10000 ? table[c] & kWidthMask : ComputeWidth(c);
          if (cols + w > columns_) break;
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
    if (auto b = PairBreak(p, pos, limit)) return *b;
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
  std::optional<std::size_t> PairBreak(std::size_t p, std::size_t pos, std::size_t limit) const {
    const PairRules& rules = PairRules::Get();
    if (!rules.ok()) return std::nullopt;
    const auto* u = reinterpret_cast<const unsigned char*>(base_);
    auto class_at = [&](std::size_t at) {
      int len;
      return rules.ClassOf(utf8::DecodeValid(u + at, &len));
    };
    std::size_t at = limit;
    PairClass after = class_at(at);
    while (after != kNoPair && at > pos) {
      const std::size_t before_at = PreviousChar(pos, at);
      const PairClass before = class_at(before_at);
      if (before == kNoPair) return std::nullopt;
      if (before == kPairSp && after != kPairSp) {
        // Across spaces the character before them decides, also when it
        // ends the line before.
        std::size_t x = before_at;
        PairClass k = before;
        while (k == kPairSp) {
          if (x <= p) return std::nullopt;
          x = PreviousChar(p, x);
          k = class_at(x);
        }
        if (k == kNoPair) return std::nullopt;
        const std::optional<bool> brk = rules.BreakAfterSpaces(k, after);
        if (!brk) return std::nullopt;
        if (*brk) return at;
      } else if (rules.BreakBetween(before, after)) {
        return at;
      }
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
    char32_t c = utf8::DecodeValid(reinterpret_cast<const unsigned char*>(base_) + at, &len);
    return c < 0x10000 && (BmpTable()[c] & kIdeographic);
  }

  // Start of the character before `at` (> from).
  std::size_t PreviousChar(std::size_t from, std::size_t at) const {
    do --at;
    while (at > from && utf8::IsContinuation(base_[at]));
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
    while (w0 < pos && utf8::IsContinuation(base_[w0])) ++w0;
    std::size_t w_end = std::min(n_, w0 + kWindow);
    while (w_end < n_ && utf8::IsContinuation(base_[w_end])) --w_end;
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
  const int columns_;
  std::unique_ptr<BreakIterators> breaks_;
  bool broken_ = false;
  bool window_ = false;
  std::size_t w0_ = 0;
  std::size_t w_end_ = 0;
};

// The headings by shape of one part's paragraphs (chapters.h), each read
// as its "\n" is met: the paragraph's bytes are still in the cache, and a
// test of its length and first character turns nearly all of them away.
class PartHeadings {
 public:
  // `out` null: none are looked for, and NumberPart<false> calls none of
  // these. The part's first line begins a paragraph unless a lone CR ends
  // the line before it; then that paragraph belongs to the part before.
  PartHeadings(const char* base, std::size_t n, std::size_t begin, std::size_t end, HeadingFindings* out)
      : base_(base), n_(n), end_(end), out_(out),
        start_(begin == 0 || base[begin - 1] == '\n' ? begin : kNone), notes_to_(begin) {}

  // The paragraph began before `at`.
  bool BeganBefore(std::size_t at) const { return start_ < at; }

  // The paragraph ends at `next`, past its "\n" (or at the text's end);
  // `part` holds its lines so far, the next one not yet.
  void End(std::size_t next, const LineTable::Part& part) {
    if (start_ != kNone && MayBeHeading(std::string_view(base_ + start_, next - start_))) {
      Read(next, next, part);
    }
    start_ = next;
    line_ = part.size();
  }
  // The paragraph goes on into the next part, whose first line begins at
  // `part_end`: its "\n" is looked for there.
  void Spill(std::size_t part_end, const LineTable::Part& part) {
    if (start_ == kNone) return;
    const std::size_t limit = std::min(n_ - start_, kMaxHeadingParagraphBytes);
    const void* lf = std::memchr(base_ + start_, '\n', limit);
    if (!lf) return;
    Read(static_cast<std::size_t>(static_cast<const char*>(lf) - base_) + 1, part_end, part);
  }
  // Where notes open in the 64 bytes at `block`, the ones of this part
  // not yet looked at: read with the line breaks, from the same loads, so
  // that the text is not read again from memory for them.
  void Notes(std::size_t block, std::uint64_t ef) {
    const std::size_t from = std::max(block, notes_to_);
    const std::size_t to = std::min(block + 64, end_);
    if (from >= to) return;
    notes_to_ = to;
    // Two full-width forms side by side, rare in most texts; the last
    // three bytes' partners are in the next block, so any 0xEF there.
    std::uint64_t m = (ef & (ef >> 3)) | (ef & (~std::uint64_t{0} << 61));
    m &= ~std::uint64_t{0} << (from - block);
    const std::string_view text(base_, n_);
    for (; m != 0; m &= m - 1) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(m));
      if (at >= to) break;
      if (text.compare(at, kNoteOpening.size(), kNoteOpening) == 0) out_->notes.push_back(at);
    }
  }
  // The same for the text's last bytes, fewer than 64.
  void NotesAtTheEnd(std::size_t block) {
    const std::size_t from = std::max(block, notes_to_);
    if (from >= end_) return;
    notes_to_ = end_;
    FindNoteOpenings(std::string_view(base_, n_), from, end_, out_->notes);
  }

  // Paragraphs of a "\n" alone came, and `part` holds their lines: the
  // next paragraph begins on its last line, at `start`.
  void Blank(std::size_t start, const LineTable::Part& part) {
    start_ = start;
    line_ = part.size() - 1;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  // The paragraph [start_, end); its first line ends at the part's next
  // line start, or at `first_end` when the part has none after it yet.
  [[gnu::noinline]] void Read(std::size_t end, std::size_t first_end, const LineTable::Part& part) {
    const std::string_view paragraph(base_ + start_, end - start_);
    if (!MayBeHeading(paragraph)) return;
    if (line_ + 1 < part.size()) first_end = part[line_ + 1];
    const std::string_view first(base_ + start_, std::min(first_end, end) - start_);
    if (auto h = ShapeHeadingOf(paragraph, first)) {
      out_->by_shape.push_back({start_, static_cast<int>(line_), std::move(*h)});
    }
  }

  const char* const base_;
  const std::size_t n_;
  const std::size_t end_;  // the part's
  HeadingFindings* const out_;
  std::size_t start_;     // of the paragraph being numbered; kNone: the part's before
  std::size_t line_ = 0;  // its first line, in the part
  std::size_t notes_to_;  // notes are looked for up to here
};

// The starts of the lines of the paragraphs from `begin` (a paragraph's
// start) on, after the first, up to `end` (the next part's first, or n).
// CR and LF are found 64 bytes at a time, and a paragraph shorter than a
// line costs a few instructions: a text of millions of short paragraphs is
// numbered about as fast as it is read. kHeadings: `headings` is told of
// each paragraph and block on the way.
template <bool kHeadings>
void NumberPart(const char* base, std::size_t n, std::size_t begin, std::size_t end, int columns,
                LineTable::Part& out, PartHeadings& headings) {
  Wrapper wrapper(base, n, columns);
  std::size_t block = begin;  // the bits are those of [block, block + 64)
  auto load = [&] {
    if (block + 64 > n) {
      if constexpr (kHeadings) headings.NotesAtTheEnd(block);
      return BreakBitsTail(base + block, n - block);
    }
    if constexpr (!kHeadings) {
      return BreakBits64(base + block);
    } else {
      std::uint64_t ef;
      const BreakBits bits = BreakBits64(base + block, ef);
      if (ef) headings.Notes(block, ef);
      return bits;
    }
  };
  BreakBits bits = load();
  std::size_t p = begin;
  for (;;) {
    // p is in this block, or in one before it when the paragraph is long.
    std::uint64_t m = (bits.lf | bits.cr) & (p > block ? ~std::uint64_t{0} << (p - block)
                                                        : ~std::uint64_t{0});
    if (m == 0 && block + 64 < n) {
      block += 64;
      bits = load();
      continue;
    }
    // A block of nothing but LF, begun by a line (blank lines by the
    // thousand): 64 empty lines, none reaching the part's end.
    if (bits.lf == ~std::uint64_t{0} && p == block && block + 64 < end) {
      if (kHeadings && headings.BeganBefore(p)) headings.End(p + 1, out);
      out.push_one_byte_lines(64);
      if (kHeadings) headings.Blank(block + 64, out);
      p = block += 64;
      bits = load();
      continue;
    }
    // Every break of this block.
    do {
      const std::size_t bit = m ? static_cast<std::size_t>(std::countr_zero(m)) : n - block;
      const std::size_t e = block + bit;
      if (e - p > static_cast<std::size_t>(columns) && !FitsOneLine(base + p, e - p, columns))
        wrapper.Wrap(p, e, out);
      if (e == n) {
        if (kHeadings) headings.End(n, out);
        return;
      }
      std::size_t next = e + 1;
      if ((bits.cr >> bit) & 1) {
        // CR LF is one break.
        if (bit < 63 ? (bits.lf >> (bit + 1)) & 1 : next < n && base[next] == '\n') ++next;
      }
      // A paragraph of the chapters' ends at "\n" only.
      const bool paragraph_ends = base[next - 1] == '\n';
      if (kHeadings && paragraph_ends) headings.End(next, out);
      // The next part's first line is its own.
      if (next >= end && end < n) {
        if (kHeadings && !paragraph_ends) headings.Spill(end, out);
        return;
      }
      out.push_back(static_cast<std::uint32_t>(next));
      p = next;
      if (p >= end) {
        // The text ends in a lone CR: so does its last paragraph.
        if (kHeadings && !paragraph_ends) headings.End(n, out);
        return;
      }
      m &= m - 1;
      if (next - block < 64) m &= ~std::uint64_t{0} << (next - block);
      else m = 0;
    } while (m);
    if (p >= block + 64) {
      block = p;
      bits = load();
    }
  }
}
}  // namespace

int ColumnWidth(char32_t c) {
  return c < 0x10000 ? BmpTable()[c] & kWidthMask : ComputeWidth(c);
}

LineTable::LineTable() : parts_(1), first_{0} {}

std::size_t LineTable::LineAt(std::uint64_t offset) const {
  // The last line starting at or before the offset.
  std::size_t lo = 0, hi = count_;  // (*this)[lo] <= offset < (*this)[hi]
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if ((*this)[mid] <= offset) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::uint32_t LineTable::operator[](std::size_t i) const {
  std::size_t k = parts_.size() - 1;
  while (first_[k] > i) --k;
  return parts_[k][i - first_[k]];
}

void LineTable::Part::ShrinkToFit() {
  // Room reserved but never written takes no memory; only much of it is
  // worth a copy to give back.
  if (lengths_.capacity() - lengths_.size() > lengths_.size() / 8) lengths_.shrink_to_fit();
  if (every64_.capacity() - every64_.size() > every64_.size() / 8) every64_.shrink_to_fit();
}

namespace {

// Lines in the text, guessed from three samples: a text of millions of
// short paragraphs is numbered in parts even when it is small.
std::size_t GuessLines(const char* base, std::size_t n) {
  constexpr std::size_t kSample = 16 * 1024;
  if (n <= 3 * kSample) return CountBreaks(base, 0, n);
  std::size_t found = 0;
  for (std::size_t at : {std::size_t{0}, n / 2, n - kSample}) found += CountBreaks(base, at, at + kSample);
  return found * (n / (3 * kSample));
}

}  // namespace

bool BreakLines(std::string_view text, LineTable& lines) { return BreakLines(text, lines, kWrapColumns); }

bool BreakLines(std::string_view text, LineTable& lines, int columns) {
  return BreakLines(text, lines, columns, nullptr);
}

bool BreakLines(std::string_view text, LineTable& lines, int columns, HeadingFindings* findings) {
  columns = std::max(columns, 2);  // a wide character always fits
  const std::size_t n = text.size();
  if (n > UINT32_MAX) return false;
  const char* base = text.data();

  // Paragraphs wrap independently, so a large text is split into parts just
  // after paragraph breaks and the parts are numbered side by side.
  std::vector<std::size_t> bounds = {0};
  const std::size_t parts =
      std::max(PartsFor(n, std::size_t{8} << 20), PartsFor(GuessLines(base, n), std::size_t{256} << 10));
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t e = FindBreak(base, n, std::max(n * k / parts, bounds.back()));
    if (e == n) break;
    std::size_t next = e + 1;
    if (base[e] == '\r' && next < n && base[next] == '\n') ++next;
    if (next < n) bounds.push_back(next);
  }
  bounds.push_back(n);

  // Each part: the starts of its lines, its own first among them.
  std::vector<LineTable::Part> found(bounds.size() - 1);
  std::vector<HeadingFindings> headings(findings ? found.size() : 0);
  std::vector<char> failed(found.size(), 0);
  RunParts(found.size(), [&](std::size_t k) {
    try {
      // Here, not in `found`: the parts' vectors share cache lines there.
      LineTable::Part out(static_cast<std::uint32_t>(bounds[k]));
      // Most lines end a paragraph or fill one of about 128 bytes.
      out.Reserve(CountBreaks(base, bounds[k], bounds[k + 1]) +
                  (bounds[k + 1] - bounds[k]) / 128 + 16);
      PartHeadings found_here(base, n, bounds[k], bounds[k + 1], findings ? &headings[k] : nullptr);
      if (findings) {
        NumberPart<true>(base, n, bounds[k], bounds[k + 1], columns, out, found_here);
      } else {
        NumberPart<false>(base, n, bounds[k], bounds[k + 1], columns, out, found_here);
      }
      out.ShrinkToFit();
      failed[k] = !out.fits();
      found[k] = std::move(out);
    } catch (const std::bad_alloc&) {
      failed[k] = 1;
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return false;

  std::vector<std::size_t> first(found.size(), 0);
  std::size_t total = 0;
  for (std::size_t k = 0; k < found.size(); ++k) {
    first[k] = total;
    total += found[k].size();
  }
  if (total > static_cast<std::size_t>(INT_MAX)) return false;
  if (findings) {
    *findings = {};
    for (std::size_t k = 0; k < headings.size(); ++k) {
      for (ChapterMark& c : headings[k].by_shape) {
        c.line += static_cast<int>(first[k]);
        findings->by_shape.push_back(std::move(c));
      }
      findings->notes.insert(findings->notes.end(), headings[k].notes.begin(), headings[k].notes.end());
    }
  }
  lines.parts_ = std::move(found);
  lines.first_ = std::move(first);
  lines.count_ = total;
  return true;
}

bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts) {
  return BreakLines(text, starts, kWrapColumns);
}

bool BreakLines(std::string_view text, std::vector<std::uint32_t>& starts, int columns) {
  starts.clear();
  LineTable lines;
  if (!BreakLines(text, lines, columns)) return false;
  starts.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) starts.push_back(lines[i]);
  return true;
}

}  // namespace towari
