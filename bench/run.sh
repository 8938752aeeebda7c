#!/usr/bin/env bash
# Builds the benchmarks and runs every one of them, printing their tables
# (Markdown) on stdout. Input files are generated in a temporary folder that
# is deleted at the end, also on failure or Ctrl-C; each benchmark starts its
# own Xvfb and openbox.
#
#   bench/run.sh                     all figures of docs/performance.md
#   bench/run.sh --quick             no 1 GB files, fewer rounds (a smoke run)
#   bench/run.sh --baseline REV      the same benchmarks built against the
#                                    core, platform layer (text store, X11
#                                    backend) and shell of git revision REV,
#                                    to compare before and after
#
# BUILD_DIR (default: build-bench next to the sources) is the build folder;
# TMPDIR where the files go (about 4.5 GB with the 1 GB files).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
quick=0
baseline=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --baseline) baseline=${2:?--baseline needs a revision}; shift ;;
    *) echo "usage: $0 [--quick] [--baseline REV]" >&2; exit 2 ;;
  esac
  shift
done

for tool in cmake Xvfb openbox xdotool wmctrl wc cat df; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/towari-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The sources to measure: this tree, or this tree's benchmarks over the
# measured layers of another revision.
src=$top
if [ -n "$baseline" ]; then
  src=$work/src
  mkdir -p "$src"
  (cd "$top" && git ls-files -z --cached --others --exclude-standard | tar -c --null -T - 2>/dev/null) |
    tar -x -C "$src"
  # The shell goes with them: it is built on the layers' interfaces.
  rm -rf "$src/core" "$src/platform" "$src/shell"
  (cd "$top" && git archive "$baseline" core platform shell) | tar -x -C "$src"
  build=$work/build
fi

echo "Building in $build ..." >&2
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOWARI_BENCH=ON -DBUILD_TESTING=ON \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target display_bench program_bench load_bench textgen startup_bench \
  >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
bench=$build/bench

sizes=(1M 100M 1G)
display_args=()
program_args=()
load_files=()
if [ "$quick" = 1 ]; then
  sizes=(1M 100M)
  display_args=(--rounds 2 --steps 50 --tool-calls 4)
  program_args=(--desktops 1 --presses 20)
fi
# Room for the 1 GB files (about 4.3 GB) and their copies in the page cache.
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [[ " ${sizes[*]} " == *" 1G "* ]] && [ "$free_kb" -lt $((6 * 1024 * 1024)) ]; then
  echo "run.sh: only $((free_kb / 1024)) MB free in $work: leaving out the 1 GB files" >&2
  sizes=(1M 100M)
fi

echo "# towari benchmarks"
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')),"
echo "$(uname -sr); sources: $(cd "$top" && git rev-parse --short HEAD)${baseline:+, layers measured from $baseline}"
echo

echo "Generating ${sizes[*]} files ..." >&2
"$bench/textgen" "$work" "${sizes[@]}" >"$work/files.txt"
for size in "${sizes[@]}"; do
  for name in utf8-short utf8-long cp932-short cp932-long; do
    load_files+=("$work/$name-$size.txt")
  done
done

echo "Display step ..." >&2
"$bench/display_bench" "${display_args[@]}"
echo
echo "The real program's display step ..." >&2
"$bench/program_bench" "${program_args[@]}"
echo
echo "Loading ..." >&2
"$bench/load_bench" "${load_files[@]}"
echo
"$bench/load_bench" --decoders "$work/cp932-short-100M.txt"
echo
echo "Start-up ..." >&2
"$bench/startup_bench" "$work/utf8-short-100M.txt" "$work/cp932-short-100M.txt"
