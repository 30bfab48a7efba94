#!/usr/bin/env bash
# The program path beyond MAX_PATH: a copy of a test program, in a folder whose
# Windows path is longer than 260 characters and under a Korean name with spaces,
# reports its own path whole. Wine's CreateProcessW cannot start such a path, but its
# loader can when started from the build machine's side.
# usage: program_path_long.sh TEST.exe   (in the run's Wine prefix; the program prints
#                                         its path for --print-program-path)
set -euo pipefail
export LC_ALL=C.UTF-8
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work
for c in a b c d e f; do folder=$folder/$(printf "%048d" 0 | tr 0 "$c"); done
mkdir -p "$folder"
copy="$folder/파듬 위젯 test.exe"
cp "$exe" "$copy"

# winepath stops at MAX_PATH; a fresh prefix maps drive Z: to the root.
[ "$(readlink "$WINEPREFIX/dosdevices/z:")" = / ] || { echo "FAIL: Z: is not / in $WINEPREFIX" >&2; exit 1; }
expected="Z:${copy//\//\\}"
[ "${#expected}" -gt 260 ] || { echo "FAIL: the path is only ${#expected} characters" >&2; exit 1; }
actual=$(wine "$copy" --print-program-path)
if [ "$actual" != "$expected" ]; then
  printf 'FAIL: the program reports\n  %s\ninstead of\n  %s\n' "$actual" "$expected" >&2
  exit 1
fi
echo "program path of ${#expected} characters reported whole: $actual"
