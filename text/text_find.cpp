// text_find.cpp: the find box's search. Each character is folded through a
// table made from fold.h's folds (width mappings, case folding, canonical
// decomposition), and the folded stream is matched against the folded query
// with Knuth-Morris-Pratt; large texts are searched in parts side by side.
#include "towari/text_find.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "fold.h"
#include "parallel.h"
#include "towari/utf8.h"

namespace towari {
namespace {

// Text searched on this thread before the rest is shared out: most matches
// the user steps to are near.
constexpr std::size_t kNearBytes = std::size_t{4} << 20;
// How often a part looks whether another part has made its work useless.
constexpr std::size_t kStopCheckBytes = 256 * 1024;

// The folds of the Basic Multilingual Plane for one way of folding, made
// once; other planes are folded as they come.
class FoldTable {
 public:
  static const FoldTable& For(bool fold_case, bool fold_width) {
    static std::array<FoldTable, 4> tables;
    static std::array<std::once_flag, 4> made;
    const int mode = (fold_case ? 1 : 0) | (fold_width ? 2 : 0);
    std::call_once(made[mode], [&] { tables[mode].Build(fold_case, fold_width); });
    return tables[mode];
  }

  // The fold of c; `self` holds c when it folds to itself.
  const char32_t* Get(char32_t c, char32_t* self, int* len) const {
    if (c < 0x10000) {
      const std::uint32_t e = bmp_[c];
      if (e == 0) {
        *self = c;
        *len = 1;
        return self;
      }
      *len = static_cast<int>(e & 0xFF);
      return pool_.data() + (e >> 8);
    }
    thread_local std::unordered_map<char32_t, std::u32string> cache[4];
    auto& memo = cache[mode_];
    auto it = memo.find(c);
    if (it == memo.end()) it = memo.emplace(c, fold::Fold(c, fold_case_, fold_width_)).first;
    *len = static_cast<int>(it->second.size());
    return it->second.data();
  }

 private:
  void Build(bool fold_case, bool fold_width) {
    fold_case_ = fold_case;
    fold_width_ = fold_width;
    mode_ = (fold_case ? 1 : 0) | (fold_width ? 2 : 0);
    bmp_.assign(0x10000, 0);
    pool_.push_back(0);  // offset 0 is never a fold: 0 marks "itself"
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      std::u32string f;
      if (c < 0x80) {
        f.push_back(fold_case && c >= 'A' && c <= 'Z' ? c + 32 : c);
      } else {
        f = fold::Fold(c, fold_case, fold_width);
      }
      if (f.size() == 1 && f[0] == c) continue;
      bmp_[c] = static_cast<std::uint32_t>(pool_.size() << 8 | std::min<std::size_t>(f.size(), 255));
      pool_.insert(pool_.end(), f.begin(), f.begin() + std::min<std::size_t>(f.size(), 255));
    }
    BuildAstral();
  }

  std::vector<std::uint32_t> bmp_;
  std::vector<char32_t> pool_;
  bool fold_case_ = false, fold_width_ = false;
  int mode_ = 0;

 public:
  // The characters beyond the BMP that do not fold to themselves.
  const std::vector<std::pair<char32_t, std::u32string>>& Astral() const { return astral_; }

 private:
  void BuildAstral() {
    for (const char32_t c : fold::AstralFoldable(fold_case_)) {
      std::u32string f = fold::Fold(c, fold_case_, fold_width_);
      if (f.size() != 1 || f[0] != c) astral_.emplace_back(c, std::move(f));
    }
  }
  std::vector<std::pair<char32_t, std::u32string>> astral_;
};

struct Pattern {
  std::u32string cps;
  std::vector<int> fail;  // KMP: longest proper border of cps[0..i]
};

Pattern MakePattern(std::string_view query, const FoldTable& table) {
  Pattern p;
  const auto* u = reinterpret_cast<const unsigned char*>(query.data());
  const auto* end = u + query.size();
  while (u < end) {
    int len;
    const char32_t c = utf8::Decode(u, end, &len);
    char32_t self;
    int n;
    const char32_t* f = table.Get(c, &self, &n);
    p.cps.append(f, static_cast<std::size_t>(n));
    u += len;
  }
  p.fail.assign(p.cps.size(), 0);
  for (std::size_t i = 1, k = 0; i < p.cps.size(); ++i) {
    while (k > 0 && p.cps[i] != p.cps[k]) k = static_cast<std::size_t>(p.fail[k - 1]);
    if (p.cps[i] == p.cps[k]) ++k;
    p.fail[i] = static_cast<int>(k);
  }
  return p;
}

// The characters a match can begin with (those whose whole fold begins the
// folded query), found in the raw bytes by the last byte of their UTF-8 form,
// sixteen bytes at a time: most of a text is passed over without decoding.
class Prefilter {
 public:
  Prefilter(const Pattern& pat, const FoldTable& table) {
    auto consider = [&](char32_t c, const char32_t* f, int n) {
      if (static_cast<std::size_t>(n) > pat.cps.size() ||
          !std::equal(f, f + n, pat.cps.begin())) {
        return;
      }
      Variant v;
      v.len = Encode(c, v.bytes);
      variants_.push_back(v);
    };
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      char32_t self;
      int n;
      const char32_t* f = table.Get(c, &self, &n);
      if (f[0] == pat.cps[0]) consider(c, f, n);
    }
    bool head_folds_away = false;
    for (const auto& [c, f] : table.Astral()) {
      consider(c, f.data(), static_cast<int>(f.size()));
      head_folds_away = head_folds_away || c == pat.cps[0];
    }
    // A character beyond the BMP that folds to itself.
    if (pat.cps[0] >= 0x10000 && !head_folds_away) consider(pat.cps[0], &pat.cps[0], 1);
    for (const Variant& v : variants_) {
      const unsigned char b = v.bytes[v.len - 1];
      if (std::find(last_.begin(), last_.end(), b) == last_.end()) last_.push_back(b);
      max_len_ = std::max(max_len_, v.len);
    }
    ok_ = !variants_.empty() && last_.size() <= 16;
    never_ = variants_.empty();
  }

  bool ok() const { return ok_; }
  bool never() const { return never_; }  // nothing in any text can begin a match

  // The first place in [i, end) where a variant begins, or end.
  std::size_t Next(const unsigned char* base, std::size_t n, std::size_t i, std::size_t end) const {
    const std::size_t stop = std::min(n, end + static_cast<std::size_t>(max_len_) - 1);
    std::size_t j = i;
#ifdef __SSE2__
    __m128i wanted[16];
    for (std::size_t k = 0; k < last_.size(); ++k) wanted[k] = _mm_set1_epi8(static_cast<char>(last_[k]));
    for (; j + 16 <= stop; j += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + j));
      __m128i hit = _mm_cmpeq_epi8(v, wanted[0]);
      for (std::size_t k = 1; k < last_.size(); ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, wanted[k]));
      unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
      while (bits) {
        const std::size_t at = j + static_cast<std::size_t>(__builtin_ctz(bits));
        bits &= bits - 1;
        if (const std::size_t s = EarliestFrom(base, stop, i, at); s < end) return s;
      }
    }
#endif
    for (; j < stop; ++j) {
      if (const std::size_t s = EarliestFrom(base, stop, i, j); s < end) return s;
    }
    return end;
  }

 private:
  struct Variant {
    unsigned char bytes[4];
    int len = 0;
  };

  static int Encode(char32_t c, unsigned char* out) {
    if (c < 0x80) {
      out[0] = static_cast<unsigned char>(c);
      return 1;
    }
    if (c < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return 2;
    }
    if (c < 0x10000) {
      out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
  }

  // The start of a variant ending at `at`, or SIZE_MAX.
  std::size_t StartEndingAt(const unsigned char* base, std::size_t i, std::size_t at) const {
    std::size_t best = SIZE_MAX;
    for (const Variant& v : variants_) {
      const auto back = static_cast<std::size_t>(v.len - 1);
      if (v.bytes[v.len - 1] != base[at] || at < i + back) continue;
      const std::size_t s = at - back;
      if (std::memcmp(base + s, v.bytes, static_cast<std::size_t>(v.len)) == 0) best = std::min(best, s);
    }
    return best;
  }

  // A variant ending at `at` found: a longer one ending a little later may
  // begin earlier.
  std::size_t EarliestFrom(const unsigned char* base, std::size_t stop, std::size_t i,
                           std::size_t at) const {
    std::size_t best = StartEndingAt(base, i, at);
    if (best == SIZE_MAX) return SIZE_MAX;
    for (std::size_t k = 1; k < static_cast<std::size_t>(max_len_) && at + k < stop; ++k) {
      best = std::min(best, StartEndingAt(base, i, at + k));
    }
    return best;
  }

  std::vector<Variant> variants_;
  std::vector<unsigned char> last_;
  int max_len_ = 1;
  bool ok_ = false;
  bool never_ = false;
};

std::size_t AlignForward(std::string_view text, std::size_t at) {
  while (at < text.size() && utf8::IsContinuation(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// Calls accept(start), in order, for each match that starts in [begin, end)
// (begin on a character's start). Goes on past `end` only while a match
// begun before it may still complete, and stops when accept returns false
// or stop() turns true.
template <typename Accept, typename Stop>
void Scan(std::string_view text, std::size_t begin, std::size_t end, const Pattern& pat,
          const FoldTable& table, const Prefilter& pre, const Accept& accept, const Stop& stop) {
  if (pre.never()) return;
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  const auto* limit = base + text.size();
  const std::size_t n = text.size();
  const std::size_t m = pat.cps.size();
  std::size_t ring = 1;
  while (ring < m + 1) ring <<= 1;
  const std::size_t mask = ring - 1;
  std::vector<std::size_t> origin(ring);
  std::vector<char> first(ring);
  const char32_t head = pat.cps[0];

  std::size_t idx = 0;  // folded code points recorded
  std::size_t q = 0;    // matched so far
  bool pending = false;
  std::size_t pending_at = 0;
  std::size_t next_check = begin + kStopCheckBytes;
  std::size_t i = begin;
  while (i < n) {
    if (i >= next_check) {
      if (stop()) return;
      next_check = i + kStopCheckBytes;
    }
    if (q == 0 && !pending) {
      if (i >= end) return;
      // Skip, without recording, what cannot begin a match.
      if (pre.ok()) {
        const std::size_t chunk_end = std::min(end, i + kStopCheckBytes);
        const std::size_t at = pre.Next(base, n, i, chunk_end);
        if (at >= chunk_end) {
          i = chunk_end;
          continue;
        }
        i = at;
      } else {
      int len;
      const char32_t c = utf8::Decode(base + i, limit, &len);
      if (c < 0x10000) {
        char32_t self;
        int fl;
        const char32_t* f = table.Get(c, &self, &fl);
        if (f[0] != head) {
          i += static_cast<std::size_t>(len);
          continue;
        }
      }
      }
    } else if (i >= end && !pending && origin[(idx - q) & mask] >= end) {
      return;  // whatever is under way began past the range
    }
    int len;
    const char32_t c = utf8::Decode(base + i, limit, &len);
    char32_t self;
    int fl;
    const char32_t* f = table.Get(c, &self, &fl);
    for (int k = 0; k < fl; ++k) {
      const char32_t x = f[k];
      if (pending) {
        pending = false;
        // A match followed by a combining mark ends inside a character.
        if (!fold::Combines(x) && !accept(pending_at)) return;
      }
      origin[idx & mask] = i;
      first[idx & mask] = k == 0;
      ++idx;
      while (q > 0 && pat.cps[q] != x) q = static_cast<std::size_t>(pat.fail[q - 1]);
      if (pat.cps[q] == x) ++q;
      if (q == m) {
        const std::size_t s = (idx - m) & mask;
        if (first[s] && k == fl - 1 && origin[s] >= begin && origin[s] < end) {
          pending = true;
          pending_at = origin[s];
        }
        q = static_cast<std::size_t>(pat.fail[q - 1]);
      }
    }
    i += static_cast<std::size_t>(len);
  }
  if (pending) accept(pending_at);
}

// Boundaries of `parts` parts of [begin, end), on character starts.
std::vector<std::size_t> Bounds(std::string_view text, std::size_t begin, std::size_t end,
                                std::size_t parts) {
  std::vector<std::size_t> b = {begin};
  for (std::size_t k = 1; k < parts; ++k) {
    const std::size_t at = AlignForward(text, begin + (end - begin) * k / parts);
    if (at > b.back() && at < end) b.push_back(at);
  }
  b.push_back(end);
  return b;
}

std::optional<std::size_t> FindForward(std::string_view text, const Pattern& pat,
                                       const FoldTable& table, const Prefilter& pre,
                                       std::size_t from) {
  const std::size_t n = text.size();
  from = AlignForward(text, from);
  if (from >= n) return std::nullopt;
  std::optional<std::size_t> found;
  auto never = [] { return false; };
  const std::size_t near_end = AlignForward(text, std::min(n, from + kNearBytes));
  Scan(text, from, near_end, pat, table, pre, [&](std::size_t s) { found = s; return false; }, never);
  if (found || near_end >= n) return found;

  const auto bounds = Bounds(text, near_end, n, PartsFor(n - near_end));
  const std::size_t parts = bounds.size() - 1;
  std::vector<std::optional<std::size_t>> hits(parts);
  std::atomic<std::size_t> earliest{parts};  // the first part known to hold a match
  RunParts(parts, [&](std::size_t k) {
    Scan(text, bounds[k], bounds[k + 1], pat, table, pre,
         [&](std::size_t s) {
           hits[k] = s;
           std::size_t e = earliest.load();
           while (k < e && !earliest.compare_exchange_weak(e, k)) {
           }
           return false;
         },
         [&] { return earliest.load() < k; });
  });
  for (const auto& h : hits) {
    if (h) return h;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindBackward(std::string_view text, const Pattern& pat,
                                        const FoldTable& table, const Prefilter& pre,
                                        std::size_t from) {
  from = std::min(from, text.size());
  if (from == 0) return std::nullopt;
  std::optional<std::size_t> found;
  auto never = [] { return false; };
  const std::size_t near_begin = from > kNearBytes ? AlignForward(text, from - kNearBytes) : 0;
  Scan(text, near_begin, from, pat, table, pre, [&](std::size_t s) { found = s; return true; }, never);
  if (found || near_begin == 0) return found;

  const auto bounds = Bounds(text, 0, near_begin, PartsFor(near_begin));
  const std::size_t parts = bounds.size() - 1;
  std::vector<std::optional<std::size_t>> hits(parts);
  std::atomic<std::size_t> latest{0};  // one past the last part known to hold a match
  RunParts(parts, [&](std::size_t k) {
    Scan(text, bounds[k], bounds[k + 1], pat, table, pre,
         [&](std::size_t s) {
           hits[k] = s;
           std::size_t l = latest.load();
           while (k + 1 > l && !latest.compare_exchange_weak(l, k + 1)) {
           }
           return true;
         },
         [&] { return latest.load() > k + 1; });
  });
  for (std::size_t k = parts; k-- > 0;) {
    if (hits[k]) return hits[k];
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> FindText(std::string_view text, const FindQuery& query,
                                    std::size_t from, FindDirection direction) {
  if (query.text.empty()) return std::nullopt;
  const FoldTable& table = FoldTable::For(!query.match_case, !query.match_width);
  const Pattern pat = MakePattern(query.text, table);
  if (pat.cps.empty()) return std::nullopt;
  const Prefilter pre(pat, table);
  return direction == FindDirection::kForward ? FindForward(text, pat, table, pre, from)
                                              : FindBackward(text, pat, table, pre, from);
}

}  // namespace towari
