// chapters.cpp: headings by their shape, and by Aozora Bunko's 見出し notes.
//
// Every rule of what reads as a heading is in this file; the table of cases
// that pins them is tests/core/chapters_test.cpp.
#include "towari/chapters.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>

#include "towari/aozora.h"
#include "towari/utf8.h"

namespace towari {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

using heading_shape::SpaceAt;
using heading_shape::SpacesDropped;
using heading_shape::MayOpenHeading;

std::string_view WithoutBreak(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view Trim(std::string_view s) {
  s = WithoutBreak(s);
  while (std::size_t n = SpaceAt(s, 0)) s.remove_prefix(n);
  for (;;) {
    if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
      s.remove_suffix(1);
    } else if (s.size() >= 3 && s.substr(s.size() - 3) == "　") {
      s.remove_suffix(3);
    } else {
      return s;
    }
  }
}

std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += !utf8::IsContinuation(c);
  return n;
}

// The first of `options` that s starts with at i, as its length; 0 if none.
template <std::size_t N>
std::size_t OneOf(std::string_view s, std::size_t i, const std::array<std::string_view, N>& options) {
  for (std::string_view o : options) {
    if (s.compare(i, o.size(), o) == 0) return o.size();
  }
  return 0;
}

constexpr std::array<std::string_view, 16> kKanjiDigits = {
    "〇", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "万", "零", "壱"};
constexpr std::array<std::string_view, 4> kMoreKanjiDigits = {"弐", "参", "拾", "廿"};

// Digits of a chapter number: kanji, Arabic or full-width.
std::size_t DigitAt(std::string_view s, std::size_t i) {
  if (i < s.size() && s[i] >= '0' && s[i] <= '9') return 1;
  if (s.compare(i, 2, "\xEF\xBC") == 0 && i + 2 < s.size()) {
    const auto c = static_cast<unsigned char>(s[i + 2]);
    if (c >= 0x90 && c <= 0x99) return 3;  // ０ to ９
  }
  if (std::size_t n = OneOf(s, i, kKanjiDigits)) return n;
  return OneOf(s, i, kMoreKanjiDigits);
}

// What may part a heading's number or name from its title.
constexpr std::array<std::string_view, 27> kSeparators = {
    " ", "\t", "　", "：", ":", "・", ".", "．", "、", ",", "，", "-", "－", "—", "―", "~",
    "～", "〜", "「", "『", "(", "（", "【", "[", "〈", "《", "\""};

// The rest of a heading after its number or name: nothing, or a title
// after a separator. "第三章では" is a sentence, not a heading.
bool TitleFollows(std::string_view s, std::size_t i) {
  return i == s.size() || OneOf(s, i, kSeparators) != 0;
}

struct Unit {
  std::string_view text;
  int level;
};
constexpr std::array<Unit, 7> kUnits = {{{"部", 1}, {"巻", 1}, {"章", 2}, {"幕", 2},
                                         {"話", 3}, {"回", 3}, {"節", 3}}};

// 第 + number + unit.
std::optional<int> NumberedLevel(std::string_view s) {
  if (!StartsWith(s, "第")) return std::nullopt;
  std::size_t i = 3, digits = 0;
  while (std::size_t n = DigitAt(s, i)) {
    i += n;
    if (++digits > 12) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  for (const Unit& u : kUnits) {
    if (s.compare(i, u.text.size(), u.text) == 0) {
      if (!TitleFollows(s, i + u.text.size())) return std::nullopt;
      return u.level;
    }
  }
  return std::nullopt;
}

// Parts named by a word, a number ("幕間二", "番外編３") or a title after it.
constexpr std::array<std::string_view, 8> kNamedParts = {
    "序章", "終章", "間章", "幕間", "プロローグ", "エピローグ", "あとがき", "番外編"};

bool NamedPart(std::string_view s) {
  const std::size_t n = OneOf(s, 0, kNamedParts);
  if (n == 0) return false;
  std::size_t i = n;
  while (std::size_t d = DigitAt(s, i)) i += d;
  return TitleFollows(s, i);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool StartsWithWord(std::string_view s, std::string_view lower_word) {
  if (s.size() < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (Lower(s[i]) != lower_word[i]) return false;
  }
  return s.size() == lower_word.size() || !IsLetter(s[lower_word.size()]);
}

constexpr std::array<std::string_view, 29> kNumberWords = {
    "zero",    "one",     "two",       "three",    "four",    "five",    "six",     "seven",
    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen", "fourteen", "fifteen",
    "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "thirty",  "forty",   "fifty",
    "sixty",   "seventy", "eighty",    "ninety",   "hundred"};

// "12", "XII", "xii", "One", "Twenty-One": its length, 0 if not a number.
std::size_t EnglishNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i > 0) return i;
  auto roman = [](char c) { return std::string_view("IVXLCDM").find(c) != std::string_view::npos; };
  auto roman_lower = [](char c) { return std::string_view("ivxlcdm").find(c) != std::string_view::npos; };
  std::size_t r = 0;
  while (r < s.size() && roman(s[r])) ++r;
  if (r == 0) {
    while (r < s.size() && roman_lower(s[r])) ++r;
  }
  if (r > 0 && r <= 12 && (r == s.size() || !IsLetter(s[r]))) return r;
  // Number words, joined by hyphens.
  for (;;) {
    std::size_t w = i;
    while (w < s.size() && IsLetter(s[w])) ++w;
    const std::string_view word = s.substr(i, w - i);
    bool known = false;
    for (std::string_view n : kNumberWords) {
      known = known || (word.size() == n.size() && StartsWithWord(word, n));
    }
    if (!known) return 0;
    i = w;
    if (i + 1 < s.size() && s[i] == '-' && IsLetter(s[i + 1])) {
      ++i;
      continue;
    }
    return i;
  }
}

// After "Chapter 12" or "Prologue": nothing, a separator, or a title that
// opens with a capital (or anything but a lower-case letter): "Chapter 12
// was long." is a sentence.
bool EnglishTitleFollows(std::string_view s, std::size_t i) {
  if (i == s.size()) return true;
  if (std::string_view(":.-").find(s[i]) != std::string_view::npos || s.compare(i, 3, "—") == 0 ||
      s.compare(i, 3, "–") == 0) {
    return true;
  }
  if (s[i] != ' ' && s[i] != '\t') return false;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i == s.size() || !(s[i] >= 'a' && s[i] <= 'z');
}

std::optional<int> EnglishLevel(std::string_view s) {
  if (StartsWithWord(s, "prologue") || StartsWithWord(s, "epilogue")) {
    return EnglishTitleFollows(s, 8) ? std::optional<int>(2) : std::nullopt;
  }
  if (!StartsWithWord(s, "chapter") || s.size() < 9 || s[7] != ' ') return std::nullopt;
  std::size_t i = 7;
  while (i < s.size() && s[i] == ' ') ++i;
  const std::size_t n = EnglishNumber(s.substr(i));
  if (n == 0 || !EnglishTitleFollows(s, i + n)) return std::nullopt;
  return 2;
}

// "# Title" to "###### Title"; the title without a closing run of #.
std::optional<Heading> MarkdownHeading(std::string_view s) {
  std::size_t hashes = 0;
  while (hashes < s.size() && s[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6 || hashes == s.size() || (s[hashes] != ' ' && s[hashes] != '\t')) {
    return std::nullopt;
  }
  std::string_view title = Trim(s.substr(hashes));
  while (!title.empty() && title.back() == '#') title.remove_suffix(1);
  title = Trim(title);
  if (title.empty()) return std::nullopt;
  return Heading{static_cast<int>(hashes), std::string(title)};
}

// A heading's text as the reader sees it: ruby and notes left out where a
// web novel's title carries them.
std::string HeadingText(std::string_view s) {
  if (s.find("《") == std::string_view::npos && s.find("［＃") == std::string_view::npos) {
    return std::string(s);
  }
  return std::string(Trim(CleanAozoraParagraph(s).text));
}

bool EndsParagraph(std::string_view line) { return !line.empty() && line.back() == '\n'; }

// Longest paragraph that is read for its shape (80 characters of up to four
// bytes, spaces and a line break).
constexpr std::size_t kMaxShapeBytes = kMaxHeadingParagraphBytes;
// How far into a paragraph a 見出し note is looked for, and how much of it is
// cleaned to read the heading: the note stands by the heading, which opens
// the paragraph.
constexpr std::size_t kNoteSearchBytes = 1024;
constexpr std::size_t kMaxNoteParagraphBytes = 8192;

struct Found {
  std::vector<Chapter> by_notes, by_shape;
};

// A paragraph whose notes are read (one near its start names a 見出し, or a
// block is open): its heading, and the heading a block ends with.
template <typename Out>
void ReadNotes(std::string_view paragraph, int line, AozoraHeadingBlock& block, Out& by_notes) {
  const CleanedParagraph p = CleanAozoraParagraph(WithoutBreak(paragraph));
  if (p.heading) by_notes.push_back({line, *p.heading});
  if (auto c = block.Feed(line, p)) by_notes.push_back(std::move(*c));
}

// Where notes open in a part's text. Lines that lie one after another in
// memory (as a store's do) are searched as one run, so that a text without
// notes costs one memchr-like pass and not one call per line.
class NoteScanner {
 public:
  NoteScanner(std::span<const std::string_view> lines, std::size_t end) : lines_(lines), end_(end) {}

  // Whether a ［＃ that names a 見出し opens within the first
  // kNoteSearchBytes of the paragraph of lines i..j, `bytes` long.
  bool HeadingNoteNear(std::size_t i, std::size_t j, std::size_t bytes) {
    if (i >= run_end_) NewRun(i);
    if (j >= run_end_) return SearchPieces(i, j);
    const std::string_view region(lines_[i].data(), std::min(bytes, kNoteSearchBytes));
    const char* from = region.data();
    const char* region_end = from + region.size();
    const char* run_end = run_.data() + run_.size();
    for (;;) {
      if (found_ && hit_ >= from) break;
      if (found_ || scanned_ < from) {
        found_ = false;
        scanned_ = from;
      }
      if (scanned_ >= region_end) return false;
      // A window at a time, ahead of the paragraphs read, so that their
      // bytes are still in the cache when the loop reads them.
      const char* window_end = std::min(run_end, scanned_ + kWindowBytes);
      const std::string_view window(scanned_, static_cast<std::size_t>(
                                                  std::min(run_end, window_end + 5) - scanned_));
      const std::size_t at = window.find("［＃");
      if (at != std::string_view::npos && scanned_ + at < window_end) {
        hit_ = scanned_ + at;
        found_ = true;
      } else {
        scanned_ = window_end;
      }
    }
    if (hit_ >= region_end) return false;
    return region.find("見出し", static_cast<std::size_t>(hit_ - from)) != std::string_view::npos;
  }

 private:
  static bool Adjacent(std::string_view a, std::string_view b) {
    return reinterpret_cast<std::uintptr_t>(a.data()) + a.size() ==
           reinterpret_cast<std::uintptr_t>(b.data());
  }

  void NewRun(std::size_t i) {
    std::size_t r = i + 1;
    while (r < end_ && Adjacent(lines_[r - 1], lines_[r])) ++r;
    run_end_ = r;
    const std::string_view last = lines_[r - 1];
    run_ = std::string_view(lines_[i].data(),
                            static_cast<std::size_t>(last.data() + last.size() - lines_[i].data()));
    found_ = false;
    scanned_ = run_.data();
  }

  // Lines apart in memory: piece by piece.
  bool SearchPieces(std::size_t i, std::size_t j) const {
    for (std::size_t k = i, seen = 0; k <= j && seen < kNoteSearchBytes; ++k) {
      const std::string_view piece = lines_[k].substr(0, kNoteSearchBytes - seen);
      const std::size_t at = piece.find("［＃");
      // The note may run on into the next line of a wrapped paragraph.
      if (at != std::string_view::npos &&
          (piece.find("見出し", at) != std::string_view::npos ||
           (k < j && piece.find("］", at) == std::string_view::npos))) {
        return true;
      }
      seen += piece.size();
    }
    return false;
  }

  std::span<const std::string_view> lines_;
  std::size_t end_;
  std::size_t run_end_ = 0;
  std::string_view run_;
  static constexpr std::size_t kWindowBytes = 64 * 1024;
  const char* hit_ = nullptr;      // the next ［＃ in the run, when found_
  bool found_ = false;
  const char* scanned_ = nullptr;  // else: none from the paragraph's start to here
};

// The paragraphs that begin in [begin, end); a ［＃ここから…見出し］ block
// open at `end` is followed past it.
void FindInRange(std::span<const std::string_view> lines, std::size_t begin, std::size_t end,
                 Found& found) {
  AozoraHeadingBlock block;
  NoteScanner notes(lines, end);
  std::string joined;
  for (std::size_t i = begin; i < end || (block.open() && i < lines.size());) {
    // The paragraph: lines i..j.
    std::size_t j = i, bytes = lines[i].size();
    while (j + 1 < lines.size() && !EndsParagraph(lines[j])) bytes += lines[++j].size();
    auto whole = [&](std::size_t limit) -> std::string_view {
      if (j == i) return utf8::CutBytes(lines[i], limit);
      joined.clear();
      for (std::size_t k = i; k <= j && joined.size() < limit; ++k) joined += lines[k];
      return utf8::CutBytes(joined, limit);
    };
    const int line = static_cast<int>(i);

    if (bytes <= kMaxShapeBytes && MayOpenHeading(SpacesDropped(lines[i]))) {
      if (auto h = HeadingOf(whole(kMaxShapeBytes))) found.by_shape.push_back({line, std::move(*h)});
    }
    if (block.open() || notes.HeadingNoteNear(i, j, bytes)) {
      ReadNotes(whole(kMaxNoteParagraphBytes), line, block, found.by_notes);
    }
    i = j + 1;
  }
}

}  // namespace

std::optional<Heading> HeadingOf(std::string_view utf8_line) {
  const std::string_view s = Trim(utf8_line);
  if (s.size() > kMaxShapeBytes || !MayOpenHeading(s) || CharCount(s) > kMaxHeadingChars) {
    return std::nullopt;
  }
  if (s[0] == '#') return MarkdownHeading(s);
  if (auto level = NumberedLevel(s)) return Heading{*level, HeadingText(s)};
  if (NamedPart(s)) return Heading{2, HeadingText(s)};
  if (auto level = EnglishLevel(s)) return Heading{*level, std::string(s)};
  return std::nullopt;
}

std::vector<Chapter> FindChapters(std::span<const std::string_view> lines) {
  // One part per 50,000 lines, at most eight and no more than run at once;
  // each begins with a paragraph.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts =
      std::clamp<std::size_t>(lines.size() / 50000, 1, std::min<std::size_t>(8, cores));
  std::vector<std::size_t> bounds(parts + 1, lines.size());
  bounds[0] = 0;
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t b = std::max(bounds[k - 1], lines.size() * k / parts);
    while (b < lines.size() && b > 0 && !EndsParagraph(lines[b - 1])) ++b;
    bounds[k] = b;
  }
  std::vector<Found> found(parts);
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < parts; ++k) {
    auto work = [&, k] { FindInRange(lines, bounds[k], bounds[k + 1], found[k]); };
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      work();
    }
  }
  FindInRange(lines, bounds[0], bounds[1], found[0]);
  for (std::thread& t : threads) t.join();

  const bool marked = std::any_of(found.begin(), found.end(),
                                  [](const Found& f) { return !f.by_notes.empty(); });
  std::vector<Chapter> chapters;
  for (Found& f : found) {
    std::vector<Chapter>& mine = marked ? f.by_notes : f.by_shape;
    // A block followed past a part's end may meet the next part's start.
    for (Chapter& c : mine) {
      if (chapters.empty() || c.line > chapters.back().line) chapters.push_back(std::move(c));
    }
  }
  return chapters;
}

std::optional<Heading> ShapeHeadingOf(std::string_view paragraph, std::string_view first_line) {
  // As FindInRange reads it: the first line opens the heading.
  if (paragraph.size() > kMaxShapeBytes || !MayOpenHeading(SpacesDropped(first_line))) return std::nullopt;
  return HeadingOf(paragraph);
}

void FindNoteOpenings(std::string_view text, std::size_t begin, std::size_t end,
                      std::vector<std::uint64_t>& notes) {
  end = std::min(end, text.size());
  if (begin >= end) return;
  const std::string_view rest = text.substr(begin, end - begin + kNoteOpening.size() - 1);
  for (std::size_t at = rest.find(kNoteOpening); at != std::string_view::npos;
       at = rest.find(kNoteOpening, at + 1)) {
    if (begin + at < end) notes.push_back(begin + at);
  }
}

std::vector<ChapterMark> ChaptersOfScan(std::string_view text, std::vector<ChapterMark> by_shape,
                                        std::span<const std::uint64_t> notes,
                                        const std::function<int(std::uint64_t)>& line_at) {
  // The paragraphs FindInRange would read the notes of: those with a note
  // near their start, and those a block open before them takes in.
  struct Marks {
    std::vector<ChapterMark> out;
    std::vector<std::pair<int, std::uint64_t>> starts;  // of the paragraphs read, by line
    void push_back(Chapter c) {
      std::uint64_t offset = 0;
      for (const auto& [line, start] : starts) {
        if (line == c.line) offset = start;
      }
      out.push_back({offset, c.line, std::move(c.heading)});
    }
  } by_notes;
  AozoraHeadingBlock block;
  const std::size_t n = text.size();
  std::size_t pos = 0;   // the paragraphs that begin before pos are read
  std::size_t note = 0;  // the first note at or after pos
  for (;;) {
    while (note < notes.size() && notes[note] < pos) ++note;
    std::size_t start;
    if (block.open()) {
      // The next paragraph; an empty one ends a text that ends in a break.
      if (pos > n || (pos == n && n > 0 && text[n - 1] != '\n')) break;
      start = pos;
    } else {
      if (note == notes.size()) break;
      const std::size_t o = notes[note];
      const std::size_t from = o > kNoteSearchBytes ? o - kNoteSearchBytes : 0;
      const std::size_t lf = text.substr(from, o - from).rfind('\n');
      start = lf == std::string_view::npos ? from : from + lf + 1;
      if ((lf == std::string_view::npos && from > 0) || o - start >= kNoteSearchBytes) {
        ++note;  // too far into its paragraph to mark it
        continue;
      }
    }
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? n : lf + 1;
    const std::string_view paragraph = text.substr(start, end - start);
    pos = end > start ? end : n + 1;
    while (note < notes.size() && notes[note] < start) ++note;
    bool read = block.open();
    if (!read && note < notes.size()) {
      const std::string_view region = paragraph.substr(0, kNoteSearchBytes);
      const std::uint64_t hit = notes[note] - start;
      read = hit < region.size() && region.find("見出し", hit) != std::string_view::npos;
    }
    if (!read) continue;
    const int line = line_at(start);
    if (!block.open()) by_notes.starts.clear();
    by_notes.starts.emplace_back(line, start);
    ReadNotes(utf8::CutBytes(paragraph, kMaxNoteParagraphBytes), line, block, by_notes);
  }

  std::vector<ChapterMark>& found = by_notes.out.empty() ? by_shape : by_notes.out;
  std::vector<ChapterMark> chapters;
  for (ChapterMark& c : found) {
    if (chapters.empty() || c.line > chapters.back().line) chapters.push_back(std::move(c));
  }
  return chapters;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  if (lines.empty() || EndsParagraph(lines.back())) lines.push_back(text.substr(text.size()));
  return lines;
}

}  // namespace towari
