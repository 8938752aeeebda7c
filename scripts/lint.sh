#!/usr/bin/env bash
# The lint check: clang-tidy's bug-finding checks (.clang-tidy, as errors)
# over the program's source files, and clang-format (.clang-format)
# over the files of scripts/formatted-files.txt, which are formatted as it
# says and must stay so. A file formatted whole can join the list.
#
#   bash scripts/lint.sh [BUILD_DIR]     BUILD_DIR (default build/) holds
#                                        compile_commands.json; configured
#                                        with the dev preset when it has none
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
cd "$top"
for tool in clang-tidy clang-format; do
  command -v "$tool" >/dev/null || { echo "lint.sh: $tool is missing" >&2; exit 2; }
done

if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset dev -B "$build" >/dev/null
fi

status=0

# Formatting: the listed files exactly as clang-format writes them.
mapfile -t formatted < <(grep -v '^\s*\(#\|$\)' scripts/formatted-files.txt)
if ! clang-format --dry-run -Werror "${formatted[@]}"; then
  echo "lint.sh: the files above are not as clang-format writes them" \
       "(clang-format -i FILE formats one)" >&2
  status=1
fi

# Bugs: every file of the program that the build compiles (the Qt code
# generator's files and other platforms' sources are not in the build's
# list); the path-sensitive analyzer, the slow part, on the plain C++ of the
# core and the text engine. The tests and benchmarks are left out: a file of
# theirs costs as much as five of the program's.
mapfile -t sources < <(python3 - "$build/compile_commands.json" "$top" <<'PY'
import json, os, subprocess, sys
db, top = sys.argv[1], sys.argv[2]
ours = set(subprocess.run(["git", "-C", top, "ls-files", "core", "text", "platform", "shell"],
                          capture_output=True, text=True, check=True).stdout.split())
seen = set()
for entry in json.load(open(db)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), top)
    if path in ours and path.endswith(".cpp") and path not in seen:
        seen.add(path)
        print(path)
PY
)
analyzed=() matched=()
for f in "${sources[@]}"; do
  case "$f" in core/* | text/*) analyzed+=("$f") ;; *) matched+=("$f") ;; esac
done
tidy() {  # EXTRA_ARGS... -- FILES...
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  [ $# -eq 0 ] && return 0
  printf '%s\0' "$@" |
    xargs -0 -n 2 -P "${LINT_JOBS:-4}" clang-tidy -p "$build" --quiet "${args[@]}" 2>/dev/null
}
if ! tidy -- "${analyzed[@]}" || ! tidy --checks=-clang-analyzer-* -- "${matched[@]}"; then
  echo "lint.sh: clang-tidy found the faults above" >&2
  status=1
fi

[ "$status" = 0 ] && echo "lint.sh: ${#formatted[@]} files formatted, ${#sources[@]} files without findings"
exit "$status"
