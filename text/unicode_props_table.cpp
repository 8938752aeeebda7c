// unicode_props_table.cpp: the character properties from our table.
#include "unicode_props.h"
#include "unicode_table.h"

namespace towari::unicode {

Props PropsOf(char32_t c) { return table::PropsOf(c); }

}  // namespace towari::unicode
