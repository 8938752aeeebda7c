#!/bin/sh
# Regenerates the icon and banner PNGs from the SVGs beside this script.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -eu

cd "$(dirname "$0")"

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "make-png.sh: rsvg-convert not found (apt-get install librsvg2-bin)" >&2
    exit 1
fi

for n in 16 22 24 32 48 64 128 256; do
    dir="icons/hicolor/${n}x${n}/apps"
    mkdir -p "$dir"
    rsvg-convert --width "$n" --height "$n" --format png \
        --output "$dir/towari.png" towari.svg
done

rsvg-convert --width 200 --height 50 --format png --output banner.png banner.svg
