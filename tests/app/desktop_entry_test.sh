#!/bin/bash
# desktop_entry_test.sh ENTRY: installing the desktop entry beside vim (whose
# name sorts after ours) on a system that names no default program leaves vim the
# one that opens text files, as the desktop's own association tools see it
# (update-desktop-database, as the package's trigger runs it, and GLib).
set -euo pipefail
entry=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/applications" "$work/bin" "$work/home" "$work/config"
cp -r /usr/share/mime "$work/data/"
# GLib offers only programs it finds on PATH.
for program in towari vim; do
  printf '#!/bin/sh\n' >"$work/bin/$program"
  chmod +x "$work/bin/$program"
done
cat >"$work/data/applications/vim.desktop" <<'END'
[Desktop Entry]
Type=Application
Name=Vim
Exec=vim %F
MimeType=text/plain;
END
cp "$entry" "$work/data/applications/towari.desktop"
update-desktop-database "$work/data/applications"

status=0
for type in text/plain text/markdown text/csv text/x-log text/x-python3; do
  answer=$(env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" XDG_DATA_HOME="$work/home" \
    XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config" XDG_DATA_DIRS="$work/data" \
    gio mime "$type" | sed -n 1p)
  case $answer in
    *": vim.desktop") echo "ok: $type opens with vim" ;;
    *) echo "FAIL: $type: $answer"; status=1 ;;
  esac
done
exit $status
