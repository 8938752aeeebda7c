#!/usr/bin/env bash
# Cross-builds the core, the text store, the Win32 backend, the guardian and
# their tests with MinGW-w64 and runs them under Wine, on a private X server,
# in a fresh Wine prefix; compiles the Qt shell for Windows, syntax only,
# against Debian's Qt headers (there is no MinGW build of Qt to link with).
# Leaves no process behind; exits non-zero when anything fails.
#
#   scripts/wine-tests.sh [BUILD_DIR]     (default: build-win64 in the tree)
#
# TOWARI_WINE_RUNS=N runs the whole suite N times on the one prefix (default
# 1), TOWARI_WINE_JOBS=J with ctest -j J (default: the number of processors);
# each run's result and time is said, and any failed run fails the script.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build-win64}
start=$SECONDS
say() { echo "wine-tests: $*"; }
source "$top/scripts/packages.sh"

# ---- packages, only those missing ----
install_missing_packages cmake make g++-mingw-w64-x86-64 wine wine64 googletest xvfb qt6-base-dev

# ---- a private X server and Wine prefix, ended on any exit ----
tmp=$(mktemp -d "${TMPDIR:-/tmp}/towari-wine.XXXXXX")
xvfb_pid=
anchor_pid=
cleanup() {
  local status=$?
  set +e
  [ -n "$anchor_pid" ] && kill "$anchor_pid" 2>/dev/null
  if [ -d "$tmp/prefix" ]; then
    # Ends every process of this prefix (explorer, services, strays), then waits.
    WINEPREFIX="$tmp/prefix" timeout 30 wineserver -k 2>/dev/null
    WINEPREFIX="$tmp/prefix" timeout 30 wineserver -w 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export WINEPREFIX="$tmp/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
export DBUS_SESSION_BUS_ADDRESS=disabled:   # else Wine leaves a dbus-daemon behind

# Xvfb picks a free display and names it on fd 3.
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" </dev/null \
  >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
read -r -t 20 display <"$tmp/display" || true
[ -n "$display" ] || { say "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=":$display"

# The warm-up order matters: a server started later by a test would hold the
# test runner's output pipe open, and one started before the prefix exists
# makes every test slow.
say "making the Wine prefix"
timeout 180 wineboot -i </dev/null >/dev/null 2>&1
timeout 60 wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1
# Unmanaged windows: without a window manager, destroying a managed window
# costs two seconds.
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  </dev/null >/dev/null 2>&1

# ---- build ----
# Everything but Qt: the benchmarks and the POSIX-only tests are left out by
# CMake itself, as on any Windows build.
say "configuring $build"
cmake -S "$top" -B "$build" --toolchain "$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DTOWARI_X11=OFF -DTOWARI_SHELL=OFF >/dev/null
say "building"
timeout 900 cmake --build "$build" -j "$(nproc)"

# The Qt shell and its tests for Windows, syntax only: Debian's Qt headers
# are those of a Linux build (its qconfig.h), but every Windows branch of our
# own code, and of the Qt headers it uses, is compiled.
qt=/usr/include/x86_64-linux-gnu/qt6
say "compiling the shell and its tests for Windows against $qt (syntax only)"
for source in "$top"/shell/*.cpp "$top"/tests/shell/*.cpp; do
  x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror \
    -DUNICODE -D_UNICODE -DNOMINMAX -DTOWARI_VERSION='"0"' -DTOWARI_ENGLISH_TS='"0"' \
    -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_NETWORK_LIB -DQT_TESTLIB_LIB \
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" \
    -isystem "$qt/QtNetwork" -isystem "$qt/QtTest" -isystem /usr/src/googletest/googletest/include \
    -I"$top/shell" -I"$top/tests/shell" -I"$top/core/include" -I"$top/platform/include" \
    -I"$top/platform/win32/include" -I"$top/text/include" \
    -I"$top/platform/guardian/include" -I"$top/tests/fakes/include" \
    -I"$build/platform/include" "$source"
done

# ---- tests ----
# One window kept open for the whole run: explorer.exe quits with the last
# window, and starting it again costs each test seconds.
mkfifo "$tmp/anchor"
wine "$build/tests/win32/towari_title_helper.exe" "towari wine-tests anchor" \
  </dev/null >"$tmp/anchor" 2>/dev/null &
anchor_pid=$!
ready=
read -r -t 60 ready <"$tmp/anchor" || true
case "$ready" in ready*) ;; *) say "the anchor window did not open"; exit 1 ;; esac

# Each test runs through scripts/wine-run.sh (the toolchain's emulator),
# which runs once more, and says so, a test process that Wine ended at once
# with no output at all; never one that printed anything. No test reads its
# standard input, and none may hold a caller's.
runs=${TOWARI_WINE_RUNS:-1}
jobs=${TOWARI_WINE_JOBS:-$(nproc)}
failed_runs=0
for ((run = 1; run <= runs; run++)); do
  say "running the tests (run $run of $runs, -j $jobs)"
  run_start=$SECONDS
  if timeout 900 ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 </dev/null; then
    say "run $run of $runs passed in $((SECONDS - run_start)) s"
  else
    failed_runs=$((failed_runs + 1))
    say "run $run of $runs FAILED in $((SECONDS - run_start)) s"
  fi
done
[ "$failed_runs" -eq 0 ] || { say "$failed_runs of $runs runs failed"; exit 1; }
say "done in $((SECONDS - start)) s"
