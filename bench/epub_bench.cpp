// epub_bench: loading an EPUB book beside the same text as a plain file.
//
//   epub_bench [--rounds N] TEXT
//
// TEXT is a UTF-8 text (textgen writes one: `textgen DIR 50M novel`). Its
// paragraphs go into a book of XHTML documents of about 256 KB each, one <p>
// a paragraph, with a navigation document listing them; the same paragraphs
// are written as a plain UTF-8 file. Each round runs towari_load on both, as
// whole processes, and prints the time and the peak memory of each.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "make_epub.h"

namespace towari::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::string Escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

int Main(int argc, char** argv) {
  int rounds = 5;
  int i = 1;
  if (argc > 2 && std::string(argv[1]) == "--rounds") {
    rounds = std::atoi(argv[2]);
    i = 3;
  }
  if (i + 1 != argc || rounds < 1) {
    std::fprintf(stderr, "usage: epub_bench [--rounds N] TEXT\n");
    return 2;
  }
  std::ifstream in(argv[i], std::ios::binary);
  std::vector<test::BookDocument> docs;
  std::string plain, body, nav, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    plain += line + "\n";
    body += "<p>" + Escaped(line) + "</p>\n";
    if (body.size() > (256u << 10)) {
      docs.push_back({"c" + std::to_string(docs.size()) + ".xhtml", std::move(body)});
      nav += "<li><a href=\"" + docs.back().name + "\">" + std::to_string(docs.size()) + "</a></li>";
      body.clear();
    }
  }
  if (!body.empty()) docs.push_back({"c" + std::to_string(docs.size()) + ".xhtml", std::move(body)});
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("epub_bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string book = (dir / "book.epub").string(), text = (dir / "book.txt").string();
  {
    const std::string zipped = test::MakeZip(test::BookEntries(docs, nav));
    if (zipped.empty() || !test::WriteFile(book, zipped) || !test::WriteFile(text, plain)) {
      std::fprintf(stderr, "epub_bench: could not write the files\n");
      return 1;
    }
    std::printf("book: %.1f MiB packed, %zu documents; text: %.1f MiB\n\n", zipped.size() / kMiB, docs.size(),
                plain.size() / kMiB);
  }
  const std::string loader = (std::filesystem::path(argv[0]).parent_path() / "towari_load").string();
  Table table({"file", "load ms", "peak MiB", "lines"});
  for (const std::string& path : {text, book}) {
    std::vector<double> ms, peak;
    std::string lines;
    for (int r = 0; r < rounds; ++r) {
      const std::string out = (dir / "figures").string();
      const ProcessRun run = RunProcess({loader, path}, {}, out);
      if (!run.ok) {
        std::fprintf(stderr, "epub_bench: towari_load %s failed\n", path.c_str());
        return 1;
      }
      std::ifstream f(out);
      f >> lines;
      ms.push_back(run.millis);
      peak.push_back(run.max_rss_kb / 1024.0);
    }
    table.Row({std::filesystem::path(path).filename().string(), Format(Summarize(ms), 0), Format(Summarize(peak), 0),
               lines});
  }
  table.Print();
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace towari::bench

int main(int argc, char** argv) { return towari::bench::Main(argc, argv); }
