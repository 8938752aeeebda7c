// break_iterators_table.cpp: the line and grapheme rules of unicode_table.h,
// worked out for a whole stretch of text when it is first asked about.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "break_iterators.h"
#include "unicode_table.h"

namespace towari {
namespace {

// The code points of well-formed UTF-8, with the offset each starts at.
void Decode(const unsigned char* p, std::size_t n, std::vector<char32_t>& cps,
            std::vector<std::int32_t>& starts) {
  cps.clear();
  starts.clear();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut by the end is shortened, so the loop below stays within n bytes.
    if (i + static_cast<std::size_t>(len) > n) len = static_cast<int>(n - i);
    char32_t v = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // Each further byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
    for (int k = 1; k < len; ++k) v = (v << 6) | (p[i + static_cast<std::size_t>(k)] & 0x3F);
    cps.push_back(v);
    starts.push_back(static_cast<std::int32_t>(i));
    i += static_cast<std::size_t>(len);
  }
}

// boundary[k]: a boundary at starts[k]; the text's end is one too.
std::int32_t LastAtOrBefore(const std::vector<std::uint8_t>& boundary,
                            const std::vector<std::int32_t>& starts, std::int32_t end,
                            std::int32_t at) {
  // The end has no entry in starts, so it is answered here. Empty text also returns by the next
  // line, which leaves the search below a non-empty list beginning with 0: its result minus one
  // cannot underflow.
  if (at >= end) return end;
  if (at <= 0) return 0;
  // The character that `at` falls in or starts.
  std::size_t k = static_cast<std::size_t>(
      std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
  // With starts 0, 3, 6, an end of 9 and boundary set only for 3, `at` = 7 begins at k = 2 and
  // steps back to return 3. Index 0 ends the walk whatever its flag says.
  for (;; --k) {
    if (k == 0) return 0;
    if (boundary[k] && starts[k] <= at) return starts[k];
  }
}

}  // namespace

// Holds the caller's text by pointer and caches what is worked out from it. lines and chars run
// parallel to cps and starts, one entry per code point, and each is valid only while its flag is
// set.
struct BreakIterators::State {
  const char* text = nullptr;
  std::int32_t size = 0;
  std::vector<char32_t> cps;
  std::vector<std::int32_t> starts;
  std::vector<std::uint8_t> lines, chars;
  bool decoded = false, lines_done = false, chars_done = false;

  // Both kinds of question share one decoding, done once per SetText.
  void Ready() {
    if (decoded) return;
    Decode(reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(size), cps,
           starts);
    decoded = true;
  }
};

BreakIterators::BreakIterators() : state_(std::make_unique<State>()) {}
BreakIterators::~BreakIterators() = default;

bool BreakIterators::ok() const { return true; }

bool BreakIterators::SetText(const char* text, std::size_t n) {
  // Offsets are kept as 32-bit signed numbers, so a longer text is refused before the state
  // changes.
  if (n > static_cast<std::size_t>(INT32_MAX)) return false;
  State& s = *state_;
  s.text = text;
  s.size = static_cast<std::int32_t>(n);
  // The three flags fall together: boundaries left from the old text would be matched with the new
  // text's starts.
  s.decoded = s.lines_done = s.chars_done = false;
  return true;
}

std::int32_t BreakIterators::LastLineBreak(std::int32_t at) {
  State& s = *state_;
  s.Ready();
  // The first question pays for the whole text; later ones only search the result.
  if (!s.lines_done) {
    s.lines.assign(s.cps.size(), 0);
    unicode::table::LineBreaks(s.cps.data(), s.cps.size(), s.lines.data());
    s.lines_done = true;
  }
  return LastAtOrBefore(s.lines, s.starts, s.size, at);
}

std::int32_t BreakIterators::LastCharBoundary(std::int32_t at) {
  State& s = *state_;
  s.Ready();
  if (!s.chars_done) {
    s.chars.assign(s.cps.size(), 0);
    unicode::table::GraphemeBoundaries(s.cps.data(), s.cps.size(), s.chars.data());
    s.chars_done = true;
  }
  return LastAtOrBefore(s.chars, s.starts, s.size, at);
}

bool BreakIterators::LineBreakIn(const char16_t* text, std::int32_t n, std::int32_t at) {
  // Both ends count as breaks without a look at the text, which also settles an empty one.
  if (at <= 0) return true;
  if (at >= n) return true;
  std::vector<char32_t> cps;
  std::int32_t index = -1;  // the code point that starts at `at`
  for (std::int32_t i = 0; i < n; ++i) {
    // Turns a UTF-16 offset into a code point index: in D83D DE00 0061, offset 2 is index 1, while
    // offset 1 is skipped and leaves index at -1.
    if (i == at) index = static_cast<std::int32_t>(cps.size());
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its partner goes
      // in as it is.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(c);
  }
  if (index < 0) return false;  // inside a surrogate pair
  std::vector<std::uint8_t> breaks(cps.size(), 0);
  unicode::table::LineBreaks(cps.data(), cps.size(), breaks.data());
  return breaks[static_cast<std::size_t>(index)] != 0;
}

bool BreakIterators::LineBreaksIn(const char16_t* text, std::int32_t n,
                                  std::vector<bool>& boundary) {
  if (n < 0) return false;
  std::vector<char32_t> cps;
  std::vector<std::int32_t> starts;
  cps.reserve(static_cast<std::size_t>(n));
  starts.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    // Recorded before `i` skips a low surrogate, so the slot inside a pair stays false.
    starts.push_back(i);
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(c);
  }
  std::vector<std::uint8_t> breaks(cps.size(), 0);
  unicode::table::LineBreaks(cps.data(), cps.size(), breaks.data());
  boundary.assign(static_cast<std::size_t>(n) + 1, false);
  // The ends are set here, not taken from the rules, so the loop starts at 1; with n = 0 both are
  // the same slot.
  boundary[0] = boundary[static_cast<std::size_t>(n)] = true;
  for (std::size_t k = 1; k < cps.size(); ++k)
    if (breaks[k]) boundary[static_cast<std::size_t>(starts[k])] = true;
  return true;
}

}  // namespace towari
