// unicode_table.cpp: the character properties from the made table, and the
// line and grapheme rules over them.
#include "unicode_table.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

namespace towari::unicode::table {
namespace {

#include "unicode_table_data.inc"

Props Unpack(std::uint32_t v) {
  Props p;
  p.line = static_cast<LineBreak>(v & 0x3F);
  p.grapheme = static_cast<GraphemeBreak>((v >> 6) & 0x1F);
  p.no_column = (v >> 11) & 1;
  p.wide = (v >> 12) & 1;
  p.east_asian = (v >> 13) & 1;
  p.mark = (v >> 14) & 1;
  p.pictographic = (v >> 15) & 1;
  return p;
}

std::uint32_t Packed(char32_t c) {
  if (c > 0x10FFFF) c = 0xFFFD;
  // The last run that starts at or before c.
  const auto* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), c,
                                     [](char32_t v, const std::uint32_t (&r)[2]) { return v < r[0]; });
  return (run - 1)[0][1];
}

// The BMP, most of every text, by index.
const std::array<std::uint16_t, 0x10000>& Bmp() {
  static const auto bmp = [] {
    auto t = std::make_unique<std::array<std::uint16_t, 0x10000>>();
    for (char32_t c = 0; c < 0x10000; ++c) (*t)[c] = static_cast<std::uint16_t>(Packed(c));
    return t;
  }();
  return *bmp;
}

bool In(Pair p, std::initializer_list<Pair> set) {
  return std::find(set.begin(), set.end(), p) != set.end();
}

bool IsHardBreak(Pair p) { return In(p, {Pair::kBK, Pair::kCR, Pair::kLF, Pair::kNL}); }

}  // namespace

Props PropsOf(char32_t c) { return Unpack(c < 0x10000 ? Bmp()[c] : Packed(c)); }

const char* SourceVersion() { return kSourceVersion; }

Action PairAction(Pair before, Pair after) {
  return static_cast<Action>(
      kPairs[static_cast<std::size_t>(before)][static_cast<std::size_t>(after)]);
}

namespace {

// What the line rules remember of the text before the next character.
struct LineState {
  static constexpr Pair kNone = Pair::kCount;  // nothing yet since the start or a hard break
  Pair base = kNone;           // the last character before any spaces, with its marks (LB9)
  Pair before_base = kNone;    // the one before it, when nothing stood between (LB21a)
  bool spaces = false;         // spaces since `base`
  bool joiner = false;         // the last character was a ZWJ (LB8a)
  int regional = 0;            // regional indicators in a row, ending at `base` (LB30a)
  bool number = false;         // NU (NU | SY | IS)* ends at `base` (LB25)
  bool number_closed = false;  // NU (NU | SY | IS)* (CL | CP) ends at `base`
  bool word_hyphen = false;    // `base` is a hyphen that starts a word (LB20a)

  // cur (not a space, a mark or a hard break) follows, with no break rule of
  // its own: the pair table and the rules that look further. `next` and
  // `after_next` are the classes of the characters after cur, their marks
  // passed over.
  bool PairBreaks(Pair cur, Pair next, Pair after_next) const {
    // LB15c, as ICU has it: SP ÷ IS NU; but not after an opening bracket (LB14)
    if (spaces && cur == Pair::kIS && next == Pair::kNU && base != Pair::kOP &&
        base != Pair::kOPea)
      return true;
    if (base == kNone) return spaces && kAfterLeadingSpaces[static_cast<std::size_t>(cur)];
    const Action a = PairAction(base, cur);
    if (spaces) return a != Action::kProhibited;
    if (word_hyphen && cur == Pair::kAL) return false;  // LB20a
    if (a == Action::kDirect) {
      if (before_base == Pair::kHL && In(base, {Pair::kHY, Pair::kBA})) return false;  // LB21a
      if (number && In(cur, {Pair::kNU, Pair::kSY, Pair::kIS, Pair::kCL, Pair::kCP}))
        return false;  // LB25
      if ((number || number_closed) && In(cur, {Pair::kPO, Pair::kPR})) return false;  // LB25
      // LB25 as a whole number: (PR | PO) × (OP | HY) IS? NU
      if (In(base, {Pair::kPR, Pair::kPO}) && In(cur, {Pair::kOP, Pair::kOPea, Pair::kHY}) &&
          (next == Pair::kNU || (next == Pair::kIS && after_next == Pair::kNU)))
        return false;
    }
    if (base == Pair::kRI && cur == Pair::kRI) return regional % 2 == 0;  // LB30a
    return a == Action::kDirect;
  }

  // cur, the class of c, becomes the base of the next pair.
  void Take(Pair cur, char32_t c) {
    const bool adjacent = !spaces && base != kNone;
    // LB20a, as ICU has it: after the start, spaces, ZW or CB; but spaces
    // after an opening bracket belong to it (LB14).
    word_hyphen = (cur == Pair::kHY || c == U'\u2010') &&
                  (base == kNone || base == Pair::kZW || base == Pair::kCB ||
                   (spaces && base != Pair::kOP && base != Pair::kOPea));
    if (cur == Pair::kNU) {
      number = true;
      number_closed = false;
    } else if (number && adjacent && In(cur, {Pair::kSY, Pair::kIS})) {
      // the number goes on
    } else if (number && adjacent && In(cur, {Pair::kCL, Pair::kCP})) {
      number = false;
      number_closed = true;
    } else {
      number = number_closed = false;
    }
    regional = cur == Pair::kRI ? (adjacent && base == Pair::kRI ? regional + 1 : 1) : 0;
    before_base = adjacent ? base : kNone;
    base = cur;
    spaces = joiner = false;
  }
};

}  // namespace

// UAX #14 in the order of its rules, as of Unicode 15.0, the pairs from the
// table.
void LineBreaks(const char32_t* cps, std::size_t n, std::uint8_t* breaks) {
  LineState st;
  Pair previous = LineState::kNone;
  auto resolved = [&](std::size_t i) { return Resolve(PropsOf(cps[i])); };
  // The class of the first character at or after i that is not a mark, and
  // where it is.
  auto unmarked = [&](std::size_t i, std::size_t* at) {
    for (; i < n; ++i) {
      const Pair p = resolved(i);
      if (p != Pair::kCM && p != Pair::kZWJ) {
        if (at) *at = i;
        return p;
      }
    }
    if (at) *at = n;
    return LineState::kNone;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Pair cur = resolved(i);
    // LB4, LB5: always after a hard break, and the line starts afresh.
    const bool after_hard = previous == Pair::kBK || previous == Pair::kNL ||
                            previous == Pair::kLF ||
                            (previous == Pair::kCR && cur != Pair::kLF);
    previous = cur;
    if (after_hard) st = LineState{};
    const bool mark = cur == Pair::kCM || cur == Pair::kZWJ;
    if (IsHardBreak(cur)) {  // LB6: never before one
      breaks[i] = after_hard;
      st = LineState{};
    } else if (cur == Pair::kSP) {  // LB7
      breaks[i] = after_hard;
      st.spaces = true;
      st.joiner = false;
    } else if (mark && !after_hard && st.base != LineState::kNone && st.base != Pair::kZW &&
               !st.spaces) {
      // LB9: a combining mark or joiner goes with its base.
      breaks[i] = 0;
      st.joiner = cur == Pair::kZWJ;
    } else {
      const Pair as = mark ? Pair::kAL : cur;  // LB10
      bool brk;
      if (after_hard) {
        brk = true;
      } else if (as == Pair::kZW) {
        brk = false;  // LB7
      } else if (st.base == Pair::kZW) {
        brk = true;  // LB8: ZW SP* ÷
      } else if (st.joiner) {
        brk = false;  // LB8a
      } else {
        std::size_t at = n;
        const Pair next = unmarked(i + 1, &at);
        const Pair after_next = at < n ? unmarked(at + 1, nullptr) : LineState::kNone;
        brk = st.PairBreaks(as, next, after_next);
      }
      breaks[i] = brk;
      st.Take(as, cps[i]);
      st.joiner = cur == Pair::kZWJ;
    }
  }
  if (n > 0) breaks[0] = 0;  // LB2
}

// UAX #29's extended grapheme clusters, as of Unicode 15.0.
void GraphemeBoundaries(const char32_t* cps, std::size_t n, std::uint8_t* boundaries) {
  using G = GraphemeBreak;
  if (n == 0) return;
  boundaries[0] = 0;
  Props prev = PropsOf(cps[0]);
  bool emoji = prev.pictographic;   // ExtPict Extend* ends here (GB11)
  int regional = prev.grapheme == G::kRegionalIndicator ? 1 : 0;  // GB12, GB13
  for (std::size_t i = 1; i < n; ++i) {
    const Props cur = PropsOf(cps[i]);
    const G p = prev.grapheme, c = cur.grapheme;
    bool boundary;
    if (p == G::kCR && c == G::kLF) {
      boundary = false;  // GB3
    } else if (p == G::kControl || p == G::kCR || p == G::kLF) {
      boundary = true;  // GB4
    } else if (c == G::kControl || c == G::kCR || c == G::kLF) {
      boundary = true;  // GB5
    } else if (p == G::kL && (c == G::kL || c == G::kV || c == G::kLV || c == G::kLVT)) {
      boundary = false;  // GB6
    } else if ((p == G::kLV || p == G::kV) && (c == G::kV || c == G::kT)) {
      boundary = false;  // GB7
    } else if ((p == G::kLVT || p == G::kT) && c == G::kT) {
      boundary = false;  // GB8
    } else if (c == G::kExtend || c == G::kZwj || c == G::kSpacingMark) {
      boundary = false;  // GB9, GB9a
    } else if (p == G::kPrepend) {
      boundary = false;  // GB9b
    } else if (p == G::kZwj && emoji && cur.pictographic) {
      boundary = false;  // GB11
    } else if (p == G::kRegionalIndicator && c == G::kRegionalIndicator) {
      boundary = regional % 2 == 0;  // GB12, GB13
    } else {
      boundary = true;  // GB999
    }
    boundaries[i] = boundary;
    // ExtPict Extend* ZWJ: the joiner keeps the sequence for the next one.
    if (cur.pictographic) {
      emoji = true;
    } else if (!(emoji && (c == G::kExtend || (c == G::kZwj && p != G::kZwj)))) {
      emoji = false;
    }
    if (p == G::kZwj) emoji = cur.pictographic;
    regional = c == G::kRegionalIndicator ? regional + 1 : 0;
    prev = cur;
  }
}

}  // namespace towari::unicode::table
