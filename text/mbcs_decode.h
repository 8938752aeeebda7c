// mbcs_decode.h: Shift_JIS (CP932) and EUC-JP decoded by table, with the
// byte structure that ICU's converters give them: which bytes lead, which
// may follow, and how much a sequence that does not decode takes with it.
// A table filled from another converter (the system's code pages) then
// decodes exactly as ICU does wherever the two map alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace towari::mbcs {

inline constexpr char16_t kNone = 0xFFFF;  // a noncharacter: no encoding maps to it

enum class Scheme { kShiftJis, kEucJp };

struct Table {
  Scheme scheme = Scheme::kShiftJis;
  char16_t single[256];                   // kNone: not a character by itself
  std::vector<char16_t> pairs;            // [first << 8 | second], 65536 entries
  std::vector<char16_t> triples;          // EUC-JP's 0x8F sequences: [second << 8 | third]
  Table() : pairs(0x10000, kNone), triples(0x10000, kNone) {
    for (char16_t& c : single) c = kNone;
  }
};

struct Replaced {
  std::size_t sequences = 0;
  std::size_t bytes = 0;
};

// How many bytes the sequence starting with `b` needs at most: 1, 2 or 3.
inline int Length(Scheme scheme, unsigned b) {
  if (scheme == Scheme::kShiftJis) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
  if (b == 0x8F) return 3;
  return b == 0x8E || (b >= 0xA1 && b <= 0xFE) ? 2 : 1;
}

// Whether `b` may stand at position `k` (1 or 2) of a sequence that starts
// with `first`. When it may not, the first byte alone is bad and the bytes
// after it are read again.
inline bool Follows(Scheme scheme, unsigned first, int k, unsigned b) {
  if (scheme == Scheme::kShiftJis) return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
  if (first == 0x8E) return (b >= 0xA0 && b <= 0xE4) || b == 0xFF;
  if (first == 0x8F && k == 2) return b >= 0xA1 && b <= 0xFE;
  return b >= 0xA0;
}

// EUC-JP's 0x8F A0 and 0x8F FF are whole, two-byte sequences of nothing.
inline bool EndsAtTwo(Scheme scheme, unsigned first, unsigned second) {
  return scheme == Scheme::kEucJp && first == 0x8F && (second == 0xA0 || second == 0xFF);
}

// Decodes [s, end): emit(unit) for each UTF-16 unit, U+FFFD for each
// sequence that does not decode, counted in `replaced`. With `flush` a
// sequence cut by the end is bad; without, it is left, and the result is
// where it starts (else end).
template <typename Emit>
const char* Decode(const Table& t, const char* s, const char* end, bool flush, Replaced& replaced,
                   Emit&& emit) {
  auto bad = [&](std::size_t bytes) {
    ++replaced.sequences;
    replaced.bytes += bytes;
    emit(u'\uFFFD');
  };
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const auto* const e = reinterpret_cast<const unsigned char*>(end);
  while (p < e) {
    const unsigned first = p[0];
    const int length = Length(t.scheme, first);
    if (length == 1) {
      const char16_t c = t.single[first];
      if (c == kNone) {
        bad(1);
      } else {
        emit(c);
      }
      ++p;
      continue;
    }
    if (e - p < 2) {
      if (!flush) break;
      bad(static_cast<std::size_t>(e - p));
      p = e;
      continue;
    }
    const unsigned second = p[1];
    if (!Follows(t.scheme, first, 1, second)) {
      bad(1);
      ++p;
      continue;
    }
    if (length == 2 || EndsAtTwo(t.scheme, first, second)) {
      const char16_t c = length == 2 ? t.pairs[first << 8 | second] : kNone;
      if (c == kNone) {
        bad(2);
      } else {
        emit(c);
      }
      p += 2;
      continue;
    }
    if (e - p < 3) {
      if (!flush) break;
      bad(static_cast<std::size_t>(e - p));
      p = e;
      continue;
    }
    const unsigned third = p[2];
    if (!Follows(t.scheme, first, 2, third)) {
      bad(1);
      ++p;
      continue;
    }
    const char16_t c = t.triples[second << 8 | third];
    if (c == kNone) {
      bad(3);
    } else {
      emit(c);
    }
    p += 3;
  }
  return reinterpret_cast<const char*>(p);
}

}  // namespace towari::mbcs
