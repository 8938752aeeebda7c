# desktop.sh: a private headless desktop for the scripts (sourced, not run).
#   desktop_start [tray]   Xvfb on a free display, openbox (and tint2), DISPLAY set
#   desktop_stop           ends what desktop_start and desktop_spawn started
#   desktop_spawn CMD...   starts a process that desktop_stop will end
#   wait_for CMD...        polls until CMD succeeds (10 s)
#   window_of_pid PID      waits for a managed window of the process; prints it

desktop_pids=()
desktop_dir=$(mktemp -d)

wait_for() {
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "timed out: $*" >&2
  return 1
}

desktop_spawn() {
  # An explicit stdin: a background job would otherwise read /dev/null.
  "$@" <&0 &
  desktop_pids+=($!)
}

desktop_start() {
  export XDG_RUNTIME_DIR="$desktop_dir/run"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  # A server that goes away while the desktop comes up (seen once in CI, its
  # cause unknown) gets two more tries before the caller is told.
  local try
  for try in 1 2 3; do
    desktop_try_start "${1:-}" && return 0
    echo "desktop.sh: the desktop did not come up (try $try of 3)" >&2
    sed 's/^/  Xvfb: /' "$desktop_dir/xvfb.log" >&2 2>/dev/null || true
    desktop_stop_processes
  done
  return 1
}

desktop_try_start() {
  rm -f "$desktop_dir/display"
  exec 3>"$desktop_dir/display"
  Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 2>"$desktop_dir/xvfb.log" &
  desktop_pids+=($!)
  exec 3>&-
  wait_for test -s "$desktop_dir/display" || return 1
  export DISPLAY=":$(cat "$desktop_dir/display")"
  wait_for xprop -root || return 1
  desktop_spawn openbox --sm-disable 2>/dev/null
  wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' || return 1
  # openbox is ready once it manages a window: a map request sent earlier is lost.
  xeyes -geometry 10x10 &
  local probe=$!
  wait_for sh -c "xprop -root _NET_CLIENT_LIST | grep -q '#.*0x'"
  local ready=$?
  kill $probe 2>/dev/null
  wait $probe 2>/dev/null || true
  [ $ready -eq 0 ] || return 1
  if [ "$1" = tray ]; then
    desktop_spawn tint2 2>/dev/null
    wait_for sh -c 'xprop -root _NET_CLIENT_LIST | grep -q ","' || return 1
  fi
}

desktop_stop_processes() {
  for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
    kill "${desktop_pids[i]}" 2>/dev/null || true
    wait "${desktop_pids[i]}" 2>/dev/null || true
  done
  desktop_pids=()
}

desktop_stop() {
  desktop_stop_processes
  rm -rf "$desktop_dir"
}

window_of_pid() {
  local pid=$1
  for _ in $(seq 400); do
    for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed -n 's/.*# //p' | tr -d ','); do
      if xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then
        echo "$w"
        return 0
      fi
    done
    sleep 0.05
  done
  return 1
}
