#!/usr/bin/env bash
# Installs what towari needs from Debian's packages, builds it, then starts it
# (`run`) or runs the whole test suite (`test`).
set -euo pipefail

mode=${1:-run}
case "$mode" in run|test) ;; *) echo "usage: $0 run|test" >&2; exit 2 ;; esac

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"
source "$top/scripts/packages.sh"

packages=(
  cmake g++ pkgconf make
  qt6-base-dev qt6-tools-dev qt6-l10n-tools libgl-dev libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-keysyms1-dev libxcb-res0-dev libicu-dev
  libzip-dev libxml2-dev libfontconfig-dev
  libgtest-dev libbenchmark-dev
  fonts-ipafont-gothic fonts-noto-cjk qt6-translations-l10n
)
if [ "$mode" = test ]; then
  packages+=(
    xvfb openbox tint2 dbus-x11 xterm x11-apps x11-utils x11-xserver-utils xdotool
    imagemagick wmctrl man-db clang libclang-rt-14-dev libx11-dev
    at-spi2-core weston xwayland qt6-wayland
    desktop-file-utils libglib2.0-bin
  )
fi

install_missing_packages "${packages[@]}"

# The dev preset (CMakePresets.json) builds in build/, where the other
# scripts look; `run` leaves the tests out.
jobs=$(nproc)
cd "$top"
cmake --preset dev -DBUILD_TESTING="$([ "$mode" = test ] && echo ON || echo OFF)"
cmake --build --preset dev -j "$jobs"

if [ "$mode" = run ]; then
  exec "$build/shell/towari"
fi
ctest --preset dev -j "$jobs"
