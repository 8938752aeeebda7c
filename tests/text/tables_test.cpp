// tables_test.cpp: the store's own tables, for builds without ICU, against
// ICU itself: the character properties of every code point, the line and
// grapheme rules on texts of every kind of character a reader meets, and the
// Japanese encodings decoded by table with ICU's byte structure.
#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/ubrk.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "mbcs_decode.h"
#include "towari/text_decode.h"
#include "unicode_props.h"
#include "unicode_table.h"

namespace towari {

// Encoding is the store's own type: gtest finds its printer in its namespace.
void PrintTo(Encoding e, std::ostream* os) { *os << EncodingName(e); }

namespace {

std::string Hex(char32_t c) {
  std::ostringstream out;
  out << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c);
  return out.str();
}

// Surrogate values are compared too, since the loop runs over plain numbers from 0 to 0x10FFFF. It
// gives up after 20 differences, so that a stale table does not print a failure for a million code
// points.
TEST(UnicodeTable, EveryCodePointHasIcusProperties) {
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 20; ++c) {
    if (unicode::table::PropsOf(c) != unicode::PropsOf(c)) {
      ++wrong;
      ADD_FAILURE() << Hex(c) << ": the table is not ICU's (make it again: target unicode_table)";
    }
  }
}

// Pieces of text as readers have them: Japanese prose and its punctuation,
// Latin words, numbers, brackets and quotes, spaces, marks, emoji, Hangul.
const std::vector<std::u32string> kPieces = {
    U"今日", U"は", U"良い", U"天気", U"です", U"。", U"、", U"「", U"」", U"『", U"』", U"（",
    U"）", U"・", U"ー", U"ッ", U"ぁ", U"ゃ", U"々", U"〜", U"…", U"‥", U"！", U"？", U"ｶﾅ",
    U"ﾞ", U"ｰ", U"Ａ", U"１２", U"漢字", U"𠮷", U"word", U"Word", U" ", U"  ", U"\u3000",
    U"12", U"345", U",", U".", U"%", U"$", U"¥", U"-", U"—", U"/", U":", U";", U"(", U")",
    U"[", U"]", U"\"", U"'", U"“", U"”", U"«", U"»", U"e\u0301", U"\u0301", U"\u200B",
    U"\u2060", U"\u00A0", U"😀", U"👍🏽", U"👨\u200D👩\u200D👧", U"🇯🇵", U"🇺🇸🇬🇧", U"한국어",
    U"\u1100\u1161\u11A8", U"שלום", U"-", U"\t", U"\u00AD", U"#", U"&", U"*", U"@", U"~",
    U"①", U"○", U"★", U"→", U"∞", U"£", U"€", U"°", U"±", U"×", U"÷"};

// A piece can hold several code points, so the text is often longer than `pieces`. The result
// depends on the generator's state alone: the same seed and the same order of calls give the same
// texts.
std::u32string RandomText(std::mt19937& rng, int pieces) {
  std::u32string s;
  for (int i = 0; i < pieces; ++i) s += kPieces[rng() % kPieces.size()];
  return s;
}

// ICU counts positions in UTF-16 units, the tables in code points. offsets[i] is the unit at which
// s[i] starts, so for "a😀b" the offsets are 0, 1, 3.
std::u16string Utf16(const std::u32string& s, std::vector<std::int32_t>& offsets) {
  std::u16string out;
  offsets.clear();
  for (char32_t c : s) {
    offsets.push_back(static_cast<std::int32_t>(out.size()));
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, make 0xD83D and its low ten bits,
      // 0x200, make 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// ICU's boundaries, as breaks[i]: a boundary before s[i].
std::vector<std::uint8_t> IcuBoundaries(UBreakIteratorType type, const std::u32string& s) {
  std::vector<std::int32_t> offsets;
  const std::u16string text = Utf16(s, offsets);
  UErrorCode st = U_ZERO_ERROR;
  // The iterator keeps a pointer to the text instead of a copy, so `text` has to live until
  // ubrk_close.
  UBreakIterator* bi = ubrk_open(type, "ja", reinterpret_cast<const UChar*>(text.data()),
                                 static_cast<int32_t>(text.size()), &st);
  EXPECT_TRUE(U_SUCCESS(st));
  std::vector<std::uint8_t> out(s.size(), 0);
  // The loop starts at 1 because ICU counts the start of a text as a boundary. out[0] stays 0, and
  // the rules under test must leave 0 there as well for the vectors to be equal.
  for (std::size_t i = 1; i < s.size(); ++i) out[i] = ubrk_isBoundary(bi, offsets[i]);
  ubrk_close(bi);
  return out;
}

// Puts "÷" before each character that has a boundary before it: "a b" with breaks {0, 0, 1} reads
// "U+61 U+20 ÷U+62 ".
std::string Show(const std::u32string& s, const std::vector<std::uint8_t>& breaks) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (breaks[i]) out += "÷";
    out += Hex(s[i]) + " ";
  }
  return out;
}

// One set of table rules with the ICU iterator it must agree with. `rules` takes the characters,
// their number and an array of that many flags, which it fills with the meaning IcuBoundaries
// gives them.
struct RuleCase {
  const char* name;
  UBreakIteratorType type;
  void (*rules)(const char32_t*, std::size_t, std::uint8_t*);
};

// Without this, gtest would show a failing parameter as the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class TableRules : public testing::TestWithParam<RuleCase> {};

TEST_P(TableRules, BreakWhereIcuBreaks) {
  // The seed is fixed and the standard lays down what mt19937 yields, so a text that fails comes
  // up again in the next run.
  std::mt19937 rng(15);
  int wrong = 0;
  for (int round = 0; round < 100000 && wrong < 10; ++round) {
    // From 1 to 24 pieces; the text is not empty.
    const std::u32string s = RandomText(rng, 1 + static_cast<int>(rng() % 24));
    std::vector<std::uint8_t> ours(s.size(), 0);
    GetParam().rules(s.data(), s.size(), ours.data());
    const std::vector<std::uint8_t> icu = IcuBoundaries(GetParam().type, s);
    if (ours != icu) {
      ++wrong;
      ADD_FAILURE() << "ours " << Show(s, ours) << "\nICU  " << Show(s, icu);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, TableRules,
                         testing::Values(RuleCase{"Lines", UBRK_LINE, unicode::table::LineBreaks},
                                         RuleCase{"Graphemes", UBRK_CHARACTER,
                                                  unicode::table::GraphemeBoundaries}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the Japanese encodings by table ----

// A table filled from ICU's own converter, as convert_win32.cpp fills one
// from the system's.
mbcs::Table TableFromIcu(Encoding e) {
  mbcs::Table t;
  t.scheme = e == Encoding::Cp932 ? mbcs::Scheme::kShiftJis : mbcs::Scheme::kEucJp;
  convert::CharReader icu(e);
  EXPECT_TRUE(icu.ok());
  // Asks ICU for the character these bytes make. A negative answer means they make none, and the
  // table then gets kNone.
  auto read = [&](std::initializer_list<unsigned> bytes) {
    std::string s;
    for (unsigned b : bytes) s.push_back(static_cast<char>(b));
    const int c = icu.Read(s.data(), static_cast<int>(s.size()));
    return c < 0 ? mbcs::kNone : static_cast<char16_t>(c);
  };
  for (unsigned a = 0; a < 256; ++a) {
    // The first byte alone settles the length. A length below 1 passes through all the branches
    // and fills nothing.
    const int length = mbcs::Length(t.scheme, a);
    if (length == 1) t.single[a] = read({a});
    for (unsigned b = 0; length >= 2 && b < 256; ++b) {
      if (!mbcs::Follows(t.scheme, a, 1, b)) continue;
      // The index is the two bytes in reading order: 0x82 0xA0 goes to pairs[0x82A0].
      if (length == 2) t.pairs[a << 8 | b] = read({a, b});
      // The index of a triple leaves out the first byte, which works as long as a single lead byte
      // starts three-byte sequences, as 0x8F does in EUC-JP: 0x8F 0xB0 0xA1 goes to
      // triples[0xB0A1].
      for (unsigned c = 0; length == 3 && c < 256; ++c)
        if (mbcs::Follows(t.scheme, a, 2, c)) t.triples[b << 8 | c] = read({a, b, c});
    }
  }
  return t;
}

// What a decoder made of some bytes: the UTF-16 text, then how many bad sequences it met and how
// many bytes those held. For the table's reading only `units` is used, as mbcs::Replaced counts
// the rest.
struct IcuReading {
  std::u16string units;
  std::size_t sequences = 0, bytes = 0;
};

// ICU calls this for each sequence it cannot convert, with `length` as the sequence's bytes.
void Count(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t length,
           UConverterCallbackReason reason, UErrorCode* err) {
  // The reasons after UCNV_IRREGULAR are reset, close and clone, which are no bad input.
  // ucnv_close calls back too, so without this line the counts would be too high.
  if (reason > UCNV_IRREGULAR) return;
  auto* r = static_cast<IcuReading*>(const_cast<void*>(context));
  ++r->sequences;
  r->bytes += static_cast<std::size_t>(length);
  // A bad sequence becomes one U+FFFD whatever its length. The error has to be cleared before the
  // write, which does nothing while an error is set, and a set error would also end the
  // conversion.
  static const UChar kReplacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

// With `flush` the bytes are the whole text, and a sequence cut off at the end is bad. Without it
// the converter holds the cut sequence back for more input, so it is neither written nor counted.
IcuReading ReadWithIcu(Encoding e, const std::string& bytes, bool flush) {
  IcuReading r;
  UErrorCode st = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(EncodingName(e), &st);
  ucnv_setToUCallBack(cnv, Count, &r, nullptr, nullptr, &st);
  // Room for one unit per byte and a few more. Should it run out, `st` holds an error and the
  // check below fails.
  std::u16string out(bytes.size() + 8, u'\0');
  UChar* t = reinterpret_cast<UChar*>(out.data());
  const char* s = bytes.data();
  ucnv_toUnicode(cnv, &t, t + out.size(), &s, bytes.data() + bytes.size(), nullptr, flush, &st);
  EXPECT_TRUE(U_SUCCESS(st));
  out.resize(static_cast<std::size_t>(t - reinterpret_cast<UChar*>(out.data())));
  // ICU's windows-31j has IBM's controls, which the store puts back (see
  // convert_icu.cpp): 0x1A, 0x1C and 0x7F stand for themselves.
  if (e == Encoding::Cp932) {
    // One expression maps all three at once; done in separate steps, a 0x1C turned into 0x1A would
    // be turned again into 0x7F.
    for (char16_t& u : out) u = u == 0x1C ? 0x1A : u == 0x7F ? 0x1C : u == 0x1A ? 0x7F : u;
  }
  r.units = out;
  ucnv_close(cnv);
  return r;
}

class TableDecoding : public testing::TestWithParam<Encoding> {};

// Characters of the encoding, stray bytes, cut sequences: the table decodes
// them to the same characters, with the same bad sequences, as ICU.
TEST_P(TableDecoding, ReadsAsIcuReads) {
  const Encoding e = GetParam();
  const mbcs::Table table = TableFromIcu(e);
  std::mt19937 rng(20932);
  int wrong = 0;
  for (int round = 0; round < 20000 && wrong < 10; ++round) {
    std::string bytes;
    const int n = 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < n; ++i) {
      // Kind 0 is any byte, 1 a lone lead, 2 a lead with a trail byte from 0xA1 to 0xFE, and 3 a
      // lead with any byte and, half the time, one more trail. A lone lead may join up with the
      // first byte of the next piece.
      const unsigned kind = rng() % 4;
      // For Cp932 the leads are 0x81 to 0x9F and 0xE0 to 0xFC. For EUC-JP one in eight is 0x8E or
      // 0x8F and the others are 0xA1 to 0xFE.
      const unsigned lead = e == Encoding::Cp932 ? (rng() % 2 ? 0x81 + rng() % 31 : 0xE0 + rng() % 29)
                                                 : (rng() % 8 == 0 ? 0x8E + rng() % 2 : 0xA1 + rng() % 94);
      if (kind == 0) bytes.push_back(static_cast<char>(rng()));
      if (kind >= 1) bytes.push_back(static_cast<char>(lead));
      if (kind >= 2) bytes.push_back(static_cast<char>(kind == 3 ? rng() : 0xA1 + rng() % 94));
      if (kind == 3 && rng() % 2) bytes.push_back(static_cast<char>(0xA1 + rng() % 94));
    }
    // The same bytes are read as a whole text and as a part of one, since the two differ in what
    // becomes of a sequence cut at the end.
    for (bool flush : {true, false}) {
      const IcuReading icu = ReadWithIcu(e, bytes, flush);
      IcuReading ours;
      mbcs::Replaced replaced;
      mbcs::Decode(table, bytes.data(), bytes.data() + bytes.size(), flush, replaced,
                   [&](char16_t u) { ours.units.push_back(u); });
      // The counts are compared as well as the text: two decoders could write the same U+FFFD for
      // bad sequences of different lengths.
      if (ours.units != icu.units || replaced.sequences != icu.sequences ||
          replaced.bytes != icu.bytes) {
        ++wrong;
        std::ostringstream hex;
        for (unsigned char c : bytes) hex << std::hex << static_cast<unsigned>(c) << ' ';
        ADD_FAILURE() << hex.str() << (flush ? "(to the end)" : "(a part)") << ": "
                      << replaced.sequences << "/" << replaced.bytes << " bad, ICU "
                      << icu.sequences << "/" << icu.bytes;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, TableDecoding,
                         testing::Values(Encoding::Cp932, Encoding::EucJp),
                         [](const auto& info) {
                           // gtest takes only letters, digits and underscores in these names, so
                           // they are spelled out here.
                           return std::string(info.param == Encoding::Cp932 ? "Cp932" : "EucJp");
                         });

}  // namespace
}  // namespace towari
