// load_bench: loading text files into the FileTextStore against wc -l and cat.
//
//   load_bench FILE...            the comparison, one table row per file
//   load_bench --decoders FILE    CP932 converters alone, on one file
//
// Every load runs in a fresh process (this program, exec'ed again), so that
// its peak memory is its own; wc -l and cat run as processes too, in the
// same rounds, so that the ratios hold on a busy machine.
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "towari/file_text_store.h"
#include "towari/text_decode.h"

namespace towari::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// What one child reports of its load.
struct LoadFigures {
  bool ok = false;
  double load_ms = 0;        // LoadFile: read, decode, line breaking
  double first_line_ms = 0;  // until the first line has been copied out
  double count_ms = 0;       // until the line count is known as well
  long lines = 0;
  long rest_kb = 0;    // VmRSS before the load
  long loaded_kb = 0;  // VmRSS with the text loaded
  long peak_kb = 0;    // VmHWM
  std::string encoding;
};

// The child: one load into a fresh store, its figures on stdout.
int Child(const std::string& path) {
  FileTextStore store;
  const long rest = StatusKb(getpid(), "VmRSS");
  const auto start = Clock::now();
  const LoadResult result = store.LoadFile(path);
  const double load = MillisSince(start);
  char line[TextStore::kLineBufferSize];
  store.GetLine(0, line, sizeof line);
  const double first = MillisSince(start);
  const int lines = store.GetLineCount();
  const double count = MillisSince(start);
  if (!result.ok()) return 1;
  std::printf("%.3f %.3f %.3f %d %ld %ld %ld %s\n", load, first, count, lines, rest,
              StatusKb(getpid(), "VmRSS"), StatusKb(getpid(), "VmHWM"), result.encoding.c_str());
  return 0;
}

LoadFigures RunChild(const std::string& self, const std::string& path) {
  LoadFigures f;
  std::istringstream in(CaptureOutput({self, "--child", path}));
  f.ok = static_cast<bool>(in >> f.load_ms >> f.first_line_ms >> f.count_ms >> f.lines >>
                           f.rest_kb >> f.loaded_kb >> f.peak_kb >> f.encoding);
  return f;
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) bytes.append(buf, n);
  std::fclose(file);
  return bytes;
}

double FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

int Rounds(double bytes) {
  if (bytes > 512 * kMiB) return 3;
  if (bytes > 16 * kMiB) return 5;
  return 11;
}

struct FileResult {
  std::string name, encoding;
  double file_mib = 0, decoded_mib = 0;
  long lines = 0;
  Summary load, first, count, wc, cat;
  Summary loaded_extra_mib, peak_extra_mib;  // above the process at rest
  Summary wc_rss_mib, cat_rss_mib;
};

FileResult Measure(const std::string& self, const std::string& path) {
  FileResult r;
  r.name = path.substr(path.find_last_of('/') + 1);
  r.file_mib = FileBytes(path) / kMiB;
  {
    // The decoded size, for the memory ratio: the store's own decoder, once.
    DecodedText decoded = DecodeText(ReadAll(path));
    r.decoded_mib = static_cast<double>(decoded.text.size()) / kMiB;
  }
  // Once through the page cache, for all three alike.
  RunProcess({"cat", path});

  std::vector<double> load, first, count, wc, cat, loaded, peak, wc_rss, cat_rss;
  for (int round = 0; round < Rounds(r.file_mib * kMiB); ++round) {
    ProcessRun w = RunProcess({"wc", "-l", path});
    ProcessRun c = RunProcess({"cat", path});
    LoadFigures f = RunChild(self, path);
    if (!w.ok || !c.ok || !f.ok) {
      std::cerr << "load_bench: a run on " << path << " failed\n";
      std::exit(1);
    }
    wc.push_back(w.millis);
    cat.push_back(c.millis);
    wc_rss.push_back(static_cast<double>(w.max_rss_kb) / 1024);
    cat_rss.push_back(static_cast<double>(c.max_rss_kb) / 1024);
    load.push_back(f.load_ms);
    first.push_back(f.first_line_ms);
    count.push_back(f.count_ms);
    loaded.push_back(static_cast<double>(f.loaded_kb - f.rest_kb) / 1024);
    peak.push_back(static_cast<double>(f.peak_kb - f.rest_kb) / 1024);
    r.lines = f.lines;
    r.encoding = f.encoding;
  }
  r.load = Summarize(load);
  r.first = Summarize(first);
  r.count = Summarize(count);
  r.wc = Summarize(wc);
  r.cat = Summarize(cat);
  r.loaded_extra_mib = Summarize(loaded);
  r.peak_extra_mib = Summarize(peak);
  r.wc_rss_mib = Summarize(wc_rss);
  r.cat_rss_mib = Summarize(cat_rss);
  return r;
}

int Compare(const std::string& self, const std::vector<std::string>& files) {
  std::vector<FileResult> results;
  for (const auto& path : files) results.push_back(Measure(self, path));

  std::cout << "## Loading: time, ms median (min–max)\n\n"
            << "The store loads a file all at once: its first line and its line count are\n"
            << "there when LoadFile returns, so \"first line\" and \"line count\" add only\n"
            << "the two calls. Each load in a fresh process; wc and cat as processes.\n\n";
  Table t({"file", "MiB", "lines", "towari to first line", "towari to line count", "MB/s",
           "wc -l", "cat > /dev/null", "towari ÷ wc -l", "towari ÷ cat"});
  for (const auto& r : results) {
    t.Row({r.name, Fixed(r.file_mib, 1), std::to_string(r.lines), Format(r.first, 1),
           Format(r.count, 1), Fixed(r.file_mib * kMiB / 1e6 / (r.count.median / 1000), 0),
           Format(r.wc, 1), Format(r.cat, 1), Fixed(r.count.median / r.wc.median, 1) + "×",
           Fixed(r.count.median / r.cat.median, 1) + "×"});
  }
  t.Print();

  std::cout << "\n## Loading: memory, MiB above the process at rest, median (min–max)\n\n";
  Table m({"file", "decoded text MiB", "resident with the text", "÷ decoded", "peak while loading",
           "÷ decoded", "wc -l peak RSS", "cat peak RSS"});
  for (const auto& r : results) {
    m.Row({r.name, Fixed(r.decoded_mib, 1), Format(r.loaded_extra_mib, 1),
           Fixed(r.loaded_extra_mib.median / r.decoded_mib, 2),
           Format(r.peak_extra_mib, 1), Fixed(r.peak_extra_mib.median / r.decoded_mib, 2),
           Fixed(r.wc_rss_mib.median, 1), Fixed(r.cat_rss_mib.median, 1)});
  }
  m.Print();
  return 0;
}

// ---- converters alone ----

// ICU's windows-31j to UTF-8 through a pivot, as a plain caller would use it.
double IcuMillis(const std::string& in, std::string& out) {
  UErrorCode st = U_ZERO_ERROR;
  UConverter* src = ucnv_open("windows-31j", &st);
  UConverter* dst = ucnv_open("UTF-8", &st);
  if (U_FAILURE(st)) std::exit(1);
  out.resize(in.size() * 3 + 16);
  const auto start = Clock::now();
  char* t = out.data();
  const char* s = in.data();
  constexpr std::size_t kSlice = 64 << 20;  // ICU's lengths are 32-bit
  for (std::size_t done = 0; done < in.size();) {
    const std::size_t n = std::min(kSlice, in.size() - done);
    st = U_ZERO_ERROR;
    ucnv_convertEx(dst, src, &t, out.data() + out.size(), &s, in.data() + done + n, nullptr,
                   nullptr, nullptr, nullptr, done == 0, done + n == in.size(), &st);
    done += n;
  }
  const double ms = MillisSince(start);
  out.resize(static_cast<std::size_t>(t - out.data()));
  ucnv_close(src);
  ucnv_close(dst);
  return ms;
}

// One row: both converters on `bytes`, in turns.
std::vector<std::string> DecoderRow(const std::string& name, const std::string& bytes) {
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  std::vector<double> icu, store;
  std::string icu_out;
  bool same = true;
  for (int round = 0; round < 5; ++round) {
    icu.push_back(mb / (IcuMillis(bytes, icu_out) / 1000));
    const auto start = Clock::now();
    DecodedText d = DecodeAs(Encoding::Cp932, bytes);
    store.push_back(mb / (MillisSince(start) / 1000));
    same = same && d.text.view() == icu_out;
  }
  return {name, Format(Summarize(icu), 0), Format(Summarize(store), 0), same ? "yes" : "NO"};
}

int Decoders(const std::string& path) {
  const std::string bytes = ReadAll(path);
  // Below the size the store splits into parts: one thread.
  const std::size_t small = std::min<std::size_t>(bytes.size(), 15 << 20);
  const std::size_t cut = bytes.rfind('\n', small);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::cout << "## CP932 → UTF-8 converters alone, MB/s of input, median (min–max)\n\n";
  Table t({"input", "ICU ucnv_convertEx", "the store's DecodeAs", "same output"});
  t.Row(DecoderRow(name + ", first 15 MiB (one thread)",
                   bytes.substr(0, cut == std::string::npos ? small : cut + 1)));
  t.Row(DecoderRow(name + " (in parts, one thread each)", bytes));
  t.Print();
  return 0;
}

}  // namespace
}  // namespace towari::bench

int main(int argc, char** argv) {
  using namespace towari::bench;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--child") return Child(args[1]);
  if (args.size() == 2 && args[0] == "--decoders") return Decoders(args[1]);
  if (args.empty() || args[0].starts_with("--")) {
    std::cerr << "usage: load_bench FILE... | load_bench --decoders FILE\n";
    return 2;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return Compare(self, args);
}
