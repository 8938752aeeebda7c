#!/usr/bin/env bash
# Builds the Debian package, checks its metadata, unpacks it into a scratch
# root and starts the installed program on a private headless desktop until
# its window appears. Run after `bash scripts/bootstrap.sh test`.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$top/build}"
work=$(mktemp -d)
pids=()
cleanup() { for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

for p in appstream desktop-file-utils dpkg-dev xvfb openbox x11-utils x11-apps; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' && continue
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "$p"
done

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/towari_*.deb)
echo "package: $(basename "$deb")"

# Every dependency names a real Debian package.
for dep in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g'); do
  apt-cache show "$dep" >/dev/null 2>&1 || { echo "no such package: $dep" >&2; exit 1; }
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/towari usr/share/applications/towari.desktop \
         usr/share/metainfo/io.github.towari.Towari.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/towari.svg \
         usr/share/icons/hicolor/48x48/apps/towari.png; do
  [ -e "$root/$f" ] || { echo "missing from the package: $f" >&2; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/towari.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.towari.Towari.metainfo.xml" >/dev/null

# The installed program starts and shows its window.
export XDG_RUNTIME_DIR="$work/run"; mkdir -m 700 "$XDG_RUNTIME_DIR"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable 2>/dev/null & pids+=($!)
# openbox is ready once it manages a window: a map request sent earlier is lost.
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
xeyes -geometry 10x10 & probe=$!
for _ in $(seq 200); do xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q '#.*0x' && break; sleep 0.05; done
kill $probe; wait $probe 2>/dev/null || true
"$root/usr/bin/towari" 2>"$work/towari.err" & pids+=($!)
app=${pids[-1]}
for _ in $(seq 300); do
  for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed -n 's/.*# //p' | tr -d ','); do
    if xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $app\$"; then
      echo "the installed program's window is up: $w"
      exit 0
    fi
  done
  sleep 0.05
done
echo "the installed program showed no window:" >&2; cat "$work/towari.err" >&2
exit 1
