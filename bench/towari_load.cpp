// towari_load: what the program does with a file the user opens, and no
// more: one FileTextStore::LoadFile, the first line copied out, the line
// count. load_bench times it as a whole process, beside wc -l, iconv and cat.
//
//   towari_load FILE
//
// Prints "LINES ENCODING REST_KB LOADED_KB PEAK_KB": the line count, what the
// text was decoded from, and this process's VmRSS before the load, VmRSS
// with the text loaded and VmHWM. Exits 1 when the load fails.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_util.h"
#include "towari/file_text_store.h"

int main(int argc, char** argv) {
  using namespace towari;
  if (argc != 2) {
    std::fprintf(stderr, "usage: towari_load FILE\n");
    return 2;
  }
  const long rest = bench::StatusKb(getpid(), "VmRSS");
  FileTextStore store;
  const LoadResult result = store.LoadFile(argv[1]);
  char line[TextStore::kLineBufferSize];
  store.GetLine(0, line, sizeof line);
  const int lines = store.GetLineCount();
  if (!result.ok()) return 1;
  std::printf("%d %s %ld %ld %ld\n", lines, result.encoding.c_str(), rest,
              bench::StatusKb(getpid(), "VmRSS"), bench::StatusKb(getpid(), "VmHWM"));
  return 0;
}
