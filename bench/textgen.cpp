// textgen: text files for the loading benchmark, in UTF-8; bench/run.sh
// turns them into the other encodings with iconv.
//
//   textgen DIR SIZE [KIND...]    SIZE like 1M, 100M; KIND novel, notes,
//                                 western, oneline, empty, webnovel
//                                 (default: all but webnovel)
//   textgen cut FILE SIZE [UNIT]  cuts FILE after the first line feed that
//                                 leaves it SIZE or more; UNIT utf16le or
//                                 utf16be for a line feed of two bytes
//
// Writes into DIR:
//   novel-SIZE.txt     a novel as Japanese e-text sites keep them: paragraphs
//                      opened by an ideographic space, dialogue in 「」, ruby
//                      in 《》 (with ｜ where it starts), notes in ［＃…］,
//                      chapter headings, blank lines; words of two or three
//                      kanji of both JIS levels; CR LF; most paragraphs
//                      wrap, some run to thousands of characters.
//   notes-SIZE.txt     technical notes and logs: short lines mixing ASCII
//                      (times, paths, URLs, English words, numbers, tabs)
//                      with Japanese, full-width letters and digits,
//                      half-width katakana, symbols, Greek and Cyrillic; LF.
//   western-SIZE.txt   Western prose with curly quotes, dashes and accented
//                      letters, every character in Windows-1252; CR LF.
//   oneline-SIZE.txt   the novel's characters with no line break at all.
//   webnovel-SIZE.txt  a novel as web-novel sites keep them: short
//                      paragraphs with blank lines, ruby |漢字《かんじ》, no
//                      notes, 300 chapter headings (プロローグ, 第N話 in
//                      Arabic and full-width digits, 第N章 in kanji,
//                      エピローグ) and a few lines that only look like one; LF.
//   empty-SIZE.txt     SIZE empty lines (LF).
// Every character of the Japanese files is in JIS X 0208 or is half-width
// katakana, so that CP932 and EUC-JP hold them alike. None of it comes from
// the test fixtures. The same arguments give the same bytes.
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: fast, and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Between(int lo, int hi) { return lo + static_cast<int>(Next() % (hi - lo + 1)); }
  bool OneIn(int n) { return Next() % n == 0; }
  // Skewed towards the start of [0, n): a few items make most of a text.
  std::size_t Skewed(std::size_t n) {
    const double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return static_cast<std::size_t>(static_cast<double>(n) * u * u * u) % n;
  }
  template <typename T>
  const T& Pick(const std::vector<T>& v) { return v[Next() % v.size()]; }

 private:
  std::uint64_t s_;
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The kanji of JIS X 0208 (rows 16 to 84), read through ICU's EUC-JP table.
std::vector<std::string> JisKanji() {
  UErrorCode st = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open("EUC-JP", &st);
  if (U_FAILURE(st)) {
    std::fprintf(stderr, "textgen: no EUC-JP converter\n");
    std::exit(1);
  }
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
  std::vector<std::string> kanji;
  for (int row = 16; row <= 84; ++row) {
    for (int cell = 1; cell <= 94; ++cell) {
      const char bytes[2] = {static_cast<char>(0xA0 + row), static_cast<char>(0xA0 + cell)};
      UChar u[4];
      UErrorCode e = U_ZERO_ERROR;
      ucnv_reset(cnv);
      if (ucnv_toUChars(cnv, u, 4, bytes, 2, &e) == 1 && U_SUCCESS(e) && u[0] >= 0x4E00) {
        std::string s;
        AppendUtf8(s, u[0]);
        kanji.push_back(s);
      }
    }
  }
  ucnv_close(cnv);
  return kanji;
}

std::vector<std::string> Split(std::string_view words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t j = words.find(' ', i);
    if (j == std::string_view::npos) j = words.size();
    if (j > i) out.emplace_back(words.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string Hiragana(Random& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) AppendUtf8(s, static_cast<char32_t>(r.Between(0x3042, 0x3093)));
  return s;
}

std::string Katakana(Random& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    AppendUtf8(s, static_cast<char32_t>(r.Between(0x30A2, 0x30F3)));
    if (r.OneIn(5)) s += "ー";
  }
  return s;
}

std::string FullWidthDigits(int n) {
  std::string s;
  for (char d : std::to_string(n)) AppendUtf8(s, static_cast<char32_t>(0xFF10 + (d - '0')));
  return s;
}

// Words of the Japanese texts: kanji compounds made once, picked skewed.
class Vocabulary {
 public:
  explicit Vocabulary(Random& r) : kanji_(JisKanji()) {
    for (int i = 0; i < 6000; ++i) {
      std::string w;
      const int n = r.OneIn(4) ? 3 : 2;
      for (int k = 0; k < n; ++k) w += kanji_[r.Skewed(kanji_.size())];
      words_.push_back(w);
    }
    for (int i = 0; i < 800; ++i) katakana_.push_back(Katakana(r, r.Between(2, 6)));
  }
  const std::string& Word(Random& r) const { return words_[r.Skewed(words_.size())]; }
  const std::string& Kana(Random& r) const { return katakana_[r.Skewed(katakana_.size())]; }
  const std::string& Kanji(Random& r) const { return kanji_[r.Skewed(kanji_.size())]; }

 private:
  std::vector<std::string> kanji_, words_, katakana_;
};

const std::vector<std::string> kParticles = Split(
    "は が を に の と で も へ や から まで より など だけ ほど ばかり こそ さえ でも");
const std::vector<std::string> kEndings = Split(
    "た だ です ます ました でした ている ていた ない なかった だろう でしょう らしい "
    "ようだ のだ のです かもしれない と思った と言った ではない ておく てしまった");
const std::vector<std::string> kJoins = Split("、 、 、 て ので けれど が し たり ながら");

// One sentence of the novel, ruby and (in an Aozora text) notes included.
std::string NovelSentence(Random& r, const Vocabulary& v, bool notes = true) {
  std::string s;
  const int clauses = r.Between(1, 4);
  for (int c = 0; c < clauses; ++c) {
    const int words = r.Between(1, 4);
    for (int w = 0; w < words; ++w) {
      if (r.OneIn(9)) {
        s += v.Kana(r);
      } else {
        const std::string& word = v.Word(r);
        if (r.OneIn(25)) {
          if (r.OneIn(2)) s += notes ? "｜" : "|";
          s += word + "《" + Hiragana(r, r.Between(2, 6)) + "》";
        } else {
          s += word;
        }
      }
      s += r.OneIn(5) ? Hiragana(r, r.Between(1, 3)) : r.Pick(kParticles);
    }
    if (c + 1 < clauses) s += r.Pick(kJoins);
  }
  s += r.Pick(kEndings);
  if (notes && r.OneIn(60)) s += "［＃「" + v.Word(r) + "」に傍点］";
  s += r.OneIn(12) ? (r.OneIn(2) ? "！" : "？") : "。";
  return s;
}

std::string NovelParagraph(Random& r, const Vocabulary& v, int* chapter) {
  if (r.OneIn(400)) {
    ++*chapter;
    static const char* const kDigits[] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    std::string n;
    for (char d : std::to_string(*chapter)) n += kDigits[d - '0'];
    return "\r\n［＃５字下げ］第" + n + "章　" + v.Word(r) + "の" + v.Word(r) + "［＃「第" + n +
           "章」は中見出し］\r\n\r\n";
  }
  std::string p;
  if (r.OneIn(4)) {  // dialogue
    p = "「";
    const int n = r.Between(1, 3);
    for (int i = 0; i < n; ++i) p += NovelSentence(r, v);
    if (p.size() >= 3 && p.compare(p.size() - 3, 3, "。") == 0) p.resize(p.size() - 3);
    if (r.OneIn(6)) p += "……";
    p += "」";
  } else {
    p = "　";
    // Mostly a few sentences, now and then a page or more.
    const int n = r.OneIn(30) ? r.Between(20, 120) : r.Between(1, 8);
    for (int i = 0; i < n; ++i) p += NovelSentence(r, v);
  }
  return p + "\r\n";
}

std::string KanjiNumber(int n) {
  static const char* const kDigits[] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::string s;
  for (char d : std::to_string(n)) s += kDigits[d - '0'];
  return s;
}

// A web novel's paragraph: short, a blank line after most, dialogue,
// ruby as |漢字《かんじ》, no notes; now and then a line that looks like a
// heading but is not one (dialogue naming a chapter, a sentence opening
// with 第一に). `heading` is the chapter to open with, or -1.
std::string WebParagraph(Random& r, const Vocabulary& v, int heading, int headings) {
  if (heading >= 0) {
    std::string h;
    if (heading == 0) {
      h = "プロローグ";
    } else if (heading == headings - 1) {
      h = "エピローグ";
    } else if (heading % 50 == 1) {
      h = "第" + KanjiNumber(heading / 50 + 1) + "章　" + v.Word(r) + "編";
    } else {
      h = "第" + (heading % 2 ? std::to_string(heading) : FullWidthDigits(heading)) + "話　" +
          v.Word(r) + "の" + v.Word(r);
    }
    return "\n" + h + "\n\n";
  }
  std::string p;
  if (r.OneIn(500)) {
    p = r.OneIn(2) ? "「第" + KanjiNumber(r.Between(1, 9)) + "章だって？」"
                   : "第一に、" + NovelSentence(r, v, false);
  } else if (r.OneIn(3)) {
    p = "「" + NovelSentence(r, v, false) + "」";
  } else {
    p = "　";
    const int n = r.OneIn(20) ? r.Between(6, 20) : r.Between(1, 3);
    for (int i = 0; i < n; ++i) p += NovelSentence(r, v, false);
  }
  return p + (r.OneIn(3) ? "\n" : "\n\n");
}

const std::vector<std::string> kEnglish = Split(
    "server client config update error warning request response file path user admin "
    "network port timeout cache build release version install package module option value "
    "default enabled disabled status failed success retry connection database query index");
const std::vector<std::string> kHalfKana = Split(
    "ｻｰﾊﾞｰ ﾌｧｲﾙ ｴﾗｰ ﾛｸﾞ ﾃﾞｰﾀ ﾊﾞｯｸｱｯﾌﾟ ｾｯﾄｱｯﾌﾟ ｶﾞｲﾄﾞ ﾒﾓﾘ ﾌｫﾙﾀﾞ ｱｶｳﾝﾄ ﾊﾟｽﾜｰﾄﾞ");
const std::vector<std::string> kSymbols = Split(
    "※ ■ □ ● ○ ◆ ◇ → ← ↑ ↓ ★ ☆ ♪ 〒 § † ¶ ∴ ∵ ≠ ≦ ≧ ∞ α β γ δ Ω Σ π "
    "А Б В Г Д Ж");

std::string FullWidth(std::string_view ascii) {
  std::string s;
  for (char c : ascii) AppendUtf8(s, static_cast<char32_t>(0xFF00 + (c - 0x20)));
  return s;
}

std::string Number(Random& r) { return std::to_string(r.Between(0, 99999)); }

std::string NotesLine(Random& r, const Vocabulary& v) {
  char buf[96];
  switch (r.Between(0, 9)) {
    case 0:
    case 1: {  // a log line
      static const char* const kLevels[] = {"INFO", "WARN", "ERROR", "DEBUG"};
      std::snprintf(buf, sizeof buf, "20%02d-%02d-%02d %02d:%02d:%02d [%s] ", r.Between(10, 24),
                    r.Between(1, 12), r.Between(1, 28), r.Between(0, 23), r.Between(0, 59),
                    r.Between(0, 59), kLevels[r.Between(0, 3)]);
      return buf + v.Word(r) + r.Pick(kParticles) + r.Pick(kEnglish) + "=" + Number(r) + " " +
             v.Word(r) + "しました (" + r.Pick(kEnglish) + ")";
    }
    case 2:  // a path or a URL
      return "・" + v.Word(r) + "：https://www." + r.Pick(kEnglish) + ".example.jp/" +
             r.Pick(kEnglish) + "/" + Number(r) + "?id=" + Number(r);
    case 3:  // a table row with tabs
      return v.Word(r) + "\t" + Number(r) + "\t" + r.Pick(kHalfKana) + "\t" + v.Kana(r) + "\t" +
             Number(r) + "円";
    case 4:
      return r.Pick(kSymbols) + v.Word(r) + "の" + FullWidth(r.Pick(kEnglish)) + "は" +
             FullWidth(Number(r)) + "件です";
    case 5:
      return "";
    default: {  // a sentence, sometimes long
      std::string s;
      const int n = r.OneIn(8) ? r.Between(4, 20) : 1;
      for (int i = 0; i < n; ++i) {
        s += v.Word(r) + r.Pick(kParticles) + r.Pick(kEnglish) + " " + r.Pick(kEnglish) +
             r.Pick(kParticles) + v.Kana(r) + r.Pick(kParticles) + r.Pick(kSymbols) +
             v.Word(r) + r.Pick(kEndings) + (r.OneIn(3) ? "。" : "．");
      }
      return s;
    }
  }
}

const std::vector<std::string> kWestern = Split(
    "the of and to in was he that it his her with as had for you not on at but she be is "
    "they from which by all said were one would there have my this their so been were when "
    "café naïve déjà façade über Straße Mädchen señor año Ærø fiancée résumé crème brûlée "
    "jalapeño Zürich Genève Bjørn Łódź cœur œuvre coöperate élan");

std::string WesternParagraph(Random& r) {
  std::string p;
  const int sentences = r.OneIn(10) ? r.Between(8, 30) : r.Between(1, 5);
  for (int s = 0; s < sentences; ++s) {
    const bool quoted = r.OneIn(4);
    if (quoted) p += "\u201C";
    const int words = r.Between(4, 18);
    for (int w = 0; w < words; ++w) {
      std::string word = r.Pick(kWestern);
      if (w == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
      if (word == "Łódź") word = "Lodz";  // not in Windows-1252
      p += word;
      if (r.OneIn(40)) p += "\u2019s";
      if (w + 1 < words) p += r.OneIn(25) ? " \u2014 " : r.OneIn(9) ? ", " : " ";
    }
    p += r.OneIn(15) ? "\u2026" : r.OneIn(8) ? "?" : ".";
    if (quoted) p += "\u201D";
    if (r.OneIn(30)) p += " (\u00A9 " + Number(r) + " \u20AC, 12\u00B0)";
    p += " ";
  }
  p.back() = '\r';
  return p + "\n";
}

bool ParseSize(const std::string& text, std::uint64_t* bytes) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  std::uint64_t unit = 1;
  if (*end == 'K') unit = 1ull << 10;
  if (*end == 'M') unit = 1ull << 20;
  if (*end == 'G') unit = 1ull << 30;
  if (n == 0 || (unit == 1 && *end) || (unit != 1 && end[1])) return false;
  *bytes = n * unit;
  return true;
}

// Writes paragraphs from `next` until the file reaches `size`, whole
// paragraphs only.
template <typename Next>
bool Write(const std::string& path, std::uint64_t size, Next next) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string buffer;
  std::uint64_t written = 0;
  while (written < size) {
    buffer += next();
    if (buffer.size() >= (1 << 20) || written + buffer.size() >= size) {
      if (std::fwrite(buffer.data(), 1, buffer.size(), f) != buffer.size()) break;
      written += buffer.size();
      buffer.clear();
    }
  }
  if (std::fclose(f) != 0 || written < size) return false;
  std::printf("%s\n", path.c_str());
  return true;
}

std::string WithoutBreaks(std::string s) {
  std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
  return s;
}

// Cuts a file that iconv made from ours to the size wanted, at a line end.
int Cut(const std::string& path, std::uint64_t size, const std::string& unit) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 1;
  const int width = unit.empty() ? 1 : 2;
  const char lf[2] = {unit == "utf16be" ? '\0' : '\n', unit == "utf16be" ? '\n' : '\0'};
  std::uint64_t at = 0, cut = 0;
  std::vector<char> buf(1 << 20);
  while (cut == 0) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    if (n == 0) break;
    for (std::size_t i = 0; i + width <= n; i += width) {
      if (at + i + width >= size && std::memcmp(buf.data() + i, lf, width) == 0) {
        cut = at + i + width;
        break;
      }
    }
    at += n;
  }
  std::fclose(f);
  if (cut == 0) {
    std::fprintf(stderr, "textgen: %s has no line end after %llu bytes\n", path.c_str(),
                 static_cast<unsigned long long>(size));
    return 1;
  }
  return ::truncate(path.c_str(), static_cast<off_t>(cut)) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = 0;
  if (argc >= 4 && argc <= 5 && std::string(argv[1]) == "cut" && ParseSize(argv[3], &size))
    return Cut(argv[2], size, argc == 5 ? argv[4] : "");
  if (argc < 3 || !ParseSize(argv[2], &size)) {
    std::fprintf(stderr,
                 "usage: textgen DIR SIZE [KIND...]   (SIZE like 1M, 100M)\n"
                 "       textgen cut FILE SIZE [utf16le|utf16be]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string label = argv[2];
  std::vector<std::string> kinds(argv + 3, argv + argc);
  if (kinds.empty()) kinds = {"novel", "notes", "western", "oneline", "empty"};
  Random words(0x70A21);
  const Vocabulary vocabulary(words);
  for (const std::string& kind : kinds) {
    const std::string path = dir + "/" + kind + "-" + label + ".txt";
    bool ok = false;
    if (kind == "novel" || kind == "oneline") {
      Random r(0xB00C);
      int chapter = 0;
      ok = kind == "novel"
               ? Write(path, size, [&] { return NovelParagraph(r, vocabulary, &chapter); })
               : Write(path, size,
                       [&] { return WithoutBreaks(NovelParagraph(r, vocabulary, &chapter)); });
    } else if (kind == "webnovel") {
      // 300 headings, one each 1/300 of the size.
      constexpr int kHeadings = 300;
      Random r(0x3EB);
      std::uint64_t written = 0;
      int heading = 0;
      ok = Write(path, size, [&] {
        const bool opens = heading < kHeadings && written >= size / kHeadings * heading;
        std::string p = WebParagraph(r, vocabulary, opens ? heading++ : -1, kHeadings);
        written += p.size();
        return p;
      });
    } else if (kind == "notes") {
      Random r(0x1065);
      ok = Write(path, size, [&] { return NotesLine(r, vocabulary) + "\n"; });
    } else if (kind == "western") {
      Random r(0xCAFE);
      ok = Write(path, size, [&] { return WesternParagraph(r); });
    } else if (kind == "empty") {
      // As many empty lines as SIZE has bytes.
      std::uint64_t left = size;
      ok = Write(path, size, [&] {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 16));
        left -= n;
        return std::string(n, '\n');
      });
    } else {
      std::fprintf(stderr, "textgen: no kind %s\n", kind.c_str());
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "textgen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
