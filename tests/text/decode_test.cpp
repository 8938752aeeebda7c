// decode_test.cpp: encoding detection and conversion to UTF-8.
#include <gtest/gtest.h>
#if TOWARI_TEXT_ICU
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#endif

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../core/param_name.h"
#include "text_test_util.h"
#include "towari/text_decode.h"

namespace towari {
namespace {

using namespace std::string_literals;

using test::Encode;

std::string Decoded(const DecodedText& d) { return std::string(d.text.view()); }

struct DecodeCase {
  const char* name;
  std::string bytes;
  Encoding encoding;
  std::string text;
  std::size_t replaced = 0;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesToUtf8) {
  const DecodeCase& c = GetParam();
  DecodedText d = DecodeText(std::string_view(c.bytes));
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  EXPECT_STREQ(EncodingName(d.encoding), EncodingName(c.encoding));
  EXPECT_EQ(Decoded(d), c.text);
  EXPECT_EQ(d.replaced_bytes, c.replaced);
  // The buffer-taking overload, which reuses the bytes for UTF-8, agrees.
  DecodedText again = DecodeText(ByteBuffer::Copy(c.bytes));
  EXPECT_EQ(again.encoding, d.encoding);
  EXPECT_EQ(Decoded(again), c.text);
  EXPECT_EQ(again.replaced_bytes, c.replaced);
}

const std::string kAsciiRun(70000, 'a');  // longer than the 64 KB sample
const std::string kBom8 = "\xEF\xBB\xBF";
const std::string kBom16LE = "\xFF\xFE";
const std::string kBom16BE = "\xFE\xFF";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTable,
    testing::Values(
        DecodeCase{"Empty", "", Encoding::Utf8, ""},
        DecodeCase{"Ascii", "plain text\r\n", Encoding::Utf8, "plain text\r\n"},
        DecodeCase{"Utf8BomOnly", "\xEF\xBB\xBF", Encoding::Utf8, ""},
        DecodeCase{"Utf8BomKeepsNul", kBom8 + "a\0b"s, Encoding::Utf8, "a\0b"s},
        DecodeCase{"Utf16LEBom", kBom16LE + "B0\0\0"s, Encoding::Utf16LE, "あ\0"s},
        DecodeCase{"Utf16BEBom", kBom16BE + "0B\0\n"s, Encoding::Utf16BE, "あ\n"},
        DecodeCase{"Utf16OddByteAtEnd", kBom16LE + "a\0b"s, Encoding::Utf16LE, "a\uFFFD", 1},
        DecodeCase{"Utf16LoneSurrogate",
                   kBom16LE + "\x00\xD8"
                              "a\0"s,
                   Encoding::Utf16LE, "\uFFFDa", 2},
        DecodeCase{"Utf16LENoBom", "l\0i\0n\0e\0\r\0\n\0"s, Encoding::Utf16LE, "line\r\n"},
        DecodeCase{"Utf16BENoBom", "\0l\0i\0n\0e\0\n"s, Encoding::Utf16BE, "line\n"},
        // Ideographic spaces (00 30 in UTF-16LE) put more zeros at even
        // offsets than the line ends put at odd ones.
        DecodeCase{"Utf16LEIdeographicSpaces", Encode("UTF-16LE", "　　　あ\r\n　　　い\r\n"),
                   Encoding::Utf16LE, "　　　あ\r\n　　　い\r\n"},
        DecodeCase{"Cp932WaveDash", "\x81\x60", Encoding::Cp932, "\xEF\xBD\x9E"},  // U+FF5E
        DecodeCase{"Cp932Extensions", "\x87\x40\x87\x8A\x87\x56\xFB\xFC\xED\x40\\", Encoding::Cp932,
                   "①㈱Ⅲ髙纊\\"},
        // Windows keeps the control codes where they are; ICU's table alone
        // would swap 1A, 1C and 7F.
        DecodeCase{"Cp932Controls", Encode("windows-31j", "日本語") + "\x1A\x1C\x7F",
                   Encoding::Cp932, "日本語\x1A\x1C\x7F"},
        DecodeCase{"Cp932StrayLeadBeforeLineFeed",
                   Encode("windows-31j", "あいう") + "\x81\n" + Encode("windows-31j", "え"),
                   Encoding::Cp932, "あいう\uFFFD\nえ", 1},
        DecodeCase{"Cp932LeadBeforeSpace", Encode("windows-31j", "かきく") + "\x81 x",
                   Encoding::Cp932, "かきく\uFFFD x", 1},
        DecodeCase{"EucJp", Encode("EUC-JP", "あいうえお、漢字。"), Encoding::EucJp,
                   "あいうえお、漢字。"},
        DecodeCase{"EucJpHalfWidthKatakana", Encode("EUC-JP", "ｶﾀｶﾅ"), Encoding::EucJp, "ｶﾀｶﾅ"},
        DecodeCase{"Cp932HalfWidthKatakana", Encode("windows-31j", "ｶﾀｶﾅ"), Encoding::Cp932,
                   "ｶﾀｶﾅ"},
        DecodeCase{"MostlyUtf8", "日本語のテキスト\xFFです", Encoding::Utf8,
                   "日本語のテキスト\uFFFDです", 1},
        DecodeCase{"Utf8CutShortInside", "あいう\xE3\x81えお", Encoding::Utf8, "あいう\uFFFDえお",
                   2},
        // A character cut by the sample's end is no error.
        DecodeCase{"Utf8AcrossSampleEnd",
                   [] {
                     std::string s;
                     for (int i = 0; i < 21846; ++i) s += "あ";
                     return s;
                   }(),
                   Encoding::Utf8,
                   [] {
                     std::string s;
                     for (int i = 0; i < 21846; ++i) s += "あ";
                     return s;
                   }()},
        // A long ASCII start: the sample begins at the first other byte.
        DecodeCase{"AsciiThenCp932", kAsciiRun + Encode("windows-31j", "日本語です"),
                   Encoding::Cp932, kAsciiRun + "日本語です"},
        DecodeCase{"AsciiThenEucJp", kAsciiRun + Encode("EUC-JP", "ひらがなです"), Encoding::EucJp,
                   kAsciiRun + "ひらがなです"},
        DecodeCase{"AsciiThenUtf8", kAsciiRun + "日本語", Encoding::Utf8, kAsciiRun + "日本語"},
        // NUL bytes after the first 64 KB are text.
        DecodeCase{"NulAfterSample", kAsciiRun + "\0x"s, Encoding::Utf8, kAsciiRun + "\0x"s}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Short Japanese snippets, where general-purpose detectors fail.
class ShortSnippet : public testing::TestWithParam<NamedText> {};

TEST_P(ShortSnippet, DetectedInEachEncoding) {
  const std::string text = GetParam().text;
  struct {
    const char* converter;
    Encoding encoding;
  } const encodings[] = {
      {"UTF-8", Encoding::Utf8}, {"windows-31j", Encoding::Cp932}, {"EUC-JP", Encoding::EucJp}};
  for (const auto& e : encodings) {
    DecodedText d = DecodeText(std::string_view(Encode(e.converter, text)));
    EXPECT_STREQ(EncodingName(d.encoding), EncodingName(e.encoding)) << e.converter;
    EXPECT_EQ(Decoded(d), text) << e.converter;
  }
}

INSTANTIATE_TEST_SUITE_P(Japanese, ShortSnippet,
                         testing::Values(NamedText{"OneHiragana", "あ"},
                                         NamedText{"ThreeKanji", "日本語"},
                                         NamedText{"TwoKanji", "漢字"},
                                         NamedText{"PlaceName", "東京都"},
                                         NamedText{"Katakana", "カタカナ"},
                                         NamedText{"Hiragana", "ひらがな"},
                                         NamedText{"KanjiAndHiragana", "吾輩は猫"},
                                         NamedText{"QuotedSentence", "「はい」と言った。"},
                                         NamedText{"FullwidthDigits", "１２３４５"},
                                         NamedText{"FullwidthLettersAndKanji", "ＡＢＣ全角"},
                                         NamedText{"HalfwidthKatakana", "ﾃｽﾄです"},
                                         NamedText{"ChapterHeading", "第一章　始まり"},
                                         NamedText{"LongPhrase", "長い文章の一部を切り出したもの"},
                                         // Japanese among ASCII, where a Western
                                         // reading must not win.
                                         NamedText{"KanjiAroundAsciiDigit", "第2版"},
                                         NamedText{"AsciiWordAndFullStop", "end。"},
                                         NamedText{"AsciiWordAndHiragana", "OK です"},
                                         NamedText{"FullwidthColonInAscii", "ID：abc"}),
                         [](const testing::TestParamInfo<NamedText>& i) {
                           return std::string(i.param.name);
                         });

// UTF-8 as users have it damaged: a download cut short, a file cut in the
// middle of a character, a few stray bytes. The same damage gets the same
// verdict whether the file is a few bytes or megabytes long: UTF-8, with one
// U+FFFD for each ill-formed sequence.
struct DamageCase {
  enum Where { Anywhere, AtStart, AtEnd };
  const char* name;
  std::string bytes;
  std::string text;
  Where where = Anywhere;  // a cut file's start or end stays where it is
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedUtf8 : public testing::TestWithParam<DamageCase> {};

std::string Repeat(const std::string& s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

TEST_P(DamagedUtf8, ReadsAsUtf8AtAnySize) {
  const DamageCase& c = GetParam();
  const std::string line = "吾輩は猫である。名前はまだ無い。\r\n";
  const std::string pads[] = {"", line, Repeat(line, 300), Repeat(line, 20000)};  // to 1 MB
  for (const std::string& pad : pads) {
    const std::string before = c.where == DamageCase::AtStart ? "" : pad;
    const std::string after = c.where == DamageCase::AtEnd ? "" : pad;
    DecodedText d = DecodeText(std::string_view(before + c.bytes + after));
    const std::size_t size = before.size() + c.bytes.size() + after.size();
    ASSERT_EQ(d.status, DecodeStatus::Ok) << size << " bytes";
    EXPECT_STREQ(EncodingName(d.encoding), "UTF-8") << size << " bytes";
    EXPECT_TRUE(Decoded(d) == before + c.text + after) << size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedUtf8,
    testing::Values(
        DamageCase{"TruncatedDownload", "日本語のテキスト\xE3\x81", "日本語のテキスト\uFFFD",
                   DamageCase::AtEnd},
        DamageCase{"TruncatedAfterOneWord", "テスト\xE3", "テスト\uFFFD", DamageCase::AtEnd},
        DamageCase{"TruncatedWesternText", "Grüße, caf\xC3", "Grüße, caf\uFFFD",
                   DamageCase::AtEnd},
        DamageCase{"StartsInsideACharacter", "\x81\x82本語のテキスト",
                   "\uFFFD\uFFFD本語のテキスト", DamageCase::AtStart},
        DamageCase{"CharacterCutInside", "日本語の\xE3\x83テキスト\r\n", "日本語の\uFFFDテキスト\r\n"},
        DamageCase{"ThreeBadSequencesIn27Bytes", "プロ\xFFフ\xC0ァイ\xFCルはあ",
                   "プロ\uFFFDフ\uFFFDァイ\uFFFDルはあ"},
        DamageCase{"ThreeBadSequencesIn32Bytes", "プロ\xFFフ\xC0ァイ\xFCルはあで\r\n",
                   "プロ\uFFFDフ\uFFFDァイ\uFFFDルはあで\r\n"},
        DamageCase{"CutCharactersInALine", "設定\xE3\x81ファイル\xE5を読\xE3む\n",
                   "設定\uFFFDファイル\uFFFDを読\uFFFDむ\n"},
        DamageCase{"Latin1ByteAmongJapanese", "カフェ caf\xE9 です", "カフェ caf\uFFFD です"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Single-byte Western text (Windows-1252, which Latin-1 files are read as)
// that is neither UTF-8 nor Japanese: English with curly quotes from an old
// editor, accented letters.
class Western : public testing::TestWithParam<NamedText> {};

TEST_P(Western, ReadsAsWindows1252) {
  const std::string text = GetParam().text;
  const std::string bytes = Encode("windows-1252", text);
  ASSERT_NE(bytes, text);  // not ASCII, so not UTF-8 either
  for (const std::string& file : {bytes, Repeat(bytes, 3000)}) {
    DecodedText d = DecodeText(std::string_view(file));
    ASSERT_EQ(d.status, DecodeStatus::Ok);
    EXPECT_STREQ(EncodingName(d.encoding), "windows-1252") << file.size() << " bytes";
    EXPECT_TRUE(Decoded(d) == (file.size() == bytes.size() ? text : Repeat(text, 3000)));
    EXPECT_EQ(d.replaced_bytes, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Western,
    testing::Values(
        NamedText{"CurlyDoubleQuotes", "\u201CHello,\u201D she said. \u201CIt\u2019s late.\u201D\r\n"},
        NamedText{"CurlyApostrophes", "Don\u2019t stop, it\u2019s fine.\r\n"},
        NamedText{"OneWordWithApostrophe", "Don\u2019t"},
        NamedText{"DashEllipsisAndSingleQuotes", "Wait \u2014 what\u2026 \u2018really\u2019?\n"},
        NamedText{"FrenchAccents", "Le caf\u00E9 \u00E9tait tr\u00E8s anim\u00E9 \u00E0 No\u00EBl.\n"},
        NamedText{"FrenchGuillemets", "\u00C9cole \u00E0 Paris, \u00AB\u00A0bonjour\u00A0\u00BB\n"},
        NamedText{"GermanUmlauts", "Gr\u00F6\u00DFe, \u00DCberma\u00DF und \u00C4pfel\n"},
        NamedText{"PortugueseWord", "informa\u00E7\u00E3o"},
        NamedText{"EuroAndPound", "Price: 5 \u20AC, 3 \u00A3\n"},
        NamedText{"DiaeresisAndAcute", "na\u00EFve r\u00E9sum\u00E9\n"}),
    [](const testing::TestParamInfo<NamedText>& i) { return std::string(i.param.name); });

// A byte that Windows-1252 leaves undefined becomes U+FFFD.
TEST(DecodeWestern, UndefinedByteBeyondTheSampleIsReplaced) {
  const std::string bytes = Encode("windows-1252", "caf\u00E9 ") + kAsciiRun + "\x81!";
  DecodedText d = DecodeText(std::string_view(bytes));
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  EXPECT_STREQ(EncodingName(d.encoding), "windows-1252");
  EXPECT_TRUE(Decoded(d) == "caf\u00E9 " + kAsciiRun + "\uFFFD!");
  EXPECT_EQ(d.replaced_bytes, 1u);
}

TEST(DecodeNotText, BinaryData) {
  std::mt19937 rng(20240101);
  std::string random(4096, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string random_without_nul = random;
  for (char& c : random_without_nul)
    if (c == '\0') c = '\x01';
  const std::pair<const char*, std::string> cases[] = {
      {"nul only", std::string(4096, '\0')},
      {"single nul", "\0"s},
      {"random", random},
      {"random without nul", random_without_nul},
      // ASCII with a stray NUL also reads as CJK ideographs in UTF-16.
      {"ascii with nul", "first line\nsecond line\nthird\0line\n"s},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(DetectEncoding(bytes).encoding, Encoding::NotText) << name;
    EXPECT_EQ(DecodeText(std::string_view(bytes)).status, DecodeStatus::NotText) << name;
  }
}

TEST(DecodeText, Utf8BufferIsReused) {
  ByteBuffer bytes = ByteBuffer::Copy(
      "\xEF\xBB\xBF"
      "テキスト");
  const char* data = bytes.data();
  DecodedText d = DecodeText(std::move(bytes));
  EXPECT_EQ(d.text.data(), data);
  EXPECT_EQ(Decoded(d), "テキスト");
}

#if TOWARI_TEXT_ICU
// ---------------------------------------------------------------------------
// The decoders by table and by loop against ICU's own converters.

// What ICU makes of `bytes`, every sequence it cannot convert written as one
// U+FFFD and its bytes counted.
struct IcuReading {
  std::string text;
  std::size_t replaced = 0;
};

void IcuReplace(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t length,
                UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  *static_cast<std::size_t*>(const_cast<void*>(context)) += static_cast<std::size_t>(length);
  static const UChar kReplacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

IcuReading ReadWithIcu(const char* converter, const std::string& bytes) {
  IcuReading r;
  UErrorCode st = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(converter, &st);
  ucnv_setToUCallBack(cnv, IcuReplace, &r.replaced, nullptr, nullptr, &st);
  std::u16string units(bytes.size() + 16, u'\0');
  const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(units.data()),
                                  static_cast<int32_t>(units.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &st);
  ucnv_close(cnv);
  EXPECT_TRUE(U_SUCCESS(st)) << u_errorName(st);
  // ICU reads the five bytes Windows-1252 leaves undefined as C1 controls,
  // invisible in a title; they are replaced like bytes that do not decode.
  if (std::string_view(converter) == "windows-1252") {
    for (int32_t i = 0; i < n; ++i) {
      if (units[static_cast<std::size_t>(i)] >= 0x80 && units[static_cast<std::size_t>(i)] < 0xA0) {
        units[static_cast<std::size_t>(i)] = 0xFFFD;
        ++r.replaced;
      }
    }
  }
  r.text.resize(static_cast<std::size_t>(n) * 3);
  int32_t len = 0;
  st = U_ZERO_ERROR;
  u_strToUTF8(r.text.data(), static_cast<int32_t>(r.text.size()), &len,
              reinterpret_cast<const UChar*>(units.data()), n, &st);
  r.text.resize(static_cast<std::size_t>(len));
  // Windows keeps these controls where they are; ICU's windows-31j swaps them.
  if (std::string_view(converter) == "windows-31j") {
    for (char& c : r.text) {
      if (c == 0x1C) c = 0x1A;
      else if (c == 0x7F) c = 0x1C;
      else if (c == 0x1A) c = 0x7F;
    }
  }
  return r;
}

struct DecoderCase {
  const char* name;
  Encoding encoding;
  const char* converter;
  std::vector<std::string> pieces;  // valid and invalid sequences
};

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

class DecoderAgainstIcu : public testing::TestWithParam<DecoderCase> {};

// Each piece alone, between text and line ends, and many pieces at random
// in an input large enough to be decoded in parts (so that sequences fall
// across the parts' and the released pages' edges): the same text and the
// same count of replaced bytes as ICU.
TEST_P(DecoderAgainstIcu, SameTextAndReplacements) {
  const DecoderCase& c = GetParam();
  const std::string text = c.encoding == Encoding::Windows1252 ? "caf\u00E9 " : "あ漢ｶ";
  const std::string around = Encode(c.converter, text);
  const std::string lf = Encode(c.converter, "\n");
  auto check = [&](const std::string& bytes, const std::string& what) {
    const IcuReading icu = ReadWithIcu(c.converter, bytes);
    const DecodedText d = DecodeAs(c.encoding, bytes);
    ASSERT_EQ(d.status, DecodeStatus::Ok) << what;
    EXPECT_TRUE(d.text.view() == icu.text) << what;
    EXPECT_EQ(d.replaced_bytes, icu.replaced) << what;
  };
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    const std::string& piece = c.pieces[i];
    check(piece, "piece " + std::to_string(i) + " alone");
    check(around + piece + lf + around, "piece " + std::to_string(i) + " before a line feed");
    check(around + piece + around + piece, "piece " + std::to_string(i) + " twice");
  }
  std::mt19937 rng(932);
  std::string large;
  while (large.size() < (std::size_t{34} << 20)) {
    large += around;
    large += c.pieces[rng() % c.pieces.size()];
    if (rng() % 4 == 0) large += lf;
  }
  check(large, "34 MB of them");
  // A file's bytes are given back as they are decoded: the same text.
  const IcuReading icu = ReadWithIcu(c.converter, large);
  const DecodedText owned = DecodeText(ByteBuffer::Copy(large));
  if (owned.encoding == c.encoding) {
    EXPECT_TRUE(owned.text.view() == icu.text);
    EXPECT_EQ(owned.replaced_bytes, icu.replaced);
  }
}

std::vector<std::string> Utf16Pieces(bool little) {
  auto units = [little](std::initializer_list<unsigned> us) {
    std::string s;
    for (unsigned u : us) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      s += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return s;
  };
  return {units({0x41, 0x7F, 0x80, 0x7FF, 0x800, 0x3042, 0xFFFD, 0xFFFF}),
          units({0xD83D, 0xDE00}),                  // a pair
          units({0xD800}),                          // a high surrogate alone
          units({0xDC00}),                          // a low one alone
          units({0xD800, 0xD800, 0xDC00}),          // two highs, then the low
          units({0xD800, 0x0A}),                    // a high before a line feed
          units({0xDBFF, 0x3042}),
          units({0xFEFF, 0x0D, 0x0A, 0x0D}),        // a BOM inside, line ends
          units({0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69}),  // ASCII runs
          units({0x300A, 0x4E0A}) + "\n",           // an odd byte at a line end
          units({0}),
          "x"};                                     // an odd byte
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, DecoderAgainstIcu,
    testing::Values(
        DecoderCase{"Cp932", Encoding::Cp932, "windows-31j",
                    {"\x82\xA0", "\x87\x40\x87\x8A\xFB\xFC\xED\x40", "\xB1\xB2\xDF", "\x81",
                     "\x81\x0A", "\x81\x7F", "\x85\x40", "\xA0", "\xFD\xFE\xFF", "\x1A\x1C\x7F",
                     "\xEF\x40", "\x81\x20", "abcdefghij\\~", "\xF0\x40"}},
        DecoderCase{"EucJp", Encoding::EucJp, "EUC-JP",
                    {"\xA4\xA2", "\xB4\xC1", "\x8E\xB6", "\x8E\xE0", "\x8F\xB0\xA1", "\x8F\xA2\xAF",
                     "\x8F\xA1\xA1", "\x8F\xB0", "\x8F", "\x8F\x0A", "\x8F\xB0\x0A", "\xA4",
                     "\xA4\x0A", "\xA4\xFF", "\x80\x8D\x9F", "\xA0", "\xFF", "\x1A\x1C\x7F",
                     "\xAD\xA1", "\xF5\xA1", "abcdefghij"}},
        DecoderCase{"Utf16LE", Encoding::Utf16LE, "UTF-16LE", Utf16Pieces(true)},
        DecoderCase{"Utf16BE", Encoding::Utf16BE, "UTF-16BE", Utf16Pieces(false)},
        DecoderCase{"Windows1252", Encoding::Windows1252, "windows-1252",
                    {"\x80\x85\x91\x92\x93\x94\x96\x97", "\x81", "\x8D\x8F\x90\x9D", "\xE9\xFC\xDF",
                     "abcdefgh\xE9ijklmnop", "\xA0\xFF", "\x1A\x7F"}}),
    [](const testing::TestParamInfo<DecoderCase>& info) { return std::string(info.param.name); });
#endif  // TOWARI_TEXT_ICU

}  // namespace
}  // namespace towari
