#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest (the cross build's emulator,
# set by scripts/wine-tests.sh), with its exit status.
#
# Under Wine a test process has been seen to end at once with no output at
# all, not even the test runner's first line: Wine did not start it, and no
# test ran. Such a run is made once more, and the log says so. A run that
# printed anything is never run again, whatever its status.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENT ...]
set -uo pipefail

out=$(mktemp "${TMPDIR:-/tmp}/towari-wine-run.XXXXXX")
child=
# ctest ends this script on a timeout: the program goes with it, and what it
# printed so far is shown.
trap '[ -n "$child" ] && kill "$child" 2>/dev/null; cat "$out"; rm -f "$out"; exit 143' TERM INT
trap 'rm -f "$out"' EXIT

run() {
  wine "$@" </dev/null >"$out" 2>&1 &
  child=$!
  wait "$child"
  status=$?
  child=
}

run "$@"
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run: ${1##*/} ended with status $status and no output: Wine did not start it; running it once more" >&2
  run "$@"
fi
cat "$out"
exit "$status"
