#!/usr/bin/env bash
# Takes the README's screenshots (docs/*.png, or the folder given third) of the built program on a
# private headless desktop: the main window reading a file into another
# window's title, the compact view, the About box, and the find and
# settings boxes.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
towari="${1:-$top/build/shell/towari}"
client="${2:-$top/build/tests/helpers/towari_title_client}"
out="${3:-$top/docs}"
source "$top/scripts/desktop.sh"
trap desktop_stop EXIT
work=$desktop_dir
export LANG=C.UTF-8
export XDG_CONFIG_HOME="$work/config"  # the default settings, not the user's
desktop_start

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
desktop_spawn "$client" --net-name "メモ帳 - 会議の議事録.txt" --geometry 560x120+420+470 <&4 > "$work/client.out"
wait_for grep -q ready "$work/client.out"
desktop_spawn "$towari"
app=${desktop_pids[-1]}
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
xdotool key Escape
sleep 0.3
# The find box, with 猫 found (bound to a free keycode: typed exactly).
xdotool mousemove --sync --window "$main" 36 18 click 1
xdotool key ctrl+f
wait_for xdotool search --all --onlyvisible --name '^検索 - トワリ$'
find=$(xdotool search --all --onlyvisible --name '^検索 - トワリ$' | head -1)
xdotool windowactivate --sync "$find"
xmodmap -e "keycode 250 = U732B"
xdotool key U732B Return
sleep 0.3
shot "$find" "$out/find.png"
xdotool key Escape
# The settings box, from the main window's context menu.
xdotool mousemove --sync --window "$main" 300 44 click 3
sleep 0.3
xdotool key Up Return
wait_for xdotool search --all --onlyvisible --name '^読み方とキーの設定 - トワリ$'
settings=$(xdotool search --all --onlyvisible --name '^読み方とキーの設定 - トワリ$' | head -1)
sleep 0.3
shot "$settings" "$out/settings.png"
echo "screenshots in $out"
