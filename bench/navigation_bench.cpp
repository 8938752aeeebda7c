// navigation_bench: find and breaking lines again in a loaded text.
//
//   navigation_bench [--rounds N] FILE...
//
// For each file: the time of a find that answers (a match near the end,
// forward and backward from the far end), of one that finds nothing (the
// whole text searched), with case and width folded, and of breaking the
// whole text again at 40 columns and back at 111. The first find of the run
// also makes the fold tables; it is reported on its own.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "towari/file_text_store.h"

namespace towari::bench {
namespace {

template <typename F>
Summary Time(int rounds, const F& f) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    samples.push_back(MillisSince(start));
  }
  return Summarize(samples);
}

std::string LastLineText(FileTextStore& store) {
  char buffer[TextStore::kLineBufferSize];
  for (int i = store.GetLineCount() - 1; i >= 0; --i) {
    const int n = store.GetLine(i, buffer, sizeof buffer);
    std::string line(buffer, static_cast<std::size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.size() >= 12) return line.substr(0, 12);
  }
  return {};
}

}  // namespace

int Main(int argc, char** argv) {
  int rounds = 7;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: navigation_bench [--rounds N] FILE...\n");
    return 2;
  }
  std::printf("Find and breaking again, ms, median (min–max) of %d rounds; one process.\n\n", rounds);
  Table table({"file", "MB", "lines", "first find", "find near the end", "find back from the end",
               "find nothing", "find nothing, ｶﾞ", "break at 40", "break at 111"});
  for (const std::string& path : files) {
    FileTextStore store;
    if (!store.LoadFile(path).ok()) {
      std::fprintf(stderr, "navigation_bench: cannot load %s\n", path.c_str());
      return 1;
    }
    TextNavigation& nav = *store.Navigation();
    const std::uint64_t size = nav.LineStart(store.GetLineCount());
    const std::string tail = LastLineText(store);
    const FindQuery near{tail}, none{"見当たらない語句ＸＹＺ"}, voiced{"ｶﾞｲﾄﾞﾌﾞｯｸ無"};
    const auto first_start = Clock::now();
    nav.Find(FindQuery{"最初"}, 0, FindDirection::kForward);
    const double first = MillisSince(first_start);
    const Summary forward = Time(rounds, [&] { nav.Find(near, 0, FindDirection::kForward); });
    const Summary backward = Time(rounds, [&] { nav.Find(FindQuery{"見"}, size, FindDirection::kBackward); });
    const Summary nothing = Time(rounds, [&] { nav.Find(none, 0, FindDirection::kForward); });
    const Summary nothing_voiced = Time(rounds, [&] { nav.Find(voiced, 0, FindDirection::kForward); });
    std::vector<double> narrow, wide;
    for (int i = 0; i < rounds; ++i) {
      auto start = Clock::now();
      nav.SetWrapColumns(40);
      narrow.push_back(MillisSince(start));
      start = Clock::now();
      nav.SetWrapColumns(111);
      wide.push_back(MillisSince(start));
    }
    table.Row({path.substr(path.find_last_of('/') + 1), Fixed(static_cast<double>(size) / 1e6, 0),
               std::to_string(store.GetLineCount()), Fixed(first, 1), Format(forward, 1), Format(backward, 1),
               Format(nothing, 1), Format(nothing_voiced, 1), Format(Summarize(narrow), 0),
               Format(Summarize(wide), 0)});
  }
  table.Print();
  return 0;
}

}  // namespace towari::bench

int main(int argc, char** argv) { return towari::bench::Main(argc, argv); }
