// unicode_props_icu.cpp: the character properties from ICU.
#include <unicode/uchar.h>

#include "unicode_props.h"

namespace towari::unicode {

// Asks ICU for one character's properties and folds the answers into Props. The casts to LineBreak
// and GraphemeBreak hold only while those enums keep ICU's numbering.
Props PropsOf(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  Props p;
  const int line = u_getIntPropertyValue(u, UCHAR_LINE_BREAK);
  // Classes of later Unicode versions than ours read as unknown.
  p.line = line >= 0 && line < static_cast<int>(LineBreak::kCount) ? static_cast<LineBreak>(line)
                                                                    : LineBreak::kXX;
  const int grapheme = u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK);
  p.grapheme = grapheme >= 0 && grapheme < static_cast<int>(GraphemeBreak::kCount)
                   ? static_cast<GraphemeBreak>(grapheme)
                   : GraphemeBreak::kOther;
  const int8_t type = u_charType(u);
  // A spacing mark sets mark but not no_column; an enclosing mark or format character does the
  // reverse.
  p.no_column = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR;
  p.mark = type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
  const int eaw = u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH);
  // Ambiguous width sets wide but not east_asian, half-width the reverse, so neither flag can
  // stand in for the other.
  p.wide = eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH || eaw == U_EA_AMBIGUOUS;
  p.east_asian = eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH || eaw == U_EA_HALFWIDTH;
  p.pictographic = u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC);
  return p;
}

}  // namespace towari::unicode
