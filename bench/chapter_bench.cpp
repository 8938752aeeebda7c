// chapter_bench: finding the chapters of a text on load, beside the load
// itself, on the same text (Google Benchmark).
//
//   chapter_bench [BENCHMARK FLAGS] [FILE]
//
// FILE is a UTF-8 text without a byte order mark, so that the store's
// decoded text is the file's bytes; without one, textgen writes a 100 MB
// web novel with 300 chapters into a temporary folder, removed at the end.
// Times, in this process: the store's LoadFile of FILE (its own threads
// included), and FindChapters over the store's lines as views of that text.
// Prints the ratio of the medians at the end: what chapters add to a load.
// Then the table of contents (目次) of that text opened, from its creation
// to its first paint (offscreen unless QT_QPA_PLATFORM says otherwise).
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTreeWidget>

#include <unistd.h>

#include <cstdio>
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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

// Keeps the medians of the repeated runs as they are reported.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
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

}  // namespace

int main(int argc, char** argv) {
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

  // The store's lines as views of the text, made once: the same slices the
  // store holds, since its text is the file's bytes.
  const std::string text = ReadAll(path);
  FileTextStore store;
  if (!store.LoadFile(path).ok() ||
      store.Navigation()->LineStart(store.GetLineCount()) != text.size()) {
    std::cerr << "chapter_bench: " << path << " does not load as UTF-8 of its own bytes\n";
    if (!generated.empty()) std::filesystem::remove_all(generated);
    return 1;
  }
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(store.GetLineCount()));
  for (int i = 0; i < store.GetLineCount(); ++i) {
    const std::uint64_t begin = store.Navigation()->LineStart(i);
    lines.push_back(std::string_view(text).substr(begin, store.Navigation()->LineStart(i + 1) - begin));
  }
  const std::size_t chapters = FindChapters(lines).size();

  benchmark::RegisterBenchmark("Load", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto loaded = std::make_unique<FileTextStore>();
      benchmark::DoNotOptimize(loaded->LoadFile(path));
      state.PauseTiming();
      loaded.reset();
      state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["lines"] = static_cast<double>(lines.size());
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("FindChapters", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FindChapters(lines));
    state.counters["chapters"] = static_cast<double>(chapters);
  })->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

  BookIndex book;
  book.Set(ChapterMarksOf(*store.Navigation(), store.GetLineCount()), *store.Navigation());
  benchmark::RegisterBenchmark("OpenToc", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto* box = new shell::TocBox(
          nullptr, {[&]() -> const BookIndex& { return book; }, [&] { return std::optional<int>(lines.size() / 2); },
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
  const double load = reporter.Median("Load"), find = reporter.Median("FindChapters");
  if (load > 0 && find > 0) {
    std::printf("\n%s: %.1f MB, %zu lines, %zu chapters; load %.1f ms, chapters %.2f ms: "
                "chapters ÷ load = %.1f %%\n",
                std::filesystem::path(path).filename().c_str(),
                static_cast<double>(text.size()) / 1e6, lines.size(), chapters, load, find,
                100 * find / load);
  }
  if (const double toc = reporter.Median("OpenToc"); toc > 0) {
    std::printf("目次 of %zu chapters opened in %.1f ms (median)\n", book.chapters().size(), toc);
  }
  if (!generated.empty()) std::filesystem::remove_all(generated);
  return 0;
}
