// chapter_bench: what knowing a text's chapters adds to its load, as the
// program does both, beside the load alone (Google Benchmark).
//
//   chapter_bench [BENCHMARK FLAGS] [FILE]
//
// FILE is a UTF-8 text without a byte order mark, so that the store's
// decoded text is the file's bytes; without one, textgen writes a 100 MB
// web novel with 300 chapters into a temporary folder, removed at the end.
// Times, in this process, the rows interleaved at random, each repeated:
//   Load          the store's LoadFile of FILE (its own threads included)
//                 with no chapters looked for
//   LoadChapters  the same load as the program makes it, and then the
//                 chapters as the program gets them from the store
//                 (ChapterMarksOf: everything from the loaded text to the
//                 list of ChapterMark)
//   Chapters      that last step alone, on a text already loaded
// and prints the medians' ratios against the goal: chapters add at most
// 10 % to the load. A store that finds no chapters as it loads (an older
// build of this tree) has its Load row as the load alone and the work in
// ChapterMarksOf. Then the table of contents (目次) of that text opened,
// from its creation to its first paint (offscreen unless QT_QPA_PLATFORM
// says otherwise).
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTreeWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "towari/aozora.h"
#include "towari/chapters.h"
#include "towari/book_index.h"
#include "towari/file_text_store.h"
#include "toc_box.h"

namespace {

using namespace towari;

// Keeps the medians of the repeated runs as they are reported.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the table goes into Markdown files, where colour codes are noise.
  MedianReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        unit_ = run.time_unit;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) const {
    const auto it = medians_.find(name);
    return it == medians_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> medians_;
  benchmark::TimeUnit unit_ = benchmark::kMillisecond;
};

// A load that looks for no chapters, where the store would (a store that
// does not has no switch).
template <typename Store>
void WithoutChapters(Store& store) {
  if constexpr (requires { store.SetFindHeadings(false); }) store.SetFindHeadings(false);
}
template <typename Store>
bool FoundOnLoad(const Store& store) {
  if constexpr (requires { store.HeadingsFound(); }) return store.HeadingsFound().has_value();
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The rows taken in turns, so that the machine's ups and downs fall on
  // all of them alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(argv + 1, argv + argc, [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
      })) {
    args.insert(args.begin() + 1, interleave.data());
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  std::string path = argc > 1 ? argv[1] : "";
  std::filesystem::path generated;
  if (path.empty()) {
    generated = std::filesystem::temp_directory_path() /
                ("towari-chapters-" + std::to_string(getpid()));
    std::filesystem::create_directories(generated);
    std::cerr << "chapter_bench: writing a 100 MB web novel into " << generated << "\n";
    if (!towari::bench::RunProcess({TEXTGEN_BINARY, generated.string(), "100M", "webnovel"}).ok) {
      std::cerr << "chapter_bench: textgen failed\n";
      std::filesystem::remove_all(generated);
      return 1;
    }
    path = (generated / "webnovel-100M.txt").string();
  }

  const std::uint64_t bytes = std::filesystem::file_size(path);
  FileTextStore store;
  if (!store.LoadFile(path).ok() || store.Navigation()->LineStart(store.GetLineCount()) != bytes) {
    std::cerr << "chapter_bench: " << path << " does not load as UTF-8 of its own bytes\n";
    if (!generated.empty()) std::filesystem::remove_all(generated);
    return 1;
  }
  const int lines = store.GetLineCount();
  const std::vector<ChapterMark> marks = ChapterMarksOf(*store.Navigation(), lines);
  // The same chapters as FindChapters finds in the store's lines.
  if (marks != ChapterMarksOfLines(LineViews(*store.Navigation(), lines))) {
    std::cerr << "chapter_bench: the store's chapters are not those of its lines\n";
    if (!generated.empty()) std::filesystem::remove_all(generated);
    return 1;
  }
  const bool found_on_load = FoundOnLoad(store);
  const auto load = [&](benchmark::State& state, bool chapters) {
    for (auto _ : state) {
      auto loaded = std::make_unique<FileTextStore>();
      if (!chapters) WithoutChapters(*loaded);
      benchmark::DoNotOptimize(loaded->LoadFile(path));
      if (chapters) benchmark::DoNotOptimize(ChapterMarksOf(*loaded->Navigation(), loaded->GetLineCount()));
      state.PauseTiming();
      loaded.reset();
      state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["lines"] = lines;
    if (chapters) state.counters["chapters"] = static_cast<double>(marks.size());
  };
  benchmark::RegisterBenchmark("Load", load, false)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("LoadChapters", load, true)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("Chapters", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ChapterMarksOf(*store.Navigation(), lines));
    state.counters["chapters"] = static_cast<double>(marks.size());
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

  BookIndex book;
  book.Set(marks, *store.Navigation());
  benchmark::RegisterBenchmark("OpenToc", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto* box = new shell::TocBox(
          nullptr, {[&]() -> const BookIndex& { return book; }, [&] { return std::optional<int>(lines / 2); },
                    [&] { return store.GetLineCount(); }},
          [](int) {});
      box->Open();
      box->list()->repaint();
      QApplication::processEvents();
      state.PauseTiming();
      delete box;
      QApplication::processEvents();
      state.ResumeTiming();
    }
    state.counters["chapters"] = static_cast<double>(book.chapters().size());
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double alone = reporter.Median("Load"), with = reporter.Median("LoadChapters"),
               after = reporter.Median("Chapters");
  if (alone > 0 && with > 0) {
    std::printf("\n%s: %.1f MB, %d lines, %zu chapters (found %s)\n",
                std::filesystem::path(path).filename().c_str(), static_cast<double>(bytes) / 1e6, lines,
                marks.size(), found_on_load ? "as the store numbers the lines" : "in the lines after the load");
    const double added = 100 * (with - alone) / alone;
    std::printf("load alone %.1f ms, load + chapters %.1f ms: chapters add %.1f %% (goal ≤ 10 %%: %s)\n",
                alone, with, added, added <= 10 ? "met" : "MISSED");
    std::printf("chapters from the loaded text (ChapterMarksOf) %.2f ms = %.1f %% of the load alone\n", after,
                100 * after / alone);
  }
  if (const double toc = reporter.Median("OpenToc"); toc > 0) {
    std::printf("目次 of %zu chapters opened in %.1f ms (median)\n", book.chapters().size(), toc);
  }
  if (!generated.empty()) std::filesystem::remove_all(generated);
  return 0;
}
