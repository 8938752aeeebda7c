#!/usr/bin/env bash
# Installs what towari needs from Debian's packages, builds it, then starts it
# (`run`) or runs the whole test suite (`test`).
set -euo pipefail

mode=${1:-run}
case "$mode" in run|test) ;; *) echo "usage: $0 run|test" >&2; exit 2 ;; esac

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"

packages=(
  cmake g++ pkgconf make
  qt6-base-dev libgl-dev libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libicu-dev
  libgtest-dev libbenchmark-dev
  fonts-ipafont-gothic fonts-noto-cjk qt6-translations-l10n
)
if [ "$mode" = test ]; then
  packages+=(
    xvfb openbox tint2 dbus-x11 xterm x11-apps x11-utils x11-xserver-utils xdotool
    imagemagick wmctrl libxcb-res0-dev clang libclang-rt-14-dev libx11-dev
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING="$([ "$mode" = test ] && echo ON || echo OFF)"
cmake --build "$build" -j "$jobs"

if [ "$mode" = run ]; then
  exec "$build/shell/towari"
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
