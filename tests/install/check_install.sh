#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the program, the
# menu entry and the AppStream description (each passing its format's validator), and
# the icons at their sizes.
#   check_install.sh BUILD_DIR IDENTIFIER
set -euo pipefail
build=$1 id=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# DESTDIR: the build's own prefix (what the menu entry names), under a scratch root.
DESTDIR="$root" cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
share="$root$prefix/share"

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$root$prefix/bin/tovarin-widget" ] || fail "no program in bin/"
entry="$share/applications/$id.desktop"
[ -f "$entry" ] || fail "no menu entry $entry"
desktop-file-validate "$entry" || fail "the menu entry does not validate"
grep -qx "Exec=$prefix/bin/tovarin-widget" "$entry" || fail "the entry does not start the installed program"
grep -qx 'Categories=Education;' "$entry" || fail "the entry is not in Education"
grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not the identifier"
grep -q '^Name=파듬' "$entry" || fail "the entry's name is not the Korean product name"
meta="$share/metainfo/$id.metainfo.xml"
[ -f "$meta" ] || fail "no AppStream file $meta"
appstreamcli validate --no-net "$meta" || fail "the AppStream file does not validate"
for size in 32 128 256 512; do
  icon="$share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$icon" ] || fail "no ${size}px icon"
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "the ${size}px icon is $(file -b "$icon")"
done
# Another prefix at install time (as a package's /usr is): the entry names the program there.
other=$(mktemp -d)
trap 'rm -rf "$root" "$other"' EXIT
cmake --install "$build" --prefix "$other/opt/tovarin" >/dev/null
[ -x "$other/opt/tovarin/bin/tovarin-widget" ] || fail "no program under the prefix given at install time"
grep -qx "Exec=$other/opt/tovarin/bin/tovarin-widget" "$other/opt/tovarin/share/applications/$id.desktop" \
  || fail "the entry installed with --prefix does not start the program installed there"
echo "installed and valid: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
