// unicode_props.h: the character properties the store wraps lines by. ICU's
// where the build has ICU (unicode_props_icu.cpp); our table of ICU's own
// values, made by gen/make_unicode_table.cpp, where it has not
// (unicode_props_table.cpp).
#pragma once

#include <cstdint>

namespace towari::unicode {

// Line-break classes of UAX #14, numbered as ICU numbers them.
enum class LineBreak : std::uint8_t {
  kXX, kAI, kAL, kB2, kBA, kBB, kBK, kCB, kCL, kCM, kCR, kEX, kGL, kHY, kID,
  kIN, kIS, kLF, kNS, kNU, kOP, kPO, kPR, kQU, kSA, kSG, kSP, kSY, kZW, kNL,
  kWJ, kH2, kH3, kJL, kJT, kJV, kCP, kCJ, kHL, kRI, kEB, kEM, kZWJ, kCount
};

// Grapheme cluster break classes of UAX #29, numbered as ICU numbers them.
enum class GraphemeBreak : std::uint8_t {
  kOther, kControl, kCR, kExtend, kL, kLF, kLV, kLVT, kT, kV, kSpacingMark,
  kPrepend, kRegionalIndicator, kEBase, kEBaseGaz, kEModifier, kGlueAfterZwj, kZwj, kCount
};

struct Props {
  LineBreak line = LineBreak::kXX;
  GraphemeBreak grapheme = GraphemeBreak::kOther;
  bool no_column = false;     // a nonspacing or enclosing mark, or a format character
  bool wide = false;          // East Asian width wide, full-width or ambiguous
  bool east_asian = false;    // East Asian width wide, full-width or half-width
  bool mark = false;          // a nonspacing or spacing combining mark
  bool pictographic = false;  // Extended_Pictographic
  friend bool operator==(const Props&, const Props&) = default;
};

Props PropsOf(char32_t c);

}  // namespace towari::unicode
