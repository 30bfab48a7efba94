#!/usr/bin/env bash
# The widget's executable header and resources, read on the build machine: a 64-bit
# GUI-subsystem program (no console) with a 1 MiB main-thread stack reserve, carrying
# the icon group 32512, the version block and the manifest.
# usage: check_pe_header.sh EXE
set -uo pipefail
exe=$1
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

header=$(x86_64-w64-mingw32-objdump -p "$exe") || { echo "FAIL: objdump cannot read $exe" >&2; exit 1; }
grep -E '^(Magic|Subsystem|SizeOfStackReserve)' <<<"$header"
grep -qE '^Magic[[:space:]]+020b' <<<"$header" || fail "not a PE32+ (64-bit) image"
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$header" || fail "not the Windows GUI subsystem"
grep -qE '^SizeOfStackReserve[[:space:]]+0*100000$' <<<"$header" || fail "main-thread stack reserve is not 1 MiB"

resources=$(wrestool -l "$exe") || { echo "FAIL: wrestool cannot read $exe" >&2; exit 1; }
grep -q -- '--type=14 --name=32512 ' <<<"$resources" || fail "no icon group 32512"
grep -q -- '--type=16 --name=1 ' <<<"$resources" || fail "no version block"
grep -q -- '--type=24 --name=1 ' <<<"$resources" || fail "no manifest"
[ $status = 0 ] && echo "tovarin-widget.exe: 64-bit GUI program, 1 MiB stack reserve, icon group, version block, manifest"
exit $status
