// aozora.cpp: Aozora Bunko's notation left out of a text: ruby, notes,
// gaiji notes turned into their characters, and the file's front and back
// matter about the notation and the source book.
#include "towari/aozora.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "towari/utf8.h"

#if __has_include(<iconv.h>)
#include <iconv.h>
#define TOWARI_HAVE_ICONV 1
#else
#define TOWARI_HAVE_ICONV 0
#endif

namespace towari {
namespace {

constexpr std::string_view kNoteOpen = "［＃";
constexpr std::string_view kOpenBracket = "［";
constexpr std::string_view kCloseBracket = "］";
constexpr std::string_view kGaijiMark = "※";
constexpr std::string_view kRubyOpen = "《";
constexpr std::string_view kRubyClose = "》";
constexpr std::string_view kBar = "｜";

bool At(std::string_view s, std::size_t i, std::string_view what) {
  return s.compare(i, what.size(), what) == 0;
}

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

// Kanji as Aozora's ruby rule counts them: a ruby without ｜ belongs to
// the kanji just before it.
bool IsKanji(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF) || c == U'々' ||
         c == U'〆' || c == U'〇' || c == U'ヶ' || c == U'仝';
}

// The end of the note opening at i (just past its ］), counting nested
// ［…］; npos when it does not close within kMaxNoteBytes or before a
// line break.
std::size_t NoteEnd(std::string_view s, std::size_t i) {
  const std::size_t limit = std::min(s.size(), i + kMaxNoteBytes);
  int depth = 0;
  for (std::size_t k = i; k < limit; ++k) {
    if (IsBreak(s[k])) return std::string_view::npos;
    if (At(s, k, kOpenBracket)) {
      ++depth;
      k += 2;
    } else if (At(s, k, kCloseBracket)) {
      k += 2;
      if (--depth == 0) return k + 1;
    }
  }
  return std::string_view::npos;
}

// The end of `close` searched from i, within `limit` bytes and the line.
std::size_t CloseWithin(std::string_view s, std::size_t i, std::string_view close, std::size_t limit) {
  const std::size_t end = std::min(s.size(), i + limit);
  for (std::size_t k = i; k < end; ++k) {
    if (IsBreak(s[k])) return std::string_view::npos;
    if (At(s, k, close)) return k + close.size();
  }
  return std::string_view::npos;
}

// JIS X 0213 plane-row-cell to UTF-8 through the C library's converter,
// opened the first time a gaiji note names a code.
class JisDecoder {
 public:
  JisDecoder() = default;
  JisDecoder(const JisDecoder&) = delete;
  JisDecoder& operator=(const JisDecoder&) = delete;
  ~JisDecoder() {
#if TOWARI_HAVE_ICONV
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
#endif
  }

  std::optional<std::string> Decode(int plane, int row, int cell) {
#if TOWARI_HAVE_ICONV
    if (!tried_) {
      tried_ = true;
      cd_ = iconv_open("UTF-8", "EUC-JISX0213");
    }
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // EUC: plane 1 is two bytes 0xA0 + row, 0xA0 + cell; plane 2 has SS3
    // (0x8F) before them.
    char in[3];
    std::size_t in_size = 0;
    if (plane == 2) in[in_size++] = static_cast<char>(0x8F);
    in[in_size++] = static_cast<char>(0xA0 + row);
    in[in_size++] = static_cast<char>(0xA0 + cell);
    char out[32];
    char* in_p = in;
    char* out_p = out;
    std::size_t out_left = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(cd_, &in_p, &in_size, &out_p, &out_left);
    // A character that may combine with the next is held back: flush it.
    const std::size_t f = iconv(cd_, nullptr, nullptr, &out_p, &out_left);
    if (r == static_cast<std::size_t>(-1) || f == static_cast<std::size_t>(-1) || in_size != 0 ||
        out_p == out) {
      return std::nullopt;
    }
    return std::string(out, out_p);
#else
    (void)plane, (void)row, (void)cell;
    return std::nullopt;  // no converter: the note's description is shown
#endif
  }

 private:
#if TOWARI_HAVE_ICONV
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
#endif
  bool tried_ = false;
};

std::string_view TrimAscii(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "12" as a number of at most `digits` ASCII digits; -1 if not.
int SmallNumber(std::string_view s, std::size_t digits) {
  if (s.empty() || s.size() > digits) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// One field of a gaiji note: "第3水準1-85-25", "第4水準2-12-34", "1-1-52" or
// "U+546D".
std::optional<std::string> CharacterOf(std::string_view field, JisDecoder& jis) {
  field = TrimAscii(field);
  if (field.size() >= 3 && (field[0] == 'U' || field[0] == 'u') && field[1] == '+') {
    const std::string_view hex = field.substr(2);
    if (hex.size() < 4 || hex.size() > 6) return std::nullopt;
    char32_t cp = 0;
    for (char c : hex) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (d < 0) return std::nullopt;
      cp = cp * 16 + static_cast<char32_t>(d);
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return std::nullopt;
    }
    std::string s;
    utf8::Append(s, cp);
    return s;
  }
  // "第3水準" or "第4水準" before the code.
  if (At(field, 0, "第") && field.size() > 4 && (field[3] == '3' || field[3] == '4') &&
      At(field, 4, "水準")) {
    field.remove_prefix(10);
  }
  const std::size_t d1 = field.find('-');
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : field.find('-', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  const int plane = SmallNumber(field.substr(0, d1), 1);
  const int row = SmallNumber(field.substr(d1 + 1, d2 - d1 - 1), 2);
  const int cell = SmallNumber(field.substr(d2 + 1), 2);
  if ((plane != 1 && plane != 2) || row < 1 || row > 94 || cell < 1 || cell > 94) return std::nullopt;
  return jis.Decode(plane, row, cell);
}

// A gaiji note's body, 「description」、fields…: the character a field
// names, else the description as ※（…）, so that a reader still knows what
// stands there.
std::string Gaiji(std::string_view body, JisDecoder& jis) {
  std::string_view description, fields;
  if (At(body, 0, "「")) {
    int depth = 0;
    std::size_t k = 0;
    for (; k < body.size(); ++k) {
      if (At(body, k, "「")) ++depth;
      if (At(body, k, "」") && --depth == 0) break;
    }
    description = body.substr(3, k == body.size() ? body.size() - 3 : k - 3);
    fields = k == body.size() ? std::string_view() : body.substr(k + 3);
  } else {
    const std::size_t comma = body.find("、");
    description = body.substr(0, comma);
    fields = comma == std::string_view::npos ? std::string_view() : body.substr(comma);
  }
  while (!fields.empty()) {
    if (At(fields, 0, "、")) fields.remove_prefix(3);
    const std::size_t comma = fields.find("、");
    if (auto c = CharacterOf(fields.substr(0, comma), jis)) return *c;
    fields = comma == std::string_view::npos ? std::string_view() : fields.substr(comma);
  }
  return "※（" + std::string(description) + "）";
}

// "(同行|窓)?(大|中|小)見出し" exactly: its level, 0 if not.
int HeadingKind(std::string_view s) {
  if (At(s, 0, "同行")) {
    s.remove_prefix(6);
  } else if (At(s, 0, "窓")) {
    s.remove_prefix(3);
  }
  if (s.size() != 12 || !At(s, 3, "見出し")) return 0;
  if (At(s, 0, "大")) return 1;
  if (At(s, 0, "中")) return 2;
  if (At(s, 0, "小")) return 3;
  return 0;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view TrimSpaces(std::string_view s) {
  for (;;) {
    if (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
      s.remove_prefix(1);
    } else if (At(s, 0, "　")) {
      s.remove_prefix(3);
    } else {
      break;
    }
  }
  for (;;) {
    if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
      s.remove_suffix(1);
    } else if (EndsWith(s, "　")) {
      s.remove_suffix(3);
    } else {
      return s;
    }
  }
}

constexpr int kMaxNesting = 4;

CleanedParagraph Clean(std::string_view s, JisDecoder& jis, int nesting);

// What a note ［＃body］ means for the paragraph being cleaned: a heading
// that quotes its text, one that opens or closes around it, a block over
// paragraphs; any other note is left out.
void ReadNote(std::string_view body, CleanedParagraph& p, std::size_t& open_at, int& open_level,
              JisDecoder& jis, int nesting) {
  if (At(body, 0, "「")) {
    const std::size_t quote_end = body.rfind("」は");
    if (quote_end == std::string_view::npos || quote_end < 3) return;
    const int level = HeadingKind(body.substr(quote_end + 6));
    if (level == 0 || p.heading || nesting >= kMaxNesting) return;
    const std::string text(TrimSpaces(Clean(body.substr(3, quote_end - 3), jis, nesting + 1).text));
    if (!text.empty()) p.heading = Heading{level, text};
    return;
  }
  if (At(body, 0, "ここから")) {
    if (int level = HeadingKind(body.substr(12))) p.block_opens = level;
    return;
  }
  if (At(body, 0, "ここで") && EndsWith(body, "終わり")) {
    if (HeadingKind(body.substr(9, body.size() - 9 - 9))) p.block_closes = true;
    return;
  }
  if (EndsWith(body, "終わり")) {
    if (HeadingKind(body.substr(0, body.size() - 9)) != 0 && open_level != 0 && !p.heading) {
      const std::string text(TrimSpaces(std::string_view(p.text).substr(open_at)));
      if (!text.empty()) p.heading = Heading{open_level, text};
      open_level = 0;
    }
    return;
  }
  if (int level = HeadingKind(body)) {
    open_level = level;
    open_at = p.text.size();
  }
}

CleanedParagraph Clean(std::string_view s, JisDecoder& jis, int nesting) {
  CleanedParagraph p;
  p.text.reserve(s.size());
  bool last_kanji = false;  // the character written last, for ruby without ｜
  bool bar = false;         // a ｜ opened a ruby's base
  std::size_t open_at = 0;
  int open_level = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0xE2 && At(s, i, kGaijiMark) && At(s, i + 3, kNoteOpen)) {
      const std::size_t end = NoteEnd(s, i + 3);
      if (end != std::string_view::npos) {
        p.text += Gaiji(s.substr(i + 9, end - i - 12), jis);
        last_kanji = true;  // a gaiji is nearly always a kanji, and takes ruby as one
        i = end;
        continue;
      }
    } else if (b == 0xEF && At(s, i, kNoteOpen)) {
      const std::size_t end = NoteEnd(s, i);
      if (end != std::string_view::npos) {
        ReadNote(s.substr(i + 6, end - i - 9), p, open_at, open_level, jis, nesting);
        i = end;
        continue;
      }
    } else if ((b == 0xEF && At(s, i, kBar)) || b == '|') {
      // Only a bar that a ruby follows opens a base; web novels write it
      // half-width.
      const std::size_t width = b == '|' ? 1 : 3;
      const std::size_t ruby = s.substr(0, i + kMaxRubyBytes).find(kRubyOpen, i + width);
      if (ruby != std::string_view::npos && ruby - i <= kMaxRubyBytes &&
          std::none_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(ruby), IsBreak) &&
          CloseWithin(s, ruby, kRubyClose, kMaxRubyBytes) != std::string_view::npos) {
        bar = true;
        i += width;
        continue;
      }
    } else if (b == 0xE3 && At(s, i, kRubyOpen) && (bar || last_kanji)) {
      const std::size_t end = CloseWithin(s, i + 3, kRubyClose, kMaxRubyBytes);
      if (end != std::string_view::npos) {
        bar = false;
        last_kanji = false;
        i = end;
        continue;
      }
    }
    std::size_t next = i;
    const char32_t c = utf8::Next(s, next);
    p.text.append(s.substr(i, next - i));
    last_kanji = IsKanji(c);
    i = next;
  }
  return p;
}

std::string_view WithoutBreak(std::string_view line, std::string_view* brk) {
  std::size_t n = 0;
  if (!line.empty() && line.back() == '\n') ++n;
  if (n == 1 && line.size() >= 2 && line[line.size() - 2] == '\r') ++n;
  *brk = line.substr(line.size() - n);
  return line.substr(0, line.size() - n);
}

bool IsBlank(std::string_view s) { return TrimSpaces(s).empty(); }

// A line of at least ten dashes: what frames the notes on symbols.
bool IsDashes(std::string_view s) {
  s = TrimSpaces(s);
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    if (s[i] == '-') {
      ++i;
    } else if (At(s, i, "－")) {
      i += 3;
    } else {
      return false;
    }
  }
  return n >= 10;
}

// The front block opens within this many lines of the start, the 底本 block
// within this many of the end, and the front block closes within this many
// of its heading.
constexpr std::size_t kFrontLines = 60;
constexpr std::size_t kBackLines = 200;
constexpr std::size_t kFrontBlockLines = 200;

struct Paragraph {
  std::size_t first = 0;   // its first line
  std::string_view text;   // without its break
  std::string_view brk;
};

}  // namespace

std::optional<Chapter> AozoraHeadingBlock::Feed(int line, const CleanedParagraph& p) {
  constexpr int kMaxParagraphs = 8;
  std::optional<Chapter> done;
  if (p.block_opens != 0) {
    level_ = p.block_opens;
    line_ = -1;
    paragraphs_ = 0;
    text_.clear();
  }
  if (level_ == 0) return std::nullopt;
  const std::string_view text = TrimSpaces(p.text);
  if (!text.empty()) {
    if (line_ < 0) line_ = line;
    if (!text_.empty()) text_ += "　";
    text_ += text;
  }
  if (p.block_closes) {
    if (!text_.empty() && utf8::FirstChars(text_, kMaxHeadingChars).size() == text_.size()) {
      done = Chapter{line_, Heading{level_, text_}};
    }
    level_ = 0;
  } else if (++paragraphs_ > kMaxParagraphs) {
    level_ = 0;
  }
  return done;
}

CleanedParagraph CleanAozoraParagraph(std::string_view paragraph) {
  JisDecoder jis;
  return Clean(paragraph, jis, 0);
}

std::string_view CleanedText::Line(int index) const {
  if (index < 0 || index >= LineCount()) return {};
  const std::size_t begin = starts[static_cast<std::size_t>(index)];
  const std::size_t end =
      index + 1 < LineCount() ? starts[static_cast<std::size_t>(index) + 1] : text.size();
  return std::string_view(text).substr(begin, end - begin);
}

int CleanedText::CleanedLineOf(int original) const {
  const auto it = std::upper_bound(source.begin(), source.end(), original);
  return it == source.begin() ? 0 : static_cast<int>(it - source.begin()) - 1;
}

CleanedText CleanAozora(std::span<const std::string_view> lines) {
  // Paragraphs: a line without a break is continued by the next.
  std::vector<Paragraph> paragraphs;
  std::deque<std::string> joined;  // paragraphs of more than one line; a deque keeps them in place
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i;
    while (j + 1 < lines.size() && (lines[j].empty() || lines[j].back() != '\n')) ++j;
    std::string_view whole = lines[i];
    if (j > i) {
      std::string& p = joined.emplace_back();
      for (std::size_t k = i; k <= j; ++k) p += lines[k];
      whole = p;
    }
    Paragraph p;
    p.first = i;
    p.text = WithoutBreak(whole, &p.brk);
    paragraphs.push_back(p);
    i = j + 1;
  }

  // The notes on symbols: 【テキスト中に現れる記号について】 near the start,
  // framed by dashed lines.
  std::size_t skip_begin = 0, skip_end = 0;
  for (std::size_t k = 0; k < paragraphs.size() && k < kFrontLines; ++k) {
    if (!At(TrimSpaces(paragraphs[k].text), 0, "【テキスト中に現れる記号について】")) continue;
    for (std::size_t e = k + 1; e < paragraphs.size() && e <= k + kFrontBlockLines; ++e) {
      if (IsDashes(paragraphs[e].text)) {
        skip_begin = k > 0 && IsDashes(paragraphs[k - 1].text) ? k - 1 : k;
        skip_end = e + 1;
        break;
      }
    }
    break;
  }
  // The 底本 block: from the first 底本： line among the last lines to the
  // end, with the blank lines before it.
  std::size_t tail = paragraphs.size();
  for (std::size_t k = paragraphs.size(); k-- > 0 && paragraphs.size() - k <= kBackLines;) {
    const std::string_view t = TrimSpaces(paragraphs[k].text);
    if (At(t, 0, "底本：") || At(t, 0, "底本:")) tail = k;
  }
  if (tail < paragraphs.size()) {
    while (tail > skip_end && IsBlank(paragraphs[tail - 1].text)) --tail;
  }

  CleanedText out;
  JisDecoder jis;
  AozoraHeadingBlock block;
  for (std::size_t k = 0; k < tail; ++k) {
    if (k >= skip_begin && k < skip_end) continue;
    const Paragraph& para = paragraphs[k];
    CleanedParagraph p = Clean(para.text, jis, 0);
    const int line = out.LineCount();
    auto block_heading = block.Feed(line, p);
    if (IsBlank(p.text) && !IsBlank(para.text)) {
      // Nothing left but spaces: the line held only notes.
      if (block_heading) out.chapters.push_back(std::move(*block_heading));
      continue;
    }
    out.starts.push_back(out.text.size());
    out.source.push_back(static_cast<int>(para.first));
    out.text += p.text;
    out.text += para.brk;
    if (p.heading) out.chapters.push_back({line, std::move(*p.heading)});
    if (block_heading) out.chapters.push_back(std::move(*block_heading));
  }
  if (out.starts.empty()) {
    out.starts.push_back(0);
    out.source.push_back(0);
  }
  return out;
}

namespace {

// part * num / den, rounded down or up, without overflow for any sizes a
// text can have.
std::uint64_t Scale(std::uint64_t part, std::uint64_t num, std::uint64_t den, bool up) {
  if (den == 0) return 0;
  if (num == 0 || part <= UINT64_MAX / num) {
    const std::uint64_t p = part * num;
    return p / den + (up && p % den != 0 ? 1 : 0);
  }
  const long double v = static_cast<long double>(part) * num / den;
  return static_cast<std::uint64_t>(up ? std::ceil(v) : std::floor(v));
}

}  // namespace

AozoraOffsets::AozoraOffsets(const CleanedText& cleaned, std::span<const std::string_view> original)
    : clean_starts_(cleaned.starts.begin(), cleaned.starts.end()),
      source_(cleaned.source),
      clean_size_(cleaned.text.size()) {
  source_starts_.reserve(original.size());
  for (std::string_view line : original) {
    source_starts_.push_back(source_size_);
    source_size_ += line.size();
  }
}

std::uint64_t AozoraOffsets::ToSource(std::uint64_t cleaned) const {
  if (clean_starts_.empty() || source_starts_.empty()) return 0;
  if (cleaned >= clean_size_) return source_size_;
  const auto it = std::upper_bound(clean_starts_.begin(), clean_starts_.end(), cleaned);
  const std::size_t k = it == clean_starts_.begin() ? 0 : static_cast<std::size_t>(it - clean_starts_.begin()) - 1;
  const std::uint64_t c0 = clean_starts_[k];
  const std::uint64_t c1 = k + 1 < clean_starts_.size() ? clean_starts_[k + 1] : clean_size_;
  const auto j = static_cast<std::size_t>(std::clamp(source_[k], 0, static_cast<int>(source_starts_.size()) - 1));
  const std::uint64_t s0 = source_starts_[j];
  const std::uint64_t s1 = j + 1 < source_starts_.size() ? source_starts_[j + 1] : source_size_;
  return s0 + Scale(cleaned - c0, s1 - s0, c1 - c0, false);
}

std::uint64_t AozoraOffsets::FromSource(std::uint64_t source) const {
  if (clean_starts_.empty() || source_starts_.empty()) return 0;
  if (source >= source_size_) return clean_size_;
  const auto it = std::upper_bound(source_starts_.begin(), source_starts_.end(), source);
  const int j = it == source_starts_.begin() ? 0 : static_cast<int>(it - source_starts_.begin()) - 1;
  const auto sit = std::upper_bound(source_.begin(), source_.end(), j);
  std::size_t k = sit == source_.begin() ? 0 : static_cast<std::size_t>(sit - source_.begin()) - 1;
  if (source_.empty()) return 0;
  if (source_[k] != j) {
    // A line left out (notes alone, the 底本 block): the place goes on to
    // the line after it.
    if (source_[k] < j) ++k;
    return k < clean_starts_.size() ? clean_starts_[k] : clean_size_;
  }
  const std::uint64_t c0 = clean_starts_[k];
  const std::uint64_t c1 = k + 1 < clean_starts_.size() ? clean_starts_[k + 1] : clean_size_;
  const auto ju = static_cast<std::size_t>(j);
  const std::uint64_t s0 = source_starts_[ju];
  const std::uint64_t s1 = ju + 1 < source_starts_.size() ? source_starts_[ju + 1] : source_size_;
  return std::min(c1 == c0 ? c0 : c1 - 1, c0 + Scale(source - s0, c1 - c0, s1 - s0, true));
}

}  // namespace towari
