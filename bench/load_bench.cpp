// load_bench: loading files as the user does, against the common tools.
//
//   load_bench [--rounds N] FILE:FROM...   whole processes, one row per file
//   load_bench --decoders FILE...          the converters alone, in this process
//
// FROM is the file's encoding as iconv names it (UTF-8, UTF-16, CP932,
// EUC-JP, WINDOWS-1252). Each round runs four processes, in an order that
// turns from round to round: towari_load FILE (the store's load, first line
// and line count, beside this program), `wc -l FILE`, `iconv -f FROM -t UTF-8
// FILE > /dev/null` and `cat FILE > /dev/null`; each is timed from fork to
// exit, so the ratios hold on a busy machine and count what each costs
// whole: exec, libraries, reading, the exit.
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "towari/text_decode.h"

namespace towari::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The whole file as raw bytes. One that cannot be opened gives an empty string and no error, so
// callers must judge the content themselves, as ReadFigures does through its parsing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

// A file that cannot be examined counts as 0 bytes.
double FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

// Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string comes
// back.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// What towari_load printed.
struct LoadFigures {
  bool ok = false;
  // The sizes are in KiB. rest_kb is the base that Measure subtracts from the other two, so that
  // the loader's own start-up memory does not count as the text's.
  long lines = 0, rest_kb = 0, loaded_kb = 0, peak_kb = 0;
  std::string encoding;
};

// Five fields separated by blanks, read in the order in which the loader prints them. ok holds
// only if all five were read, so an empty or cut-off file is told apart from true zeros.
LoadFigures ReadFigures(const std::string& path) {
  LoadFigures f;
  std::istringstream in(ReadAll(path));
  f.ok = static_cast<bool>(in >> f.lines >> f.encoding >> f.rest_kb >> f.loaded_kb >> f.peak_kb);
  return f;
}

// One row of both of Compare's tables. The summaries cover the timed rounds; lines and encoding
// are those of the last one.
struct FileResult {
  std::string name, from, encoding;
  double file_mib = 0, decoded_mib = 0;
  long lines = 0;
  bool same_as_iconv = false;
  Summary towari, wc, iconv, cat;
  Summary loaded_mib, peak_mib, iconv_rss_mib;  // towari's above its own start
};

// Takes the untimed facts first (size, decoded text, agreement with iconv), then a warm-up, then
// the timed rounds. `figures` is the file that receives the loader's stdout; every loader run
// writes it anew. A failing program in the timed rounds ends the whole benchmark, so no row is
// built from partial samples.
FileResult Measure(const std::string& loader, const std::string& path, const std::string& from,
                   int rounds, const std::string& figures) {
  FileResult r;
  r.name = BaseName(path);
  r.from = from;
  r.file_mib = FileBytes(path) / kMiB;
  const std::vector<std::string> iconv_argv = {"iconv", "-f", from, "-t", "UTF-8", path};
  {
    // The decoded size, and whether the store's decoder reads the file as
    // glibc's iconv does.
    const DecodedText decoded = DecodeText(ReadAll(path));
    r.decoded_mib = static_cast<double>(decoded.text.size()) / kMiB;
    // CaptureOutput is empty when iconv fails, so a failed conversion of a text that is not empty
    // shows as a difference.
    r.same_as_iconv = decoded.text.view() == CaptureOutput(iconv_argv);
  }
  // Once each, so that the file and the programs are in the page cache.
  RunProcess({"cat", path});
  // Neither this run nor its figures are kept.
  RunProcess({loader, path}, {}, figures);

  std::vector<double> towari, wc, iconv, cat, loaded, peak, iconv_rss;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 4; ++k) {
      // Each round starts one program later: round 0 runs cases 0, 1, 2, 3, round 1 runs 1, 2, 3,
      // 0. After four rounds each program has had each place once, so none gains steadily from
      // what ran before it.
      switch ((round + k) % 4) {
        case 0: {
          const ProcessRun run = RunProcess({loader, path}, {}, figures);
          // Read before the next loader run replaces the file. Reading happens after the process
          // was timed, so it adds nothing to run.millis.
          const LoadFigures f = ReadFigures(figures);
          if (!run.ok || !f.ok) {
            std::cerr << "load_bench: towari_load failed on " << path << "\n";
            std::exit(1);
          }
          towari.push_back(run.millis);
          loaded.push_back(static_cast<double>(f.loaded_kb - f.rest_kb) / 1024);
          peak.push_back(static_cast<double>(f.peak_kb - f.rest_kb) / 1024);
          r.lines = f.lines;
          r.encoding = f.encoding;
          break;
        }
        case 1: {
          const ProcessRun run = RunProcess({"wc", "-l", path});
          if (!run.ok) std::exit(1);
          wc.push_back(run.millis);
          break;
        }
        case 2: {
          const ProcessRun run = RunProcess(iconv_argv);
          if (!run.ok) {
            std::cerr << "load_bench: iconv -f " << from << " failed on " << path << "\n";
            std::exit(1);
          }
          iconv.push_back(run.millis);
          // The whole process's peak, with no start-up share taken off, so it does not compare
          // directly with the loader's figures above.
          iconv_rss.push_back(static_cast<double>(run.max_rss_kb) / 1024);
          break;
        }
        case 3: {
          const ProcessRun run = RunProcess({"cat", path});
          if (!run.ok) std::exit(1);
          cat.push_back(run.millis);
          break;
        }
      }
    }
  }
  r.towari = Summarize(towari);
  r.wc = Summarize(wc);
  r.iconv = Summarize(iconv);
  r.cat = Summarize(cat);
  r.loaded_mib = Summarize(loaded);
  r.peak_mib = Summarize(peak);
  r.iconv_rss_mib = Summarize(iconv_rss);
  return r;
}

// Two decimals below 10 and one from there on: 3.456 gives 3.46×, 12.34 gives 12.3×.
std::string Ratio(double a, double b) { return Fixed(a / b, a / b < 10 ? 2 : 1) + "×"; }

// Measures every file before printing anything, then prints the time table and the memory table
// from the same results. `rounds` of 0 lets each file's size choose the number. Returns 2 on a
// malformed argument.
int Compare(const std::string& loader, const std::vector<std::string>& files_from, int rounds) {
  // The process id keeps the figures of benchmarks running at the same time apart.
  const std::string figures =
      std::filesystem::temp_directory_path() / ("towari-load-" + std::to_string(getpid()));
  std::vector<FileResult> results;
  for (const auto& file_from : files_from) {
    // The last colon splits, so a path may hold colons itself: a:b.txt:CP932 is the file a:b.txt
    // in CP932.
    const std::size_t colon = file_from.rfind(':');
    if (colon == std::string::npos) {
      std::cerr << "load_bench: " << file_from << " is not FILE:FROM\n";
      return 2;
    }
    const std::string path = file_from.substr(0, colon);
    // Large files take long enough to need fewer samples: 20 MiB gets 7 rounds, exactly 16 MiB
    // still gets 15.
    const int n = rounds > 0 ? rounds : FileBytes(path) > 16 * kMiB ? 7 : 15;
    // Progress goes to stderr, so that redirected stdout holds just the tables.
    std::cerr << "  " << BaseName(path) << " ...\n";
    results.push_back(Measure(loader, path, file_from.substr(colon + 1), n, figures));
  }
  std::filesystem::remove(figures);

  std::cout << "## Loading: whole processes, ms, median (min–max) of "
            << results.front().towari.count << " interleaved rounds\n\n";
  Table t({"file", "MiB", "read as", "lines", "towari_load", "wc -l", "iconv -f X -t UTF-8",
           "cat", "towari ÷ wc -l", "towari ÷ iconv", "goal: ≤ 10 × wc -l and < iconv",
           "text = iconv's"});
  for (const auto& r : results) {
    // Both halves must hold. With wc at 5 ms and iconv at 60 ms, 45 ms is met; 55 ms is missed,
    // though still faster than iconv.
    const bool met = r.towari.median <= 10 * r.wc.median && r.towari.median < r.iconv.median;
    t.Row({r.name, Fixed(r.file_mib, 1), r.encoding, std::to_string(r.lines), Format(r.towari, 1),
           Format(r.wc, 1), Format(r.iconv, 1), Format(r.cat, 1), Ratio(r.towari.median, r.wc.median),
           Ratio(r.towari.median, r.iconv.median), met ? "met" : "MISSED",
           r.same_as_iconv ? "yes" : "NO"});
  }
  t.Print();

  std::cout << "\n## Loading: memory of towari_load, MiB above its VmRSS before the load, "
               "median (min–max)\n\n"
            << "Limit: 1.3 × the decoded text + 16 bytes per line.\n\n";
  Table m({"file", "decoded MiB", "lines", "resident with the text", "÷ decoded",
           "peak while loading", "÷ decoded", "limit", "met", "iconv peak RSS"});
  for (const auto& r : results) {
    // 100 MiB decoded with 1,048,576 lines allows 130 + 16 = 146 MiB.
    const double limit = 1.3 * r.decoded_mib + 16.0 * static_cast<double>(r.lines) / kMiB;
    const bool met = r.loaded_mib.median <= limit && r.peak_mib.median <= limit;
    m.Row({r.name, Fixed(r.decoded_mib, 1), std::to_string(r.lines), Format(r.loaded_mib, 1),
           Fixed(r.loaded_mib.median / r.decoded_mib, 2), Format(r.peak_mib, 1),
           Fixed(r.peak_mib.median / r.decoded_mib, 2), Fixed(limit, 1), met ? "yes" : "NO",
           Fixed(r.iconv_rss_mib.median, 1)});
  }
  m.Print();
  return 0;
}

// ---- converters alone ----

// ICU's converter to UTF-8 through a pivot, as a plain caller would use it.
double IcuMillis(const char* from, const std::string& in, std::string& out) {
  UErrorCode st = U_ZERO_ERROR;
  UConverter* src = ucnv_open(from, &st);
  UConverter* dst = ucnv_open("UTF-8", &st);
  if (U_FAILURE(st)) std::exit(1);
  // resize also fills new memory, so its pages are touched before the clock starts. Later rounds
  // pass the same string and reuse its storage.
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
  // t has moved to the end of what was written; the spare room is cut off so that the caller can
  // compare the text.
  out.resize(static_cast<std::size_t>(t - out.data()));
  ucnv_close(src);
  ucnv_close(dst);
  return ms;
}

int Decoders(const std::vector<std::string>& files) {
  std::cout << "## Converters alone, to UTF-8 in memory, MB/s of input, median (min–max) of 5\n\n"
            << "ICU writes into memory already touched; the store's DecodeAs allocates and\n"
            << "first touches its output, on up to 8 threads for large inputs.\n\n";
  Table t({"file", "encoding", "ICU ucnv_convertEx", "the store's DecodeAs", "same output"});
  for (const auto& path : files) {
    const std::string bytes = ReadAll(path);
    const Detection d = DetectEncoding(bytes);
    // Both converters get the bytes after the byte order mark, so their outputs can match. The
    // view points into `bytes`, which must outlive it.
    const std::string_view body = std::string_view(bytes).substr(d.bom_size);
    // Millions of bytes here, not MiB.
    const double mb = static_cast<double>(body.size()) / 1e6;
    std::vector<double> icu, store;
    std::string icu_out;
    bool same = true;
    for (int round = 0; round < 5; ++round) {
      // Input size over seconds: 48 MB in 120 ms is 400 MB/s. The copy of body is made before
      // IcuMillis starts its clock.
      icu.push_back(mb / (IcuMillis(EncodingName(d.encoding), std::string(body), icu_out) / 1000));
      const auto start = Clock::now();
      const DecodedText decoded = DecodeAs(d.encoding, body);
      store.push_back(mb / (MillisSince(start) / 1000));
      // One differing round is enough for a NO. The comparison comes after the time was taken.
      same = same && decoded.text.view() == icu_out;
    }
    t.Row({BaseName(path), EncodingName(d.encoding), Format(Summarize(icu), 0),
           Format(Summarize(store), 0), same ? "yes" : "NO"});
  }
  t.Print();
  return 0;
}

}  // namespace
}  // namespace towari::bench

int main(int argc, char** argv) {
  using namespace towari::bench;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--decoders") {
    args.erase(args.begin());
    return args.empty() ? 2 : Decoders(args);
  }
  // 0 stands for no choice made. A given number is raised to at least 1, so --rounds 0 or a word
  // that is no number means one round, not the choice by size.
  int rounds = 0;
  if (args.size() >= 2 && args[0] == "--rounds") {
    rounds = std::max(1, std::atoi(args[1].c_str()));
    args.erase(args.begin(), args.begin() + 2);
  }
  // Also catches --rounds without a value and unknown options in first place. Compare relies on at
  // least one file being left, since it reads results.front().
  if (args.empty() || args[0].starts_with("--")) {
    std::cerr << "usage: load_bench [--rounds N] FILE:FROM... | load_bench --decoders FILE...\n";
    return 2;
  }
  // towari_load is built beside this program.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  // self is the resolved path of the running executable, so the loader is found whatever the
  // current directory or the name this was started by.
  return Compare((self.parent_path() / "towari_load").string(), args, rounds);
}
