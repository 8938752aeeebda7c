#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from debian/ with dpkg-buildpackage in a copy of
# the source tree (BUILD/deb), runs lintian on it (any error, warning or info
# tag fails; an override needs its reason on the line above it), checks its
# metadata, hardening, debug symbols and manual page, unpacks it into a
# scratch root and starts the unpacked program on a private headless desktop
# until its window appears. With --install (CI, as root) it also installs the
# package with apt as the README says, starts /usr/bin/towari the same way and
# removes it again. Run after `bash scripts/bootstrap.sh test`.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
install=false
[ "${1:-}" = --install ] && { install=true; shift; }
build="${1:-$top/build}"
source "$top/scripts/desktop.sh"
source "$top/scripts/packages.sh"
trap desktop_stop EXIT
fail() { echo "$*" >&2; exit 1; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
install_missing_packages appstream desktop-file-utils build-essential dpkg-dev debhelper lintian \
                         man-db xvfb openbox x11-utils x11-apps

# One version everywhere: the build, the Debian changelog, the AppStream release.
version=$(sed -n 's/^project(towari VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ "$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)" = "$version" ] ||
  fail "debian/changelog is not at version $version"
grep -q "<release version=\"$version\"" "$top/resources/io.github.towari.Towari.metainfo.xml" ||
  fail "the AppStream data has no release $version"

# dpkg-buildpackage writes into debian/ and puts its results beside the
# source tree, so it works on a copy: the checkout stays as it was.
stage="$build/deb"
rm -rf "$stage"
mkdir -p "$stage/towari"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    tar -C "$top" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$stage/towari" -xf -
else
  tar -C "$top" --exclude='./build*' -cf - . | tar -C "$stage/towari" -xf -
fi
(cd "$stage/towari" &&
  DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -b -us -uc >"$stage/build.log" 2>&1) ||
  { tail -40 "$stage/build.log" >&2; fail "dpkg-buildpackage failed (log: $stage/build.log)"; }
deb="$stage/towari_${version}_$(dpkg --print-architecture).deb"
dbgsym="$stage/towari-dbgsym_${version}_$(dpkg --print-architecture).deb"
echo "package: $(basename "$deb") (+ $(basename "$dbgsym"))"

echo "lintian:"
lintian --info --display-info --pedantic --fail-on error,warning,info "$deb" "$dbgsym" ||
  fail "lintian found problems"
# An override says why on the line above it.
shopt -s nullglob
override_files=("$top"/debian/*.lintian-overrides)
shopt -u nullglob
overrides=$(awk 'FNR == 1 { prev = "" } !/^#/ && NF && prev !~ /^#/ { print FILENAME ": " $0 } { prev = $0 }' \
  /dev/null "${override_files[@]}")
[ -z "$overrides" ] || fail "lintian overrides without a reason: $overrides"

# Every dependency, computed by dpkg-shlibdeps, names a real Debian package.
for dep in $(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g'); do
  apt-cache show "$dep" >/dev/null 2>&1 || fail "no such package: $dep"
done

root="$desktop_dir/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/towari usr/share/applications/towari.desktop \
         usr/share/metainfo/io.github.towari.Towari.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/towari.svg \
         usr/share/icons/hicolor/48x48/apps/towari.png \
         usr/share/man/man1/towari.1.gz \
         usr/share/doc/towari/copyright usr/share/doc/towari/changelog.gz; do
  [ -e "$root/$f" ] || fail "missing from the package: $f"
done
# The book reader, loaded by the first book from the program's own install.
module="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/towari/towari-epub.so"
[ -e "$module" ] || fail "missing from the package: ${module#"$root/"}"
! ldd "$module" | grep -q 'not found' || fail "towari-epub.so: $(ldd "$module" | grep 'not found')"
desktop-file-validate "$root/usr/share/applications/towari.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.towari.Towari.metainfo.xml" >/dev/null

# Hardened as dpkg-buildflags builds (lintian cannot see fortification when
# no call needed a checked form: the checked memcpy shows it is on), stripped,
# and the debug symbols in the -dbgsym package under the binary's build id.
bin="$root/usr/bin/towari"
elf=$(readelf -hlSdnW --dyn-syms "$bin")
grep -q 'FLAGS.*BIND_NOW' <<<"$elf" || fail "not linked with -z now"
grep -q GNU_RELRO <<<"$elf" || fail "not linked with -z relro"
grep -q 'DYN (Position-Independent' <<<"$elf" || fail "not a PIE"
grep -q '__stack_chk_fail' <<<"$elf" || fail "no stack protector"
grep -qE '__[a-z0-9_]+_chk\b' <<<"$elf" || fail "not built with _FORTIFY_SOURCE"
! grep -qE '\] \.(symtab|debug_info|comment) ' <<<"$elf" || fail "not stripped"
id=$(sed -n 's/.*Build ID: //p' <<<"$elf")
debug_files=$(dpkg-deb -c "$dbgsym")
grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$debug_files" ||
  fail "no debug symbols for build id $id"

# The manual page renders without a groff or man warning, with the sections
# a reader looks for.
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/towari.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "towari.1: $man_warnings"
page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/towari.1.gz" 2>/dev/null)
for s in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT 'EXIT STATUS'; do
  grep -q "^$s\$" <<<"$page" || fail "towari.1 has no section $s"
done

desktop_start
shows_window() {  # shows_window PROGRAM: it starts and maps its main window
  desktop_spawn "$1" 2>/dev/null
  local w
  w=$(window_of_pid "${desktop_pids[-1]}") || fail "$1 showed no window"
  echo "$1: window $w is up"
  kill "${desktop_pids[-1]}"
}
shows_window "$bin"

if $install; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "$deb" >/dev/null
  trap '"${sudo[@]}" apt-get remove -y -q towari >/dev/null; desktop_stop' EXIT
  [ "$(command -v towari)" = /usr/bin/towari ] || fail "towari is not on PATH"
  [ "$(man -w towari)" = /usr/share/man/man1/towari.1.gz ] || fail "man towari finds no page"
  shows_window /usr/bin/towari
fi
