// chapters.h: where a book's chapters begin, found in its lines on load.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The text cut into lines as FindChapters takes them: at each "\n", which
// stays on its line.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace towari
