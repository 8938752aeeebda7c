#!/usr/bin/env bash
# Builds the benchmarks and runs every one of them, printing their tables
# (Markdown) on stdout. Input files are generated in a temporary folder that
# is deleted at the end, also on failure or Ctrl-C; each benchmark starts its
# own Xvfb and openbox.
#
#   bench/run.sh                     all figures of docs/performance.md
#   bench/run.sh --quick             10 MB files, fewer rounds (a smoke run)
#   bench/run.sh --baseline REV      the same benchmarks built against the
#                                    core, text store, platform layer (X11
#                                    backend) and shell of git revision REV,
#                                    to compare before and after
#
# BUILD_DIR (default: build-bench next to the sources) is the build folder;
# TMPDIR where the files go (about 1.9 GB at most). program_bench, load_bench
# and startup_bench each print their figures against the goals (met /
# MISSED).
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

for tool in cmake Xvfb openbox xdotool wmctrl wc cat df iconv; do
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
  # The text engine lived under platform/ before it had a folder of its own;
  # the top CMakeLists.txt then goes with the revision, as it wires them.
  layers=(core platform shell text)
  (cd "$top" && git cat-file -e "$baseline:text" 2>/dev/null) || layers=(core platform shell CMakeLists.txt)
  rm -rf "$src/core" "$src/platform" "$src/shell" "$src/text"
  (cd "$top" && git archive "$baseline" "${layers[@]}") | tar -x -C "$src"
  build=$work/build
fi

echo "Building in $build ..." >&2
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOWARI_BENCH=ON -DBUILD_TESTING=ON \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$build" -j 4 --target display_bench program_bench xcb_floor load_bench towari_load textgen \
  startup_bench navigation_bench chapter_bench \
  >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
bench=$build/bench

size=100M   # each file in each encoding, cut at a line end
source_size=160M  # UTF-8 enough for 100 MiB in CP932, the shortest encoding
display_args=()
program_args=()
load_args=()
if [ "$quick" = 1 ]; then
  size=10M
  source_size=16M
  display_args=(--rounds 2 --steps 50 --tool-calls 4)
  program_args=(--desktops 1 --presses 20 --lone-steps 2)
  load_args=(--rounds 3)
fi
# Room for the files (about 1.9 GB) and their copies in the page cache.
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$quick" = 0 ] && [ "$free_kb" -lt $((3 * 1024 * 1024)) ]; then
  echo "run.sh: only $((free_kb / 1024)) MB free in $work, 3 GB needed (or --quick)" >&2
  exit 2
fi

echo "# towari benchmarks"
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')),"
echo "$(uname -sr); sources: $(cd "$top" && git rev-parse --short HEAD)${baseline:+, layers measured from $baseline}"
echo

# The loading files: two kinds of Japanese text (a novel with CR LF, notes
# and logs with LF) in every encoding the store reads, Western prose in
# Windows-1252, and the two hard shapes in UTF-8. textgen writes UTF-8; iconv
# makes the other encodings; each file is cut at a line end to $size.
echo "Generating files ..." >&2
"$bench/textgen" "$work" "$source_size" novel notes western >/dev/null
"$bench/textgen" "$work" "$size" oneline >/dev/null
"$bench/textgen" "$work" 5000000 empty >/dev/null
load_files=()
make_file() {  # SOURCE NAME ICONV_TO BOM CUT_UNIT FROM
  local out=$work/$2.txt
  { printf "$4"; iconv -f UTF-8 -t "$3" "$work/$1-$source_size.txt"; } >"$out"
  "$bench/textgen" cut "$out" "$size" $5
  load_files+=("$out:$6")
}
for kind in novel notes; do
  make_file "$kind" "$kind-utf8" UTF-8 "" "" UTF-8
  make_file "$kind" "$kind-utf16le-bom" UTF-16LE '\xff\xfe' utf16le UTF-16
  make_file "$kind" "$kind-utf16be-bom" UTF-16BE '\xfe\xff' utf16be UTF-16
  make_file "$kind" "$kind-cp932" CP932 "" "" CP932
  make_file "$kind" "$kind-eucjp" EUC-JP "" "" EUC-JP
done
make_file western western-cp1252 WINDOWS-1252 "" "" WINDOWS-1252
mv "$work/oneline-$size.txt" "$work/oneline-utf8.txt"
mv "$work/empty-5000000.txt" "$work/empty-5M-lines.txt"
load_files+=("$work/oneline-utf8.txt:UTF-8" "$work/empty-5M-lines.txt:UTF-8")
rm -f "$work"/*-"$source_size".txt

loadavg() { echo "Load average ($1): $(cut -d' ' -f1-3 /proc/loadavg)"; echo; }

echo "Display step ..." >&2
loadavg "before the display step"
"$bench/display_bench" "${display_args[@]}"
echo
echo "The real program's display step ..." >&2
loadavg "before the program's display step"
"$bench/program_bench" "${program_args[@]}"
echo
echo "Loading ..." >&2
loadavg "before loading"
"$bench/load_bench" "${load_args[@]}" "${load_files[@]}"
echo
loadavg "after loading"
"$bench/load_bench" --decoders "${load_files[@]%:*}"
echo
echo "Find and line width ..." >&2
"$bench/navigation_bench" "$work/novel-utf8.txt" "$work/notes-utf8.txt" "$work/novel-cp932.txt"
echo
echo "Chapters ..." >&2
"$bench/textgen" "$work" "$size" webnovel >/dev/null
"$bench/chapter_bench" --benchmark_color=false "$work/webnovel-$size.txt"
rm -f "$work/webnovel-$size.txt"
echo
echo "Start-up ..." >&2
loadavg "before start-up"
"$bench/startup_bench" "${load_files[@]%:*}"
echo
loadavg "at the end"
