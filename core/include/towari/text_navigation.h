// text_navigation.h: where lines lie in the store's text, finding text in it,
// and breaking it again at another width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "towari/chapters.h"

namespace towari {

// The store behaves like a word-wrapping edit control 10005 twips wide: about
// 111 columns of the 9-point interface font.
inline constexpr int kWrapColumns = 111;

// What to look for. Folding follows what a Japanese reader expects of a find
// box: ＡＢＣ, ABC and abc are one when case and width are not matched, and so
// are ｶﾞ and ガ when width is not.
struct FindQuery {
  std::string text;          // UTF-8
  bool match_case = false;   // false: upper and lower case are one
  bool match_width = false;  // false: full-width and half-width forms are one
};

enum class FindDirection { kForward, kBackward };

// Offsets are bytes of the store's UTF-8 text.
class TextNavigation {
 public:
  virtual ~TextNavigation() = default;

  // Where line `index` begins; the text's size past the last line.
  virtual std::uint64_t LineStart(int index) const = 0;
  // The line holding the byte at `offset`; the last line past the end.
  virtual int LineAt(std::uint64_t offset) const = 0;
  // Line `index` as it lies in the text, its paragraph break ("\n" or
  // "\r\n") included; empty outside the lines. Lent: good until the text
  // is replaced (breaking it again at another width keeps the bytes).
  virtual std::string_view LineView(int index) const = 0;
  // A book's own table of contents: each entry's title and the line it
  // starts on at the present width; empty for a plain text.
  virtual std::vector<std::pair<std::string, int>> BookChapters() const { return {}; }
  // The headings in the text's lines, when the store found them as it
  // loaded it (their lines at the present width); nullopt when it leaves
  // them to be found in its lines (ChapterMarksOf does).
  virtual std::optional<std::vector<ChapterMark>> HeadingsFound() const { return std::nullopt; }

  // The first match starting at or after `from` (forward), or the last one
  // starting before it (backward).
  virtual std::optional<std::uint64_t> Find(const FindQuery& query, std::uint64_t from,
                                            FindDirection direction) const = 0;

  // Breaks the text again into lines of at most `columns` columns; false
  // (and the lines as they were) when that cannot be done.
  virtual bool SetWrapColumns(int columns) = 0;
  virtual int WrapColumns() const = 0;

  // Where `offset` of the text shown falls in the file's own text, and back:
  // they differ when the notation of an Aozora Bunko file is left out. A
  // place kept in the file's own terms is found again either way.
  virtual std::uint64_t SourceOffset(std::uint64_t offset) const { return offset; }
  virtual std::uint64_t OffsetOfSource(std::uint64_t source) const { return source; }
  // The size of the file's own text; 0 when not known.
  virtual std::uint64_t SourceSize() const { return 0; }
};

}  // namespace towari
