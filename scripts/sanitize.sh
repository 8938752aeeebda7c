#!/usr/bin/env bash
# Builds everything the tests need with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in their own build folder, and runs the whole
# ctest suite once under them. The real-window tests start the sanitized
# program binary, so its findings count as well: every sanitized process
# writes its reports to one folder, and any report fails the run.
#
#   scripts/sanitize.sh [extra ctest arguments, e.g. -L core]
#   BUILD=/path CXX=g++ scripts/sanitize.sh
#
# clang by default: gcc's UBSan prints to stderr whatever log_path says, and
# the reports of a program started by a test would then be lost in its log.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$top/build-asan}
jobs=$(nproc)
cxx=$(command -v "${CXX:-clang++}" || true)
if [ -z "$cxx" ]; then
  echo "sanitize.sh: no C++ compiler ${CXX:-clang++}" >&2
  exit 2
fi
# A folder configured with another compiler cannot switch: start it afresh.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi

san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
reports="$build/sanitizer-reports"

# Also while building: gtest_discover_tests runs the test binaries.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$top/tests/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
rm -rf "$reports"
mkdir -p "$reports"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" -DCMAKE_MODULE_LINKER_FLAGS="$san" \
  -DTOWARI_BENCH=OFF -DTOWARI_FUZZ=OFF -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j "$jobs"

if compgen -G "$reports/*" >/dev/null; then
  echo "sanitize.sh: findings while building (test discovery):" >&2
  cat "$reports"/* >&2
  exit 1
fi

set +e
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@"
ctest_rc=$?
set -e

found=0
for f in "$reports"/*; do
  [ -e "$f" ] || continue
  found=1
  echo "===== $f" >&2
  cat "$f" >&2
done
if [ "$found" -ne 0 ]; then
  echo "sanitize.sh: sanitizer reports above (kept in $reports)" >&2
  exit 1
fi
if [ "$ctest_rc" -ne 0 ]; then
  echo "sanitize.sh: ctest failed (exit $ctest_rc)" >&2
  exit "$ctest_rc"
fi
echo "sanitize.sh: suite passed, no sanitizer reports"
