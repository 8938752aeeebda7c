// codec_test.cpp: title bytes to UTF-8, and the title record marks are made of; the
// COMPOUND_TEXT decoder also against libX11's own, on a private X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "title_codec.h"
#include "title_record.h"
#include "towari/testdesk.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace towari::x11 {
namespace {

std::string Hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

struct Case {
  const char* name;
  std::string input_hex;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CompoundTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(CompoundTextTest, Decodes) {
  EXPECT_EQ(DecodeCompoundText(Hex(GetParam().input_hex)), GetParam().expected);
}

// The first four are xterm 379's own output under C.UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CompoundTextTest,
    ::testing::Values(Case{"XtermJapanese", "1b242842467c4b5c386c253f25242548256b",
                           "日本語タイトル"},
                      Case{"XtermLatinJapaneseEuro",
                           "436166e9201b242842467c4b5c1b2842201b2d62a42078", "Café 日本 € x"},
                      Case{"XtermKanaKoreanEmojiGreek",
                           "1b2949b6c0b6c5201b242843475131391b2842201b2547f09f98801b2540201b2d46d9",
                           "ｶﾀｶﾅ 한국 😀 Ω"},
                      Case{"PlainLatin1", "dc6eef", "Ünï"},
                      Case{"JisX0208InGr", "1b242942c6fccbdcb8ec", "日本語"},
                      Case{"Gb2312InGr", "1b242941d6d0cec4", "中文"},
                      Case{"JisRoman", "1b284a5c7e", "¥‾"},
                      // ESC % / 2, length, "iso10646-1" STX, UCS-2 big-endian.
                      Case{"ExtendedSegmentUcs2", "1b252f32808d69736f31303634362d310200e5", "å"},
                      Case{"ExtendedSegmentBig5", "1b252f328089626967352d3002a4a4", "中"},
                      Case{"TruncatedDoubleByte", "1b242842467c4b", "日\uFFFD"},
                      Case{"UnknownCharset", "1b24287a2121", "\uFFFD\uFFFD"},
                      Case{"ControlCharacter", "4107", "A\uFFFD"},
                      Case{"DirectionMarkersIgnored", "9b315d419b5d", "A"},
                      Case{"UnterminatedUtf8Segment", "1b2547e697", "\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

// libX11's text-property conversions are the reference: they are what every
// Xlib program and most window lists show. Only this test links Xlib; its
// conversions take a display (for the encodings' atoms): an Xvfb of its own.
class XlibReferenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    saved_locale_ = std::setlocale(LC_ALL, nullptr);
    // Xutf8* want a UTF-8 locale; Xlib maps C.UTF-8 to its en_US.UTF-8 tables.
    if (!std::setlocale(LC_ALL, "C.UTF-8") || !XSupportsLocale()) {
      start_error_ = "no UTF-8 locale that Xlib supports";
      return;
    }
    std::string error;
    desk_ = testdesk::Desktop::Start({.window_manager = false}, &error);
    if (!desk_) {
      start_error_ = error;
      return;
    }
    display_ = XOpenDisplay(desk_->display().c_str());
    if (!display_) start_error_ = "XOpenDisplay(" + desk_->display() + ") failed";
  }
  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);  // before its server goes
    display_ = nullptr;
    desk_.reset();
    std::setlocale(LC_ALL, saved_locale_.c_str());
  }
  void SetUp() override { ASSERT_NE(display_, nullptr) << start_error_; }

  // COMPOUND_TEXT as Xlib writes the text.
  static std::optional<std::string> XlibEncode(const std::string& utf8) {
    char* list[] = {const_cast<char*>(utf8.c_str())};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(display_, list, 1, XCompoundTextStyle, &property) != Success)
      return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return bytes;
  }

  // Xlib's reading of COMPOUND_TEXT; nullopt when it reports characters it
  // could not convert (it then drops them).
  static std::optional<std::string> XlibDecode(const std::string& bytes) {
    XTextProperty property{};
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    property.encoding = XInternAtom(display_, "COMPOUND_TEXT", False);
    property.format = 8;
    property.nitems = bytes.size();
    char** list = nullptr;
    int count = 0;
    const int unconverted = Xutf8TextPropertyToTextList(display_, &property, &list, &count);
    std::optional<std::string> text;
    if (unconverted == Success && count == 1) text = list[0];
    if (list) XFreeStringList(list);
    return text;
  }

  static inline std::unique_ptr<testdesk::Desktop> desk_;
  static inline Display* display_ = nullptr;
  static inline std::string start_error_;
  static inline std::string saved_locale_;
};

// A title either as Xlib writes it (from text) or as other programs write it
// (bytes); in both cases we must read what Xlib reads.
struct ReferenceCase {
  const char* name;
  std::string text;         // encoded by Xlib, when not empty
  std::string hex;          // else these bytes
  std::string designation;  // Xlib's encoding must use it: the row tests what it says
};

ReferenceCase Text(const char* name, std::string text, std::string designation) {
  return {name, std::move(text), "", std::move(designation)};
}
ReferenceCase Bytes(const char* name, std::string hex) { return {name, "", std::move(hex), ""}; }
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class AgreesWithXlibTest : public XlibReferenceTest,
                           public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(AgreesWithXlibTest, Decodes) {
  const ReferenceCase& c = GetParam();
  std::string bytes = Hex(c.hex);
  if (!c.text.empty()) {
    const std::optional<std::string> encoded = XlibEncode(c.text);
    ASSERT_TRUE(encoded) << "Xlib cannot encode " << c.text;
    bytes = *encoded;
    EXPECT_NE(bytes.find(c.designation), std::string::npos) << "Xlib wrote it otherwise";
  }
  const std::optional<std::string> reference = XlibDecode(bytes);
  ASSERT_TRUE(reference) << "Xlib cannot decode the bytes";
  if (!c.text.empty()) {
    ASSERT_EQ(*reference, c.text);
  }
  EXPECT_EQ(DecodeCompoundText(bytes), *reference);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, AgreesWithXlibTest,
    ::testing::Values(
        Text("KanaKanji", "ひらがなとカタカナ、漢字ー", "\x1b$(B"),
        // Where JIS and the Windows tables part ways.
        Text("WaveDash", "〜", "\x1b$(B"), Text("DoubleVerticalLine", "‖", "\x1b$(B"),
        Text("MinusSign", "−", "\x1b$(B"),
        // Their Windows twins, which Xlib puts in KS C 5601.
        Text("FullwidthTwins", "～∥－", "\x1b$(C"),
        Text("HalfwidthKatakana", "ｶﾀｶﾅ", "\x1b)I"), Text("JisRoman", "‾", "\x1b(J"),
        Text("Latin1", "Café ¢£¬ ¥", ""), Text("Latin2", "Łódź", "\x1b-B"),
        Text("Latin3", "Ħ", "\x1b-C"), Text("Latin4", "ā", "\x1b-D"),
        Text("Greek", "Ωμέγα", "\x1b-F"), Text("Cyrillic", "Привет", "\x1b-L"),
        Text("Latin9Euro", "€", "\x1b-b"), Text("Hangul", "한국어", "\x1b$(C"),
        Text("KsCircledDigit", "①", "\x1b$(C"), Text("Gb2312", "简体中文", "\x1b$(A"),
        Text("Bopomofo", "ㄅㄆ", "\x1b$(A"),
        Text("Utf8Segment", "😀 שלום ไทย", "\x1b%G"),
        Text("Mixed", "Café 日本 € x 〜", "\x1b-b"),
        // ¢ £ ¬ in JIS X 0208, as EUC-JP programs write them.
        Bytes("JisCentPoundNot", "1b24284221712172224c"),
        Bytes("JisInGr", "1b242942a1c1a1c2a1ddc6fc"),     // 〜‖−日
        Bytes("JisX0212", "1b24284422373021"),            // ~丂
        Bytes("Gb2312Apostrophe", "1b2428412327d6d0"),    // ＇ and, in GR, 中
        Bytes("KsInGr", "1b242943c7d1b1b9"),              // 한국
        Bytes("Latin10", "1b2d66aabadea4")),              // ȘșȚ€
    [](const auto& info) { return std::string(info.param.name); });

// Every cell of a charset, one title each: where Xlib has a character we give
// the same; where it has none we give one character, never a private-use one
// (a user-defined cell or a vendor's placeholder shows as nothing).
struct Charset {
  const char* name;
  std::string prefix;  // designation or segment header before each cell
  int lead_low, lead_high;
  int trail_low = 0, trail_high = -1;  // none: single bytes
};

void PrintTo(const Charset& set, std::ostream* os) { *os << set.name; }

// ESC % / 2, the length of name STX and a two-byte cell, name STX.
std::string SegmentOf(const std::string& name) {
  const std::size_t length = name.size() + 1 + 2;
  return "\x1b%/2" + std::string{static_cast<char>(0x80 | (length >> 7)),
                                 static_cast<char>(0x80 | (length & 0x7F))} +
         name + '\x02';
}

bool IsPrivateUse(char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; }

// The code points of valid UTF-8.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + k < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

std::string CellHex(const std::string& cell) {
  std::string out;
  for (unsigned char b : cell) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

class EveryCellTest : public XlibReferenceTest, public ::testing::WithParamInterface<Charset> {};

TEST_P(EveryCellTest, AgreesWithXlib) {
  const Charset& set = GetParam();
  int decoded_by_xlib = 0;
  std::vector<std::string> faults;
  for (int lead = set.lead_low; lead <= set.lead_high; ++lead) {
    for (int trail = set.trail_low; trail <= std::max(set.trail_high, set.trail_low); ++trail) {
      if (set.trail_high >= 0 && trail == 0x7F) continue;  // a trail byte in none of them
      std::string cell(1, static_cast<char>(lead));
      if (set.trail_high >= 0) cell += static_cast<char>(trail);
      const std::optional<std::string> reference = XlibDecode(set.prefix + cell);
      const std::string ours = DecodeCompoundText(set.prefix + cell);
      const std::u32string ours_cp = CodePoints(ours);
      const bool xlib_has_it = reference && !reference->empty() &&
                               !IsPrivateUse(CodePoints(*reference).front());
      if (xlib_has_it) ++decoded_by_xlib;
      const bool sound = xlib_has_it ? ours == *reference
                                     : ours_cp.size() == 1 && !IsPrivateUse(ours_cp[0]);
      if (!sound)
        faults.push_back(CellHex(cell) + ": Xlib \"" + reference.value_or("(none)") +
                         "\", ours \"" + ours + "\"");
    }
  }
  EXPECT_GT(decoded_by_xlib, 0) << "Xlib knows no such charset: the row tests nothing";
  std::string shown;
  for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 12); ++i)
    shown += "\n  " + faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " cells differ:" << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, EveryCellTest,
    ::testing::Values(Charset{"JisX0208Gl", "\x1b$(B", 0x21, 0x7E, 0x21, 0x7E},
                      Charset{"JisX0208Gr", "\x1b$)B", 0xA1, 0xFE, 0xA1, 0xFE},
                      Charset{"JisX0212Gl", "\x1b$(D", 0x21, 0x7E, 0x21, 0x7E},
                      Charset{"JisX0212Gr", "\x1b$)D", 0xA1, 0xFE, 0xA1, 0xFE},
                      Charset{"Gb2312Gl", "\x1b$(A", 0x21, 0x7E, 0x21, 0x7E},
                      Charset{"Gb2312Gr", "\x1b$)A", 0xA1, 0xFE, 0xA1, 0xFE},
                      Charset{"Ksc5601Gl", "\x1b$(C", 0x21, 0x7E, 0x21, 0x7E},
                      Charset{"Ksc5601Gr", "\x1b$)C", 0xA1, 0xFE, 0xA1, 0xFE},
                      Charset{"HalfwidthKatakanaGr", "\x1b)I", 0xA1, 0xFE},
                      Charset{"JisRomanGl", "\x1b(J", 0x21, 0x7E},
                      Charset{"Latin1", "", 0xA0, 0xFF},
                      Charset{"Latin2", "\x1b-B", 0xA0, 0xFF},
                      Charset{"Latin3", "\x1b-C", 0xA0, 0xFF},
                      Charset{"Latin4", "\x1b-D", 0xA0, 0xFF},
                      Charset{"Greek", "\x1b-F", 0xA0, 0xFF},
                      Charset{"Arabic", "\x1b-G", 0xA0, 0xFF},
                      Charset{"Hebrew", "\x1b-H", 0xA0, 0xFF},
                      Charset{"Cyrillic", "\x1b-L", 0xA0, 0xFF},
                      Charset{"Latin5", "\x1b-M", 0xA0, 0xFF},
                      Charset{"Thai", "\x1b-T", 0xA0, 0xFF},
                      Charset{"Latin6", "\x1b-V", 0xA0, 0xFF},
                      Charset{"Latin7", "\x1b-Y", 0xA0, 0xFF},
                      Charset{"Latin8", "\x1b-_", 0xA0, 0xFF},
                      Charset{"Latin9", "\x1b-b", 0xA0, 0xFF},
                      Charset{"Latin10", "\x1b-f", 0xA0, 0xFF},
                      Charset{"GbkSegment", SegmentOf("gbk-0"), 0x81, 0xFE, 0x40, 0xFE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TitleCodecTest, RepairsEachIllFormedSequenceOnce) {
  const struct {
    std::string in, out;
  } kCases[] = {
      {"ok 日本", "ok 日本"},
      {"\xff", "\uFFFD"},
      {"\xe6\x97", "\uFFFD"},                            // cut character: one replacement
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"a\xe6\x97"
       "b",
       "a\uFFFD"
       "b"},
  };
  for (const auto& c : kCases) EXPECT_EQ(RepairUtf8(c.in), c.out) << c.in;
}

TEST(TitleCodecTest, Latin1BothWays) {
  EXPECT_EQ(Latin1ToUtf8("Caf\xe9 \xff"), "Café ÿ");
  EXPECT_EQ(Utf8ToLatin1("Café ÿ"), "Caf\xe9 \xff");
  EXPECT_EQ(Utf8ToLatin1("€"), std::nullopt);
  EXPECT_EQ(Utf8ToLatin1("日本"), std::nullopt);
}

TEST(TitleCodecTest, PrefixNeverSplitsACharacter) {
  const std::string s = "a日b";  // 1 + 3 + 1 bytes
  const std::size_t expected[] = {0, 1, 1, 1, 4, 5, 5};
  for (std::size_t max = 0; max < std::size(expected); ++max)
    EXPECT_EQ(Utf8PrefixLength(s, max), expected[max]) << max;
}

TEST(TitleRecordTest, RoundTripsEveryKindOfProperty) {
  const TitleRecord records[] = {
      {{true, "UTF8_STRING", 8, "日本"}, {true, "COMPOUND_TEXT", 8, Hex("1b242842467c")}},
      {{}, {true, "STRING", 8, ""}},
      {{}, {}},
      {{true, "ODD TYPE%NAME", 32, std::string("\0\1\2\3", 4)}, {true, "STRING", 16, "ab"}},
  };
  for (const TitleRecord& r : records) {
    const std::string text = FormatTitleRecord(r);
    EXPECT_EQ(ParseTitleRecord(text), r) << text;
    EXPECT_EQ(text.find('\0'), std::string::npos) << "safe for C strings and pipes";
  }
}

TEST(TitleRecordTest, RejectsMalformedRecords) {
  for (const char* text : {
           "",
           "towari-x11-title 2\n_NET_WM_NAME -\nWM_NAME -\n",
           "towari-x11-title 1\nWM_NAME -\n_NET_WM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME STRING 8 4\nWM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME STRING 12 41\nWM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME STRING 32 4142\nWM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME  8 41\nWM_NAME -\n",
           "towari-x11-title 1\n_NET_WM_NAME -\nWM_NAME -\nextra\n",
       })
    EXPECT_EQ(ParseTitleRecord(text), std::nullopt) << text;
}

}  // namespace
}  // namespace towari::x11
