#!/usr/bin/env bash
# Reads a Windows executable's resources back on the build machine with icoutils: the
# icon group 32512 must hold the images of icons/icon.ico, byte for byte and in the
# file's order (32, 16, 24, 48, 64, 256), and every resource must be US English (1033).
# usage: check_icon_group.sh EXE ICON.ico
set -euo pipefail
exe=$1
ico=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

wrestool -l "$exe" >"$work/list"
cat "$work/list"
grep -q -- '--type=14 --name=32512 --language=1033' "$work/list" || fail "no icon group 32512 in language 1033"
grep -q -- '--type=16 --name=1 --language=1033' "$work/list" || fail "no version block 1 in language 1033"
grep -q -- '--type=24 --name=1 --language=1033' "$work/list" || fail "no manifest 1 in language 1033"
grep -v -- '--language=1033 ' "$work/list" | grep . && fail "resources in another language"

wrestool -x --type=14 --name=32512 -o "$work/group.ico" "$exe"
icotool -l "$work/group.ico" >"$work/group.list"
cat "$work/group.list"
widths=$(sed -n 's/.*--width=\([0-9]*\).*/\1/p' "$work/group.list" | tr '\n' ' ')
[ "$widths" = "32 16 24 48 64 256 " ] || fail "image sizes in the group: $widths"
[ "$(grep -c -- '--bit-depth=32' "$work/group.list")" = 6 ] || fail "not six 32-bit images"

# The images themselves, byte for byte: the group's entry i names an RT_ICON resource
# whose data must equal image i of icon.ico.
u16() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }
wrestool -x --raw --type=14 --name=32512 -o "$work/group.raw" "$exe"
count=$(u16 "$work/group.raw" 4)
[ "$count" = "$(u16 "$ico" 4)" ] || fail "the group has $count images, icon.ico $(u16 "$ico" 4)"
for ((i = 0; i < count; i++)); do
  id=$(u16 "$work/group.raw" $((6 + 14 * i + 12)))
  wrestool -x --raw --type=3 --name="$id" -o "$work/icon-$id.png" "$exe"
  size=$(u32 "$ico" $((6 + 16 * i + 8)))
  offset=$(u32 "$ico" $((6 + 16 * i + 12)))
  # No pipes here: a reader that stops early would kill the writer under pipefail.
  dd if="$ico" of="$work/file-$i.png" bs=1 skip="$offset" count="$size" status=none
  [ "$(od -An -tx1 -N 4 "$work/file-$i.png" | tr -d ' ')" = 89504e47 ] || fail "image $((i + 1)) of icon.ico is not a PNG"
  cmp -s "$work/file-$i.png" "$work/icon-$id.png" || fail "image $((i + 1)) (resource $id) differs from icon.ico"
done
[ $status = 0 ] && echo "icon group 32512: $count images, equal to icon.ico's, in its order"
exit $status
