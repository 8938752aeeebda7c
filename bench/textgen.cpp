// textgen: Japanese-looking text files for the loading benchmark.
//
//   textgen DIR SIZE...      SIZE like 1M, 100M, 1G
//
// Writes, for each size, utf8-short-SIZE.txt (LF), utf8-long-SIZE.txt,
// cp932-short-SIZE.txt (CR LF) and cp932-long-SIZE.txt: kana and kanji with
// 、。「」, in short paragraphs (one or two sentences, most fit one line)
// or long ones (hundreds of characters, which wrap). The same seed gives the
// same text; each file ends after the paragraph that reaches its size.
#include <unicode/ucnv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Common kanji, all in JIS X 0208 level 1 and so in CP932.
constexpr std::u16string_view kKanji =
    u"日一国会人年大十二本中長出三同時政事自行社見月分議後前民生連五発間対上部東者党地合市業"
    u"内相方四定今回新場金員九入選立開手米力学問高代明実円関決子動京全目表戦経通外最言氏現理"
    u"調体化田当八六約主題下首意法不来作性的要用制治度務強気小七成期公持野協取都和統以機平総"
    u"加山思家話世受区領多県続進正安設保改数記院女初北午指権心界支第産結百派点教報済書府活原"
    u"先共得解名交資予川向際査勝面委告軍文反元重近千考判認画海参売利組知案道信策集在件団別物"
    u"側任引使求所次水半品昨論計死官増係感特情投示変打男基私各始島直両朝革価式確村提運終挙果"
    u"西勢減台広容必応演電歳住争談能無再位置企真流格有疑口過局少放税検藤町常校料沢裁状工建語"
    u"球営空職証土与急止送援供可役構木割聞身費付施切由説転食比難防補車優夫研収断井何南石足違"
    u"消境神番規術護展態導鮮備宅害配副算視条幹独警宮究育席輸訪楽起万着乗店述残想線率病農州武"
    u"声質念待試族象銀域助労例衛然早張映限親額監環験追審商葉義伝働形景落欧担好退準賞訴辺造英"
    u"被株頭技低毎医復仕去姿味負閣韓渡失移差衆個門写評課末守若脳極種美岡影命含福蔵量望松非撃"
    u"佐核観察整段横融型白深字答夜製票況音申様財港識注呼渉達良響阪帰針専推風";
constexpr char16_t kHiraganaFirst = u'ぁ', kHiraganaLast = u'ん';
constexpr char16_t kKatakanaFirst = u'ァ', kKatakanaLast = u'ン';

// xorshift64*: fast, and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed) {}
  std::uint32_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return static_cast<std::uint32_t>((s_ * 2685821657736338717ull) >> 32);
  }
  int Between(int lo, int hi) { return lo + static_cast<int>(Next() % (hi - lo + 1)); }

 private:
  std::uint64_t s_;
};

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// CP932 bytes of each BMP character used, from ICU's own table.
class Cp932 {
 public:
  Cp932() {
    UErrorCode st = U_ZERO_ERROR;
    cnv_ = ucnv_open("windows-31j", &st);
    if (U_FAILURE(st)) {
      std::fprintf(stderr, "textgen: no windows-31j converter\n");
      std::exit(1);
    }
  }
  ~Cp932() { ucnv_close(cnv_); }
  Cp932(const Cp932&) = delete;
  Cp932& operator=(const Cp932&) = delete;

  const std::string& Bytes(char16_t c) {
    std::string& slot = table_[c];
    if (slot.empty()) {
      char buf[8];
      UErrorCode st = U_ZERO_ERROR;
      const int32_t n = ucnv_fromUChars(cnv_, buf, sizeof buf, reinterpret_cast<const UChar*>(&c),
                                        1, &st);
      if (U_FAILURE(st) || n <= 0) {
        std::fprintf(stderr, "textgen: U+%04X is not in CP932\n", static_cast<unsigned>(c));
        std::exit(1);
      }
      slot.assign(buf, static_cast<std::size_t>(n));
    }
    return slot;
  }

 private:
  UConverter* cnv_;
  std::vector<std::string> table_ = std::vector<std::string>(0x10000);
};

struct Output {
  enum Kind { kUtf8, kCp932 } kind;
  Cp932* cp932;
  std::string buffer;

  void Char(char16_t c) {
    if (kind == kUtf8) {
      AppendUtf8(buffer, c);
    } else {
      buffer += cp932->Bytes(c);
    }
  }
  void EndParagraph() { buffer += kind == kUtf8 ? "\n" : "\r\n"; }
};

void Sentence(Random& r, Output& out) {
  const bool quoted = r.Between(0, 6) == 0;
  if (quoted) out.Char(u'「');
  const int length = r.Between(8, 40);
  int since_comma = 0;
  for (int i = 0; i < length; ++i) {
    const int pick = r.Between(0, 99);
    char16_t c;
    if (pick < 55) {
      c = static_cast<char16_t>(r.Between(kHiraganaFirst, kHiraganaLast));
    } else if (pick < 88) {
      c = kKanji[r.Next() % kKanji.size()];
    } else {
      c = static_cast<char16_t>(r.Between(kKatakanaFirst, kKatakanaLast));
    }
    out.Char(c);
    if (++since_comma > 6 && i + 3 < length && r.Between(0, 7) == 0) {
      out.Char(u'、');
      since_comma = 0;
    }
  }
  out.Char(u'。');
  if (quoted) out.Char(u'」');
}

bool ParseSize(const std::string& text, std::uint64_t* bytes, std::string* label) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  std::uint64_t unit = 1;
  if (*end == 'K') unit = 1ull << 10;
  if (*end == 'M') unit = 1ull << 20;
  if (*end == 'G') unit = 1ull << 30;
  if (n == 0 || (unit == 1 && *end) || (unit != 1 && end[1])) return false;
  *bytes = n * unit;
  *label = text;
  return true;
}

bool Generate(const std::string& path, Output::Kind kind, bool long_paragraphs,
              std::uint64_t size, Cp932& cp932) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  Random r(long_paragraphs ? 0x5eed1 : 0x5eed2);
  Output out{kind, &cp932, {}};
  std::uint64_t written = 0;
  while (written < size) {
    const int sentences = long_paragraphs ? r.Between(15, 60) : r.Between(1, 2);
    for (int s = 0; s < sentences; ++s) Sentence(r, out);
    out.EndParagraph();
    if (out.buffer.size() >= (1 << 20) || written + out.buffer.size() >= size) {
      if (std::fwrite(out.buffer.data(), 1, out.buffer.size(), f) != out.buffer.size()) break;
      written += out.buffer.size();
      out.buffer.clear();
    }
  }
  return std::fclose(f) == 0 && written >= size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: textgen DIR SIZE...   (SIZE like 1M, 100M, 1G)\n");
    return 2;
  }
  const std::string dir = argv[1];
  Cp932 cp932;
  for (int i = 2; i < argc; ++i) {
    std::uint64_t size;
    std::string label;
    if (!ParseSize(argv[i], &size, &label)) {
      std::fprintf(stderr, "textgen: bad size %s\n", argv[i]);
      return 2;
    }
    for (auto kind : {Output::kUtf8, Output::kCp932}) {
      for (bool long_paragraphs : {false, true}) {
        const std::string path = dir + "/" + (kind == Output::kUtf8 ? "utf8" : "cp932") +
                                 (long_paragraphs ? "-long-" : "-short-") + label + ".txt";
        if (!Generate(path, kind, long_paragraphs, size, cp932)) {
          std::fprintf(stderr, "textgen: cannot write %s\n", path.c_str());
          return 1;
        }
        std::printf("%s\n", path.c_str());
      }
    }
  }
  return 0;
}
