// make_unicode_table.cpp: writes unicode_table_data.inc, the character
// properties and the pair table that unicode_table.cpp breaks lines by where
// there is no ICU, from the ICU this program is built with.
//
//   make_unicode_table > text/unicode_table_data.inc
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../unicode_props.h"
#include "../unicode_table.h"

namespace {

using towari::unicode::Props;
using towari::unicode::table::kPairCount;
using towari::unicode::table::kPairSamples;
using towari::unicode::table::Pair;

std::uint32_t Pack(const Props& p) {
  return static_cast<std::uint32_t>(p.line) | static_cast<std::uint32_t>(p.grapheme) << 6 |
         std::uint32_t{p.no_column} << 11 | std::uint32_t{p.wide} << 12 |
         std::uint32_t{p.east_asian} << 13 | std::uint32_t{p.mark} << 14 |
         std::uint32_t{p.pictographic} << 15;
}

void AppendUtf16(std::u16string& s, char32_t c) {
  if (c < 0x10000) {
    s.push_back(static_cast<char16_t>(c));
  } else {
    s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

// Whether ICU's Japanese line rules break `text` at `at` (UTF-16 units).
bool Breaks(UBreakIterator* bi, const std::u16string& text, std::size_t at) {
  UErrorCode st = U_ZERO_ERROR;
  ubrk_setText(bi, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
               &st);
  if (U_FAILURE(st)) std::exit(1);
  return ubrk_isBoundary(bi, static_cast<int32_t>(at));
}

}  // namespace

int main() {
  for (int k = 0; k < kPairCount; ++k) {
    const Pair got = towari::unicode::table::Resolve(towari::unicode::PropsOf(kPairSamples[k]));
    if (got != static_cast<Pair>(k)) {
      std::fprintf(stderr, "sample U+%04X is not of class %d\n",
                   static_cast<unsigned>(kPairSamples[k]), k);
      return 1;
    }
  }
  UErrorCode st = U_ZERO_ERROR;
  UBreakIterator* bi = ubrk_open(UBRK_LINE, "ja", nullptr, 0, &st);
  if (U_FAILURE(st)) return 1;

  UVersionInfo icu, unicode;
  u_getVersion(icu);
  u_getUnicodeVersion(unicode);
  char icu_text[U_MAX_VERSION_STRING_LENGTH], unicode_text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(icu, icu_text);
  u_versionToString(unicode, unicode_text);

  std::printf(
      "// unicode_table_data.inc: made by gen/make_unicode_table.cpp from ICU %s\n"
      "// (Unicode %s); do not edit. Made again with\n"
      "//   cmake --build build --target unicode_table\n\n",
      icu_text, unicode_text);
  std::printf("inline constexpr char kSourceVersion[] = \"ICU %s, Unicode %s\";\n\n", icu_text,
              unicode_text);
  std::printf(
      "// Runs of code points with the same properties: the first code point of\n"
      "// each and the properties packed: line-break class (6 bits), grapheme\n"
      "// break class (5 bits), then no_column, wide, east_asian, mark and\n"
      "// pictographic.\n"
      "inline constexpr std::uint32_t kRuns[][2] = {\n");
  std::uint32_t last = ~0u;
  int runs = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::uint32_t packed = Pack(towari::unicode::PropsOf(c));
    if (packed == last) continue;
    last = packed;
    std::printf("%s{0x%X, 0x%X},", runs % 6 == 0 ? (runs ? "\n    " : "    ") : " ",
                static_cast<unsigned>(c), packed);
    ++runs;
  }
  std::printf("\n};\n\n");

  std::printf(
      "// kPairs[before][after]: 0 no break, 1 a break only with spaces between,\n"
      "// 2 a break; learnt from ICU on the classes' samples.\n"
      "inline constexpr std::uint8_t kPairs[kPairCount][kPairCount] = {\n");
  for (int a = 0; a < kPairCount; ++a) {
    std::printf("    {");
    for (int b = 0; b < kPairCount; ++b) {
      std::u16string pair = u"\u4E00", spaced = u"\u4E00";
      AppendUtf16(pair, kPairSamples[a]);
      AppendUtf16(spaced, kPairSamples[a]);
      const std::size_t at = pair.size();
      spaced.push_back(u' ');
      AppendUtf16(pair, kPairSamples[b]);
      AppendUtf16(spaced, kPairSamples[b]);
      const int action = Breaks(bi, pair, at) ? 2 : Breaks(bi, spaced, at + 1) ? 1 : 0;
      std::printf("%s%d", b ? ", " : "", action);
    }
    std::printf("},\n");
  }
  std::printf("};\n\n");
  std::printf(
      "// kAfterLeadingSpaces[after]: 1 when a line breaks between spaces that\n"
      "// begin the text and a character of the class.\n"
      "inline constexpr std::uint8_t kAfterLeadingSpaces[kPairCount] = {");
  for (int b = 0; b < kPairCount; ++b) {
    std::u16string spaced = u" ";
    AppendUtf16(spaced, kPairSamples[b]);
    std::printf("%s%d", b ? ", " : "", Breaks(bi, spaced, 1) ? 1 : 0);
  }
  std::printf("};\n");
  ubrk_close(bi);
  return 0;
}
