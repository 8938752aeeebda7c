// store_test.cpp: the file text store: loading fixtures, load errors, line copies.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "towari/file_text_store.h"

namespace towari {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The tests append "/" and a file name to this path, which comes from a macro set outside this
// file. Fixtures are only read; anything a test has to create goes into a TempDir instead.
const std::string kFixtures = TOWARI_TEXT_FIXTURES;

// The buffer is at least one byte long even when capacity is zero or negative, so data() can be
// passed while the store still sees the capacity as given. Both checks let the test go on: a
// negative count turns into a huge size_t, and substr then returns the whole buffer of '#', so the
// caller's comparison fails as well.
std::string Line(const TextStore& store, int index, int capacity = TextStore::kLineBufferSize) {
  std::string buf(static_cast<std::size_t>(capacity > 0 ? capacity : 1), '#');
  int n = store.GetLine(index, buf.data(), capacity);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, std::max(capacity, 0));
  return buf.substr(0, static_cast<std::size_t>(n));
}

// Text that ends in a break yields a last empty string: a file "kept\n" gives {"kept\r\n", ""}.
std::vector<std::string> AllLines(const TextStore& store) {
  std::vector<std::string> out;
  for (int i = 0; i < store.GetLineCount(); ++i) out.push_back(Line(store, i));
  return out;
}

#ifdef _WIN32
// A path as the store takes it: UTF-8, whatever the system's code page.
std::string Utf8(const fs::path& p) {
  // In C++20 this is a string of char8_t, which does not convert to std::string, so the bytes are
  // copied over as they are.
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
#endif
// On Windows a path built from a plain std::string is read in the system's code page, which would
// garble the Japanese file name used below. Going through char8_t marks the bytes as UTF-8.
fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// A private folder for files a test writes.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    std::random_device random;
    // create_directory returns false when the name is already taken, so the loop draws another
    // number. After 100 failures path_ stays empty and the check below reports it.
    for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
      const fs::path p = fs::temp_directory_path() / ("text_store_test." + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(p, ec)) path_ = Utf8(p);
    }
#else
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and pattern
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "text_store_test.XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
#endif
    // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function and do not
    // compile in a constructor.
    EXPECT_FALSE(path_.empty());
  }
  // Owner access is given back to the folder before it is walked, then to what it holds, so that
  // entries a test has locked can still be listed and removed. Failures land in ec and are not
  // reported.
  ~TempDir() {
    std::error_code ec;
    fs::permissions(FromUtf8(path_), fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(FromUtf8(path_), ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FromUtf8(path_), ec);
  }
  // The stream is a temporary, so it is flushed and closed at the end of its statement, before a
  // caller can load the path. Binary mode stops Windows from turning LF into CR LF. Writing the
  // same name again replaces the file.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = path_ + "/" + name;
    std::ofstream(FromUtf8(p), std::ios::binary) << bytes;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Files with LF, CR and CR LF are all compared with this one list, since GetLine hands out every
// paragraph break as CR LF. The final "" is the line after the last break.
const std::vector<std::string> kJapanese = {"今日は良い天気です。\r\n",
                                            "「ねえ、散歩に行こうか」と彼は言った。\r\n",
                                            "ASCII mixed: abc 123\r\n", ""};

struct FixtureCase {
  const char* file;
  const char* encoding;
  std::vector<std::string> lines;
};

// gtest finds this through the argument's namespace and then names a case by its file instead of
// dumping the bytes of the struct.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class Fixtures : public testing::TestWithParam<FixtureCase> {};

// A failed load stops the test here, as comparing lines would only add noise. The error is cast to
// int to make it printable.
TEST_P(Fixtures, LoadEveryLine) {
  const FixtureCase& c = GetParam();
  FileTextStore store;
  LoadResult r = store.LoadFile(kFixtures + "/" + c.file);
  ASSERT_TRUE(r.ok()) << static_cast<int>(r.error);
  EXPECT_EQ(r.encoding, c.encoding);
  EXPECT_EQ(AllLines(store), c.lines);
}

// "last" has no break after it, so unlike kJapanese this list has no empty string at the end.
const std::vector<std::string> kAsciiLines = {"first\r\n", "second\r\n", "\r\n", "last"};

// LoadFile is given only a path, so the encoding expected in each case must be worked out from the
// bytes. The damaged files must still load, with U+FFFD where the bad bytes were and the
// characters around them intact.
INSTANTIATE_TEST_SUITE_P(
    Files, Fixtures,
    testing::Values(
        FixtureCase{"ascii_crlf.txt", "UTF-8", kAsciiLines},
        FixtureCase{"ascii_lf.txt", "UTF-8", kAsciiLines},
        FixtureCase{"ascii_cr.txt", "UTF-8", kAsciiLines},
        FixtureCase{"utf8_lf.txt", "UTF-8", kJapanese},
        FixtureCase{"utf8_bom_crlf.txt", "UTF-8", kJapanese},
        FixtureCase{"utf16le_bom_crlf.txt", "UTF-16LE", kJapanese},
        FixtureCase{"utf16be_bom_lf.txt", "UTF-16BE", kJapanese},
        FixtureCase{"utf16le_crlf.txt", "UTF-16LE", kJapanese},
        FixtureCase{"eucjp_cr.txt", "EUC-JP", kJapanese},
        FixtureCase{"cp932_crlf.txt",
                    "windows-31j",
                    {"今日は良い天気です。\r\n", "「ねえ、散歩に行こうか」と彼は言った。\r\n",
                     "ASCII mixed: abc 123\r\n", "①㈱Ⅲ髙￤\r\n", "波ダッシュ\uFF5Eと\\記号\r\n",
                     "髙￤\r\n", ""}},
        FixtureCase{"utf8_invalid.txt",
                    "UTF-8",
                    {"今日は良い天気\uFFFDです。\r\n", "散歩\uFFFDに行く\r\n", ""}},
        FixtureCase{"cp932_stray_lead.txt", "windows-31j", {"あいう\uFFFD\r\n", "えお\r\n", ""}}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
      std::string name = info.param.file;
      // gtest accepts only letters, digits and underscores in a name, so "ascii_lf.txt" becomes
      // "ascii_lf_txt". The cast matters because isalnum is undefined for negative values.
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(FileTextStore, EmptyStoreHasOneEmptyLine) {
  FileTextStore store;
  EXPECT_EQ(store.GetLineCount(), 1);
  EXPECT_EQ(Line(store, 0), "");
  // Index 1 is already past the end and copies nothing, so the line count is what tells the two
  // cases apart.
  EXPECT_EQ(Line(store, 1), "");
}

TEST(FileTextStore, EmptyFileLoadsAsOneLine) {
  TempDir dir;
  FileTextStore store;
  // Some text is loaded first, so the test passes only if the empty file really replaces it.
  ASSERT_TRUE(store.LoadFile(kFixtures + "/ascii_lf.txt").ok());
  ASSERT_TRUE(store.LoadFile(dir.Write("empty.txt", "")).ok());
  EXPECT_EQ(store.GetLineCount(), 1);
  EXPECT_EQ(Line(store, 0), "");
}

// A file that is only its byte order mark is an empty text, in every form.
TEST(FileTextStore, AByteOrderMarkAloneLoadsAsOneEmptyLine) {
  TempDir dir;
  for (const std::string bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    FileTextStore store;
    ASSERT_TRUE(store.LoadFile(dir.Write("bom.txt", bom)).ok()) << bom.size();
    EXPECT_EQ(store.GetLineCount(), 1);
    char buffer[8];
    // A mark left in the text would come back as U+FEFF, which takes three bytes in UTF-8, and the
    // count would be 3.
    EXPECT_EQ(store.GetLine(0, buffer, sizeof buffer), 0);
  }
}

TEST(FileTextStore, NulBytesArePartOfTheLine) {
  TempDir dir;
  FileTextStore store;
  // The literal is split after \xBF because a hex escape swallows every hex digit that follows,
  // and 'a' is one. The s suffix covers the joined literal and keeps what follows the NUL.
  ASSERT_TRUE(store
                  .LoadFile(dir.Write("nul_bytes.txt",  // NUL.txt would be a device on Windows
                                      "\xEF\xBB\xBF"
                                      "a\0b\nc"s))
                  .ok());
  EXPECT_EQ(Line(store, 0), "a\0b\r\n"s);
}

// make is a plain function pointer, so the lambdas in the case list cannot capture anything. It
// runs inside the test, with that test's own folder.
struct FailureCase {
  const char* name;
  LoadError error;
  // Makes the path to load inside dir; nullopt where this machine cannot.
  std::optional<std::string> (*make)(const TempDir& dir);
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LoadFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailures, KeepThePreviousText) {
  const FailureCase& c = GetParam();
  TempDir dir;
  std::optional<std::string> path = c.make(dir);
  if (!path) GTEST_SKIP() << "not possible on this machine";
  FileTextStore store;
  // Good text goes in first, so that the last check can tell a kept text from a store that was
  // cleared.
  ASSERT_TRUE(store.LoadFile(kFixtures + "/utf8_lf.txt").ok());
  LoadResult r = store.LoadFile(*path);
  EXPECT_EQ(r.error, c.error);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(AllLines(store), kJapanese);
}

// A sparse file larger than any text the offsets can index.
std::optional<std::string> MakeTooLarge(const TempDir& d) {
#ifdef _WIN32
  (void)d;  // Windows would give the file its room on disk
  return std::nullopt;
#else
  std::string p = d.Write("huge.txt", "");
  // The cast comes before the shift because 9 << 30 does not fit an int. The result is
  // 9,663,676,416 bytes, beyond the 4,294,967,296 that 32 bits can count. A file system that
  // refuses this size makes the test skip.
  if (truncate(p.c_str(), static_cast<off_t>(9) << 30) != 0) return std::nullopt;
  return p;
#endif
}

// 2 GB of nothing (a sparse file): read to the end, and refused.
std::optional<std::string> MakeTwoGigabytesOfNul(const TempDir& d) {
#ifdef _WIN32
  (void)d;
  return std::nullopt;
#else
  std::string p = d.Write("2gb.txt", "");
  // This is 2,147,483,648 bytes, one more than INT_MAX. The expected error is NotText and not
  // TooLarge, so the size alone must not be the reason for refusing it.
  if (truncate(p.c_str(), static_cast<off_t>(2) << 30) != 0) return std::nullopt;
  return p;
#endif
}

// Not a regular file: nothing to read as a whole.
std::optional<std::string> MakeFifo(const TempDir& d) {
#ifdef _WIN32
  (void)d;  // see store_win32_test.cpp for devices
  return std::nullopt;
#else
  std::string p = d.path() + "/fifo";
  // No writer ever opens this pipe, so a load that did an ordinary blocking open for reading would
  // hang instead of returning ReadFailed.
  if (mkfifo(p.c_str(), 0600) != 0) return std::nullopt;
  return p;
#endif
}

// Reading fails: /proc/self/mem gives EIO for the unmapped page at 0.
std::optional<std::string> MakeReadError(const TempDir&) {
#ifdef _WIN32
  return std::nullopt;
#else
  int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char byte;
  // The machine is probed first, since a system may lack this file or answer differently. errno is
  // read before close, which could change it.
  const bool fails = pread(fd, &byte, 1, 0) < 0 && errno == EIO;
  close(fd);
  if (!fails) return std::nullopt;
  return "/proc/self/mem";
#endif
}

// Its size says 0 bytes but reading gives more: the file changed.
std::optional<std::string> MakeSizeChanged(const TempDir&) {
#ifdef _WIN32
  return std::nullopt;
#else
  // The kernel makes up this content when it is read, while the reported size stays 0. Systems
  // without /proc skip the case.
  if (access("/proc/self/status", R_OK) != 0) return std::nullopt;
  return "/proc/self/status";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LoadFailures,
    testing::Values(
        FailureCase{
            "Missing", LoadError::NotFound,
            [](const TempDir& d) -> std::optional<std::string> { return d.path() + "/none.txt"; }},
        FailureCase{"MissingFolder", LoadError::NotFound,
                    [](const TempDir& d) -> std::optional<std::string> {
                      return d.path() + "/no/such.txt";
                    }},
        FailureCase{"EmptyPath", LoadError::NotFound,
                    [](const TempDir&) -> std::optional<std::string> { return std::string(); }},
        FailureCase{"Folder", LoadError::IsDirectory,
                    [](const TempDir& d) -> std::optional<std::string> { return d.path(); }},
        FailureCase{"PathThroughAFile", LoadError::NotFound,
                    [](const TempDir& d) -> std::optional<std::string> {
                      // Using a regular file as a folder fails with ENOTDIR on POSIX, not ENOENT,
                      // yet both must be reported as NotFound.
                      return d.Write("plain.txt", "x") + "/inside.txt";
                    }},
        FailureCase{"NulOnly", LoadError::NotText,
                    [](const TempDir&) -> std::optional<std::string> {
                      return kFixtures + "/nul_only.bin";
                    }},
        FailureCase{
            "Random", LoadError::NotText,
            [](const TempDir&) -> std::optional<std::string> { return kFixtures + "/random.bin"; }},
        FailureCase{"TooLarge", LoadError::TooLarge, MakeTooLarge},
        FailureCase{"TwoGigabytesOfNul", LoadError::NotText, MakeTwoGigabytesOfNul},
        FailureCase{"Fifo", LoadError::ReadFailed, MakeFifo},
        FailureCase{"ReadError", LoadError::ReadFailed, MakeReadError},
        FailureCase{"SizeChanged", LoadError::ReadFailed, MakeSizeChanged}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(FileTextStore, PathWithSpacesAndJapaneseLoads) {
  TempDir dir;
  std::ifstream in(kFixtures + "/utf8_lf.txt", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string path = dir.Write("吾輩は 猫 である (1).txt", bytes);
  FileTextStore store;
  EXPECT_TRUE(store.LoadFile(path).ok());
  EXPECT_EQ(AllLines(store), kJapanese);
}

#ifndef _WIN32
// Root reads whatever the mode says: check as an unprivileged child then.
TEST(FileTextStore, UnreadableFileIsAccessDeniedAndKeepsTheText) {
  TempDir dir;
  std::string readable = dir.Write("open.txt", "kept\n");
  std::string locked = dir.Write("locked.txt", "secret");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
  // mkdtemp creates the folder for its owner only. The child below runs as another user and must
  // be able to pass through it to reach both files.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // These values double as the child's exit status, so the parent can tell a wrong result from a
  // child that never got as far as the check.
  enum Outcome { kPassed, kFailed, kNoSetup };
  // No gtest macros in here: a failure recorded in a forked child would be lost to the parent, so
  // the outcome travels as a return value.
  auto check = [&]() -> Outcome {
    FileTextStore store;
    if (!store.LoadFile(readable).ok()) return kNoSetup;
    bool denied = store.LoadFile(locked).error == LoadError::AccessDenied;
    return denied && AllLines(store) == std::vector<std::string>{"kept\r\n", ""} ? kPassed
                                                                                 : kFailed;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(check(), kPassed);
    return;
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The group has to change first, because after setuid the process no longer has the right to
  // change it. _exit skips destructors and exit handlers, so the child does not delete the folder
  // the parent still uses.
  if (pid == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 ? check() : kNoSetup);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoSetup)
    GTEST_SKIP() << "no unprivileged user can reach " << dir.path();
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
}
#endif

// Copies of the line "あいう" + CR LF (11 bytes) into smaller buffers.
TEST(FileTextStore, GetLineNeverSplitsACharacterOrTheBreak) {
  TempDir dir;
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(dir.Write("a.txt", "あいう\r\nx")).ok());
  // Each kana takes three bytes. Capacity 8 holds two of them (6 bytes), as the third would need
  // 9. Capacity 10 has room for the CR but not the LF, so the break is left out whole; 11 takes
  // everything.
  const struct {
    int capacity;
    std::string copied;
  } cases[] = {{0, ""},
               {1, ""},
               {2, ""},
               {3, "あ"},
               {8, "あい"},
               {9, "あいう"},
               {10, "あいう"},
               {11, "あいう\r\n"},
               {255, "あいう\r\n"},
               {-5, ""}};
  for (const auto& c : cases) EXPECT_EQ(Line(store, 0, c.capacity), c.copied) << c.capacity;
  // These calls bypass Line to pass a null buffer and a zero capacity directly; guard shows that
  // nothing was written.
  char guard = '#';
  EXPECT_EQ(store.GetLine(0, nullptr, 255), 0);
  EXPECT_EQ(store.GetLine(0, &guard, 0), 0);
  EXPECT_EQ(guard, '#');
}

TEST(FileTextStore, IndexesOutsideTheLinesCopyNothing) {
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(kFixtures + "/ascii_crlf.txt").ok());
  ASSERT_EQ(store.GetLineCount(), 4);
  // 4 is the first index past the end. INT_MIN and INT_MAX would expose arithmetic on the index
  // that overflows before the range check.
  for (int index : {-1, 4, 5, INT_MIN, INT_MAX}) {
    std::string buf(255, '#');
    EXPECT_EQ(store.GetLine(index, buf.data(), 255), 0) << index;
    EXPECT_EQ(buf, std::string(255, '#'));
  }
}

TEST(FileTextStore, WrappedLinesComeWithoutBreakAndKeepTheirSpaces) {
  TempDir dir;
  FileTextStore store;
  // 108 letters and 6 spaces make 114 columns, past the margin, so "bbbbb" moves to the next line
  // while the spaces stay on the first. That line ends by wrapping and therefore carries no CR LF.
  std::string first = std::string(108, 'a') + "      ";
  ASSERT_TRUE(store.LoadFile(dir.Write("wrap.txt", first + "bbbbb\r\nnext")).ok());
  EXPECT_EQ(AllLines(store), (std::vector<std::string>{first, "bbbbb\r\n", "next"}));
}

TEST(FileTextStore, EveryLineFitsTheBufferWithItsBreak) {
  // Long unbreakable runs of three-byte characters, in paragraphs.
  std::string text;
  // A paragraph is 600 bytes and splits by the byte limit into 84, 84 and 32 letters, that is 252,
  // 252 and 96 bytes, the last followed by CR LF.
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 200; ++j) text += "ሀ";
    text += "\r\n";
  }
  TempDir dir;
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(dir.Write("long.txt", text)).ok());
  std::string joined;
  for (const std::string& line : AllLines(store)) {
    EXPECT_LE(line.size(), static_cast<std::size_t>(TextStore::kLineBufferSize));
    joined += line;
  }
  // AllLines reads through a buffer of kLineBufferSize, so a line too long for it would come back
  // cut and the joined text would differ. The text is written with CR LF because that is how
  // GetLine returns breaks.
  EXPECT_EQ(joined, text);
}

}  // namespace
}  // namespace towari
