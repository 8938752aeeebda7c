// chapters.h: where a book's chapters begin, found in its lines on load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace towari {

// Level 1 is the outermost: 第N部 and 第N巻, a Markdown "#", an Aozora
// 大見出し; 2 is a chapter (第N章, 序章, Prologue, "##", 中見出し); 3 and
// deeper are within one (第N話, 第N節, "###", 小見出し).
struct Heading {
  int level = 0;
  std::string text;  // the heading as the reader names it, no spaces around
  bool operator==(const Heading&) const = default;
};

struct Chapter {
  int line = 0;  // the line the heading begins on
  Heading heading;
  bool operator==(const Chapter&) const = default;
};

// A chapter kept by the byte its heading begins at, which no width changes:
// `line` is that byte's line at the present width.
struct ChapterMark {
  std::uint64_t offset = 0;
  int line = 0;  // from 0
  Heading heading;
  bool operator==(const ChapterMark&) const = default;
};

// A heading has at most this many characters, spaces around it not
// counted: past it a line is body text however it begins.
inline constexpr int kMaxHeadingChars = 80;

// Whether one whole line (its line break may follow) reads as a heading by
// its shape alone: 第 + number + 章/話/回/節/部/巻/幕 with a title or none,
// the named parts (序章, プロローグ, あとがき, …), "Chapter 12", "Prologue",
// Markdown's "#" and "##". The line must open with the heading, so neither
// a sentence that begins 第一に nor dialogue in 「」 counts.
std::optional<Heading> HeadingOf(std::string_view utf8_line);

// The chapters of a text given as its lines, in order. Each line keeps its
// line break ("\n" or "\r\n") when it ends a paragraph; a line without one
// is continued by the next, as a store's wrapped lines are. A heading stands
// alone: it is a whole paragraph, at most kMaxHeadingChars long. Blank lines
// around it are not asked for, since many texts run their first sentence
// straight after the heading.
//
// A text that marks its headings with Aozora Bunko's 見出し notes gets
// those headings and only those; one without them (plain text, and Aozora
// texts older than the notes) gets the headings of HeadingOf.
//
// Large texts are read by a few threads at once.
std::vector<Chapter> FindChapters(std::span<const std::string_view> lines);

// The same rules for a store that numbers its lines in parts side by side
// and finds the chapters on the way, while the bytes are in the cache,
// without a view of each line. A paragraph here is what FindChapters takes
// for one: its lines up to one that ends in "\n", that "\n" included.
//
// Paragraphs longer than this are no headings by their shape.
inline constexpr std::size_t kMaxHeadingParagraphBytes = kMaxHeadingChars * 4 + 16;
namespace heading_shape {

// Spaces around a heading: ASCII space and tab, the ideographic space, and
// a byte order mark at the very start of a file.
inline std::size_t SpaceAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  if (s[i] == ' ' || s[i] == '\t') return 1;
  if (i + 2 < s.size() && ((s[i] == '\xE3' && s[i + 1] == '\x80' && s[i + 2] == '\x80') ||
                           (s[i] == '\xEF' && s[i + 1] == '\xBB' && s[i + 2] == '\xBF'))) {
    return 3;
  }
  return 0;
}

inline std::string_view SpacesDropped(std::string_view s) {
  while (std::size_t n = SpaceAt(s, 0)) s.remove_prefix(n);
  return s;
}

// Whether s (spaces before it dropped) may open a heading, by its first
// character alone: most lines are told from headings here.
inline bool MayOpenHeading(std::string_view s) {
  if (s.empty()) return false;
  // Asked of nearly every paragraph of a text as it loads: compares without
  // branches, which the characters of body text would mispredict.
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0x80) {
    const unsigned lower = c0 | 0x20u;
    return (c0 == '#') | (lower == 'c') | (lower == 'p') | (lower == 'e');
  }
  if (s.size() < 3) return false;
  constexpr auto code = [](std::string_view c) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
           static_cast<unsigned char>(c[2]);
  };
  constexpr std::uint32_t kFirst[] = {code("第"), code("序"), code("終"), code("間"), code("幕"),
                                      code("番"), code("プ"), code("エ"), code("あ")};
  const std::uint32_t first = code(s);
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((first == kFirst[I]) | ...);
  }(std::make_index_sequence<std::size(kFirst)>{});
}

}  // namespace heading_shape

// Whether a paragraph may be a heading by its shape: the cheap test that
// turns away nearly every paragraph of body text, inline for a pass that
// asks it of every paragraph. Only those it lets through need
// ShapeHeadingOf.
[[gnu::always_inline]] inline bool MayBeHeading(std::string_view paragraph) {
  return paragraph.size() <= kMaxHeadingParagraphBytes &&
         heading_shape::MayOpenHeading(heading_shape::SpacesDropped(paragraph));
}
// The heading a paragraph is by its shape; `first_line` is its first line
// as the store wraps it (the whole paragraph when it is not wrapped).
std::optional<Heading> ShapeHeadingOf(std::string_view paragraph, std::string_view first_line);
// What opens an Aozora Bunko note.
inline constexpr std::string_view kNoteOpening = "［＃";
// Where a note may open: each kNoteOpening of text[begin, end) (it may run
// past end), in order, appended to `notes` as offsets in text.
void FindNoteOpenings(std::string_view text, std::size_t begin, std::size_t end,
                      std::vector<std::uint64_t>& notes);
// The chapters of the whole `text`, as FindChapters finds them in its lines,
// from what the parts noted: `by_shape`, the headings by shape in order, and
// `notes`, every "［＃" in order (FindNoteOpenings). `line_at` is the line
// holding a byte; it is asked only of the few paragraphs 見出し notes mark.
std::vector<ChapterMark> ChaptersOfScan(std::string_view text, std::vector<ChapterMark> by_shape,
                                        std::span<const std::uint64_t> notes,
                                        const std::function<int(std::uint64_t)>& line_at);

// The text cut into lines as FindChapters takes them: at each "\n", which
// stays on its line.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace towari
