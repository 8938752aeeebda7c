#!/usr/bin/env bash
# The README's first command, as a user runs it on a desktop: it must end by
# starting towari, whose window must appear. Run on a private headless desktop.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/desktop.sh"
trap desktop_stop EXIT
desktop_start
desktop_spawn bash "$top/scripts/bootstrap.sh" run >"$desktop_dir/run.log" 2>&1
# bootstrap.sh ends with exec: the program keeps the script's process id.
w=$(window_of_pid "${desktop_pids[-1]}") || { cat "$desktop_dir/run.log" >&2; exit 1; }
echo "bootstrap.sh run: window $w is up"
