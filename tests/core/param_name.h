// param_name.h: test names and printed values for table rows keyed by the
// text a user typed, spelled in words so that a name says what the row is
// and reads the same in any terminal or log.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "towari/utf8.h"

namespace towari {
namespace param_name_detail {

inline bool IsAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An ASCII character that cannot stand in a test name, as a word.
inline const char* AsciiWord(char32_t c) {
  switch (c) {
    case ' ': return "Space";
    case '\t': return "Tab";
    case '\r': return "CR";
    case '\n': return "LF";
    case '+': return "Plus";
    case '-': return "Minus";
    case '.': return "Dot";
    case ',': return "Comma";
    case ':': return "Colon";
    case '[': return "Open";
    case ']': return "Close";
    case '(': return "OpenParen";
    case ')': return "CloseParen";
    case '*': return "Star";
    case '!': return "Exclamation";
    case '?': return "Question";
    case '\'': return "Apostrophe";
    case '"': return "Quote";
    case '/': return "Slash";
    case '_': return "Underscore";
    default: return c < 0x20 || c == 0x7F ? "Control" : "Sign";
  }
}

// Japanese punctuation a row is about, by name.
inline const char* MarkWord(char32_t c) {
  switch (c) {
    case U'\u3000': return "IdeographicSpace";
    case U'\u3001': return "IdeographicComma";
    case U'\u3002': return "FullStop";
    case U'\u300C': return "OpenCorner";
    case U'\u300D': return "CloseCorner";
    case U'\u300E': return "OpenWhiteCorner";
    case U'\u300F': return "CloseWhiteCorner";
    case U'\uFFFD': return "Replacement";
    default: return nullptr;
  }
}

// Any other character by its kind; a run of one kind is named once.
inline const char* KindWord(char32_t c) {
  if (c >= 0x3040 && c <= 0x309F) return "Hiragana";
  if (c >= 0x30A0 && c <= 0x30FF) return "Katakana";
  if (c >= 0xFF65 && c <= 0xFF9F) return "HalfwidthKatakana";
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) return "Kanji";
  if (c >= 0xC0 && c <= 0x24F) return "Accented";
  return "Other";
}

}  // namespace param_name_detail

// The text in words: letters and digits as they are, "-2.5" as
// "Minus2Dot5", "　１２" as "IdeographicSpaceFullwidth12", "ひらがな" as
// "Hiragana"; a byte that is not UTF-8 as "BadByte"; "" as "Empty".
inline std::string SpelledText(std::string_view text) {
  using namespace param_name_detail;
  std::string out;
  const char* run = nullptr;  // the kind of the run under way
  bool fullwidth = false;     // in a run of full-width ASCII forms
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad = 0;
    if (utf8::SequenceLength(text.substr(i), &bad) == 0) {
      out += "BadByte";
      i += bad;
      run = nullptr;
      fullwidth = false;
      continue;
    }
    char32_t c = utf8::Next(text, i);
    const bool wide = c >= 0xFF01 && c <= 0xFF5E;
    if (wide) {
      if (!fullwidth) out += "Fullwidth";
      c -= 0xFEE0;  // its ASCII form
    }
    fullwidth = wide;
    if (c < 0x80) {
      run = nullptr;
      if (IsAlnum(c)) {
        out += static_cast<char>(c);
      } else {
        out += AsciiWord(c);
      }
    } else if (const char* mark = MarkWord(c)) {
      run = nullptr;
      out += mark;
    } else if (const char* kind = KindWord(c); kind != run) {
      out += kind;
      run = kind;
    }
  }
  return out.empty() ? "Empty" : out;
}

// The name of row `row` keyed by `text`: "-2.5" in row 8 is
// "r08_Minus2Dot5"; the row's number keeps names unique.
inline std::string TextParamName(std::string_view text, std::size_t row) {
  return "r" + std::string(row < 10 ? "0" : "") + std::to_string(row) + "_" + SpelledText(text);
}

// The text as a test prints it: as it is, quoted, with each control
// character and each byte that is not UTF-8 named in angle brackets.
inline void PrintText(std::string_view text, std::ostream* os) {
  *os << '"';
  for (std::size_t i = 0; i < text.size();) {
    std::size_t bad = 0;
    const std::size_t n = utf8::SequenceLength(text.substr(i), &bad);
    if (n == 0) {
      *os << "<BadByte>";
      i += bad;
    } else if (n == 1 && (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F)) {
      *os << '<' << param_name_detail::AsciiWord(static_cast<unsigned char>(text[i])) << '>';
      ++i;
    } else {
      *os << text.substr(i, n);
      i += n;
    }
  }
  *os << '"';
}

// A row that is only a typed text, printed readably (gtest would print a
// plain string's bytes beyond ASCII as escapes).
struct TypedText {
  TypedText(const char* t) : text(t) {}  // NOLINT(google-explicit-constructor): rows are literals
  const char* text;
};

inline void PrintTo(const TypedText& t, std::ostream* os) { PrintText(t.text, os); }

// A row of text with a name of its own, for texts too long to spell.
struct NamedText {
  const char* name;
  const char* text;
};

inline void PrintTo(const NamedText& t, std::ostream* os) { PrintText(t.text, os); }

}  // namespace towari
