#!/usr/bin/env bash
# Takes the README's screenshots (docs/*.png) of the built program on a
# private headless desktop: the main window reading a file into another
# window's title, the compact view, and the About box.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
towari="${1:-$top/build/shell/towari}"
client="${2:-$top/build/tests/helpers/towari_title_client}"
out="$top/docs"
work=$(mktemp -d)
pids=()
cleanup() { for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8
mkdir -m 700 "$XDG_RUNTIME_DIR"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 2>/dev/null & pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable 2>/dev/null & pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do sleep 0.05; done
# openbox is ready once it manages a window: a map request sent earlier is lost.
xeyes -geometry 10x10 & probe=$!
until xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '#.*0x'; do sleep 0.05; done
kill $probe; wait $probe 2>/dev/null || true

wait_for() {  # wait_for CMD...: polls until the command succeeds (10 s)
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "timed out: $*" >&2; return 1
}
frame_of() {  # the window manager's frame around a client window
  local w=$1 parent
  while :; do
    parent=$(xwininfo -children -id "$w" | awk '/Parent window id/ {print $4}')
    [ "$(printf '%d' "$parent")" = "$(printf '%d' "$(xwininfo -root | awk '/Window id/ {print $4}')")" ] && break
    w=$parent
  done
  echo "$w"
}
shot() {  # shot WINDOW FILE
  local f; f=$(frame_of "$1")
  import -window "$f" "$2"
}

printf '%s\r\n' "吾輩は猫である。名前はまだ無い。" "どこで生れたかとんと見当がつかぬ。" \
  "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。" > "$work/neko.txt"
mkfifo "$work/client.in"; exec 4<>"$work/client.in"  # it lives while its input is open
"$client" --net-name "メモ帳 - 会議の議事録.txt" --geometry 560x120+420+470 <&4 > "$work/client.out" & pids+=($!)
wait_for grep -q ready "$work/client.out"
"$towari" & pids+=($!)
app=${pids[-1]}
wait_for xdotool search --all --onlyvisible --pid "$app"
main=$(xdotool search --all --onlyvisible --pid "$app" | head -1)
xdotool windowmove --sync "$main" 40 60
xdotool mousemove --sync --window "$main" 440 69 click 1          # 参 照
wait_for sh -c "[ \$(xdotool search --all --onlyvisible --pid $app | wc -l) -ge 2 ]"
xdotool type --delay 10 "$work/neko.txt"; xdotool key Return
wait_for sh -c "xprop -id $main _NET_WM_NAME | grep -q '1/4'"
xdotool mousemove --sync --window "$main" 204 102 click 1         # 更新
# Pick the other window by its place in the list: the first entry or the second.
other=$(awk '/ready/ {print $2}' "$work/client.out")
for y in 126 142; do
  xdotool mousemove --sync --window "$main" 100 $y click 1
  sleep 0.2
  xprop -id "$other" _NET_WM_NAME | grep -q '吾輩' && break
done
xdotool mousemove --sync --window "$main" 36 18 click 1 key ctrl+a type 2
sleep 0.3
import -window root "$out/desktop.png"
shot "$main" "$out/main-window.png"
xdotool mousemove --sync --window "$main" 352 219 click 1          # 縮小表示
sleep 0.3
shot "$main" "$out/compact-view.png"
xdotool mousemove --sync --window "$main" 96 20 click 1            # 設
sleep 0.3
xdotool mousemove --sync --window "$main" 444 14 click 1           # About
wait_for xdotool search --all --onlyvisible --name '^トワリ$'
about=$(xdotool search --all --onlyvisible --name '^トワリ$' | head -1)
sleep 0.3
shot "$about" "$out/about.png"
echo "screenshots in $out"
