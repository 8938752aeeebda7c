#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in their own build
# folder and runs each for a bounded time on a copy of its seed corpus.
# Exits non-zero when a target finds a crash, naming the reproducer.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 60; or FUZZ_SECONDS)
#   BUILD=/path FUZZ_RSS_MB=2048 FUZZ_JOBS=1 scripts/fuzz.sh
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$top/build-fuzz}
seconds=${1:-${FUZZ_SECONDS:-60}}
rss_mb=${FUZZ_RSS_MB:-2048}
targets=(numbers text_store)

cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then
  echo "fuzz.sh: clang++ not found (Debian: clang, libclang-rt-14-dev)" >&2
  exit 2
fi

# The libraries are instrumented for coverage but linked without libFuzzer's
# main; only the fuzz targets get it.
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $san" \
  -DCMAKE_EXE_LINKER_FLAGS="$san" \
  -DTOWARI_FUZZ=ON -DTOWARI_SHELL=OFF -DTOWARI_BENCH=OFF -DTOWARI_X11=OFF \
  -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target towari_fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/towari-fuzz.XXXXXX")
keep_work=0
cleanup() { [ "$keep_work" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for t in "${targets[@]}"; do
  bin="$build/tests/fuzz/fuzz_$t"
  corpus="$work/corpus/$t"
  artifacts="$work/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  cp "$top/tests/fuzz/corpus/$t/"* "$corpus/"
  dict=()
  [ -f "$top/tests/fuzz/$t.dict" ] && dict=(-dict="$top/tests/fuzz/$t.dict")
  echo "== fuzz_$t: ${seconds}s"
  start=$(date +%s)
  set +e
  "$bin" "$corpus" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb="$rss_mb" \
    -max_len=8192 -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    >"$work/$t.log" 2>&1
  rc=$?
  set -e
  tail -n 12 "$work/$t.log"
  echo "== fuzz_$t: exit $rc after $(( $(date +%s) - start ))s, corpus $(ls "$corpus" | wc -l) inputs"
  if [ "$rc" -ne 0 ]; then
    failed=1
    keep_work=1
    for a in "$artifacts"/*; do
      [ -e "$a" ] && echo "fuzz_$t: reproducer $a (run: $bin $a)"
    done
    echo "fuzz_$t: full log $work/$t.log"
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz.sh: a target failed; inputs and logs kept in $work" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
