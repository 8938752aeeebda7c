// numbers_fuzz.cpp: any bytes as the text of the position box or the interval
// box, and the first eight of them as a double.
//
// Checked: nothing crashes; full-width forms read as their ASCII forms; what
// is read agrees with strtod; rounding is to the nearest integer, halves to
// even, and refuses what 32 bits cannot hold; an interval is 0 to 65,535 ms;
// a formatted number reads back to itself within 15 digits and formats the
// same again; and the display step shows the line the text names.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "towari/fake_text_store.h"
#include "towari/fake_window_services.h"
#include "towari/numbers.h"
#include "towari/reader.h"

#include "fuzz_check.h"

namespace towari {
namespace {

// Same value, and the same sign of zero.
bool Same(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return !a && !b;
  return *a == *b && std::signbit(*a) == std::signbit(*b);
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The forms a Japanese input method types for the characters of a number.
std::string FullWidth(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    if (c >= '0' && c <= '9') {
      // U+FF10 + digit: EF BC 90..99
      out += "\xEF\xBC";
      out += static_cast<char>(0x90 + (c - '0'));
      continue;
    }
    switch (c) {
      case '.': out += "．"; break;
      case '+': out += "＋"; break;
      case '-': out += "－"; break;
      case 'e': out += "ｅ"; break;
      case 'E': out += "Ｅ"; break;
      case ' ': out += "　"; break;
      default: out += c;
    }
  }
  return out;
}

void CheckRounding(double v) {
  const auto r = RoundToInt32(v);
  if (!std::isfinite(v)) {
    FUZZ_CHECK(!r);
    return;
  }
  // 2147483647.5 rounds to the even 2147483648, -2147483648.5 to -2147483648.
  const bool fits = v < 2147483647.5 && v >= -2147483648.5;
  FUZZ_CHECK(r.has_value() == fits);
  if (!r) return;
  const double d = std::fabs(v - static_cast<double>(*r));
  FUZZ_CHECK(d <= 0.5);
  if (d == 0.5) FUZZ_CHECK(*r % 2 == 0);
}

void CheckFormatted(double v) {
  if (!std::isfinite(v)) return;
  const std::string text = FormatNumber(v);
  FUZZ_CHECK(!text.empty());
  const auto back = ReadNumber(text);
  if (!back) std::fprintf(stderr, "%.17g formats as \"%s\"\n", v, text.c_str());
  FUZZ_CHECK(back.has_value());
  const double tolerance =
      std::fabs(v) * 1e-14 + 2 * std::numeric_limits<double>::denorm_min();
  FUZZ_CHECK(std::fabs(*back - v) <= tolerance);
  FUZZ_CHECK(FormatNumber(*back) == text);
}

void CheckInterval(std::string_view text, std::optional<double> v) {
  const auto ms = IntervalFromText(text);
  if (!v) {
    FUZZ_CHECK(!ms);
    return;
  }
  const auto r = RoundToInt32(*v * 1000.0);
  const bool in_range = r && *r >= 0 && *r <= 65535;
  FUZZ_CHECK(ms.has_value() == in_range);
  if (ms) FUZZ_CHECK(*ms == *r);
}

// A reader on a fake desktop, its target chosen, shown the text as position.
void CheckDisplayStep(std::string_view text, std::optional<double> v) {
  FakeWindowServices wm;
  FakeTextStore store;
  store.SetLines({{"first line", true}, {"second", false}, {"third", true}});
  ReaderView view;
  Reader reader(wm, store, view);
  const WindowHandle target = wm.Add(std::string("target window"));
  reader.Command6_Click();
  reader.List1_Click(0);
  FUZZ_CHECK(reader.state().TargetHwnd == target);

  auto expected = [](std::optional<std::int32_t> p) -> std::string {
    if (p == 1) return "first line";
    if (p == 2) return "second";
    if (p == 3) return "third";
    return std::string(255, ' ');
  };
  reader.Text4_Change(text);
  FUZZ_CHECK(reader.state().position_text == text);
  FUZZ_CHECK(reader.state().main_caption == std::string(text) + "/3");
  FUZZ_CHECK(wm.TitleOf(target) == expected(ReadInt32(text)));

  reader.Timer2_Timer();
  if (!v) {
    FUZZ_CHECK(reader.state().position_text == text);
    return;
  }
  const std::string next = FormatNumber(*v + 1);
  FUZZ_CHECK(reader.state().position_text == next);
  FUZZ_CHECK(wm.TitleOf(target) == expected(ReadInt32(next)));
}

}  // namespace
}  // namespace towari

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace towari;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto v = ReadNumber(text);
  if (v) FUZZ_CHECK(std::isfinite(*v));
  FUZZ_CHECK(ReadInt32(text) == (v ? RoundToInt32(*v) : std::nullopt));

  if (IsAscii(text)) {
    FUZZ_CHECK(Same(ReadNumber(FullWidth(text)), v));
    if (v) {
      // strtod skips leading blanks itself; the C locale's point is '.'.
      const std::string s(text.substr(0, text.find_last_not_of(" \t") + 1));
      char* end = nullptr;
      const double d = std::strtod(s.c_str(), &end);
      FUZZ_CHECK(end == s.c_str() + s.size());
      FUZZ_CHECK(d == *v && std::signbit(d) == std::signbit(*v));
    }
  }

  if (v) {
    CheckRounding(*v);
    CheckFormatted(*v);
    CheckFormatted(*v + 1);  // what a timer tick writes
  }
  CheckInterval(text, v);

  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    CheckRounding(raw);
    CheckFormatted(raw);
  }

  CheckDisplayStep(text, v);
  return 0;
}
