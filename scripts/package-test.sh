#!/usr/bin/env bash
# Builds the Debian package, checks its metadata, unpacks it into a scratch
# root and starts the unpacked program on a private headless desktop until its
# window appears. With --install (CI, as root) it also installs the package
# with apt as the README says, starts /usr/bin/towari the same way and removes
# it again. Run after `bash scripts/bootstrap.sh test`.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
install=false
[ "${1:-}" = --install ] && { install=true; shift; }
build="${1:-$top/build}"
source "$top/scripts/desktop.sh"
trap desktop_stop EXIT

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
for p in appstream desktop-file-utils dpkg-dev xvfb openbox x11-utils x11-apps; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' && continue
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "$p"
done

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(realpath "$build"/towari_*.deb)
echo "package: $(basename "$deb")"

# Every dependency names a real Debian package.
for dep in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g'); do
  apt-cache show "$dep" >/dev/null 2>&1 || { echo "no such package: $dep" >&2; exit 1; }
done

root="$desktop_dir/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/towari usr/share/applications/towari.desktop \
         usr/share/metainfo/io.github.towari.Towari.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/towari.svg \
         usr/share/icons/hicolor/48x48/apps/towari.png; do
  [ -e "$root/$f" ] || { echo "missing from the package: $f" >&2; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/towari.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.towari.Towari.metainfo.xml" >/dev/null

desktop_start
shows_window() {  # shows_window PROGRAM: it starts and maps its main window
  desktop_spawn "$1" 2>/dev/null
  local w
  w=$(window_of_pid "${desktop_pids[-1]}") || { echo "$1 showed no window" >&2; return 1; }
  echo "$1: window $w is up"
  kill "${desktop_pids[-1]}"
}
shows_window "$root/usr/bin/towari"

if $install; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "$deb" >/dev/null
  trap '"${sudo[@]}" apt-get remove -y -q towari >/dev/null; desktop_stop' EXIT
  [ "$(command -v towari)" = /usr/bin/towari ] || { echo "towari is not on PATH" >&2; exit 1; }
  shows_window /usr/bin/towari
fi
