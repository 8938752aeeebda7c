// unicode_table.h: line breaking and grapheme clusters without ICU, for the
// builds that have none (Windows). The character properties are ICU's own,
// read into a table by gen/make_unicode_table.cpp; the line rules are a pair
// table learnt from ICU's Japanese line breaking on one sample character per
// class, with the rules that look beyond two characters (spaces, combining
// marks, numbers, regional indicators, joiners) written out here. Built on
// every platform, so that it is tested against ICU where ICU is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unicode_props.h"

namespace towari::unicode::table {

// The properties of c as the table holds them.
Props PropsOf(char32_t c);
// The ICU version the table was made from.
const char* SourceVersion();

// The classes the pair table is indexed by: UAX #14's, resolved as ICU
// resolves them (AI, SG, XX as AL; SA as AL, or CM for its marks), with the
// opening punctuation that LB30 leaves alone (East Asian width F, W, H)
// apart. After kCount, the classes the rules handle themselves.
enum class Pair : std::uint8_t {
  kAL, kB2, kBA, kBB, kCB, kCJ, kCL, kCP, kEB, kEM, kEX, kGL, kH2, kH3, kHL, kHY, kID,
  kIN, kIS, kJL, kJT, kJV, kNS, kNU, kOP, kOPea, kPO, kPR, kQU, kRI, kSY, kWJ, kZW,
  kCount,
  kBK, kCR, kLF, kNL, kSP, kCM, kZWJ
};
inline constexpr int kPairCount = static_cast<int>(Pair::kCount);

inline Pair Resolve(const Props& p) {
  using L = LineBreak;
  switch (p.line) {
    case L::kAI: case L::kAL: case L::kSG: case L::kXX: return Pair::kAL;
    case L::kSA: return p.mark ? Pair::kCM : Pair::kAL;
    case L::kB2: return Pair::kB2;
    case L::kBA: return Pair::kBA;
    case L::kBB: return Pair::kBB;
    case L::kBK: return Pair::kBK;
    case L::kCB: return Pair::kCB;
    case L::kCJ: return Pair::kCJ;
    case L::kCL: return Pair::kCL;
    case L::kCM: return Pair::kCM;
    case L::kCP: return Pair::kCP;
    case L::kCR: return Pair::kCR;
    case L::kEB: return Pair::kEB;
    case L::kEM: return Pair::kEM;
    case L::kEX: return Pair::kEX;
    case L::kGL: return Pair::kGL;
    case L::kH2: return Pair::kH2;
    case L::kH3: return Pair::kH3;
    case L::kHL: return Pair::kHL;
    case L::kHY: return Pair::kHY;
    case L::kID: return Pair::kID;
    case L::kIN: return Pair::kIN;
    case L::kIS: return Pair::kIS;
    case L::kJL: return Pair::kJL;
    case L::kJT: return Pair::kJT;
    case L::kJV: return Pair::kJV;
    case L::kLF: return Pair::kLF;
    case L::kNL: return Pair::kNL;
    case L::kNS: return Pair::kNS;
    case L::kNU: return Pair::kNU;
    case L::kOP: return p.east_asian ? Pair::kOPea : Pair::kOP;
    case L::kPO: return Pair::kPO;
    case L::kPR: return Pair::kPR;
    case L::kQU: return Pair::kQU;
    case L::kRI: return Pair::kRI;
    case L::kSP: return Pair::kSP;
    case L::kSY: return Pair::kSY;
    case L::kWJ: return Pair::kWJ;
    case L::kZW: return Pair::kZW;
    case L::kZWJ: return Pair::kZWJ;
    case L::kCount: break;
  }
  return Pair::kAL;
}

// One character of each class of the pair table, the one the table learns
// the class's behaviour from, after an ideograph (so that no rule about the
// start of a word applies).
inline constexpr char32_t kPairSamples[kPairCount] = {
    U'a',      U'\u2014', U'\u2013', U'\u00B4', U'\uFFFC', U'\u3041', U'}',
    U')',      U'\u261D', U'\U0001F3FB', U'!', U'\u00A0', U'\uAC00', U'\uAC01',
    U'\u05D0', U'-',      U'\u4E00', U'\u2026', U',',      U'\u1100', U'\u11A8',
    U'\u1160', U'\u3005', U'0',      U'(',      U'\uFF08', U'%',      U'$',
    U'"',      U'\U0001F1E6', U'/',  U'\u2060', U'\u200B'};

// What the pair table says of a break between two classes.
enum class Action : std::uint8_t {
  kProhibited,  // never, not even after spaces
  kIndirect,    // only with spaces between
  kDirect,      // always
};
Action PairAction(Pair before, Pair after);

// breaks[i] for 0 < i < n: whether a line may break before cps[i]
// (breaks[0] is 0: never at the start).
void LineBreaks(const char32_t* cps, std::size_t n, std::uint8_t* breaks);
// boundaries[i] for 0 < i < n: whether a grapheme cluster ends before cps[i].
void GraphemeBoundaries(const char32_t* cps, std::size_t n, std::uint8_t* boundaries);

}  // namespace towari::unicode::table
