#!/usr/bin/env bash
# Fetches and unpacks Debian's brotli source package into DIR/brotli, through a
# private sources list (deb-src for the archive that ships the installed libbrotli-dev)
# so that the system's apt configuration, lists and caches stay untouched.
# usage: fetch_brotli_source.sh DIR
set -euo pipefail
dir=$(realpath -m "$1")
work="$dir/apt"
rm -rf "$work" "$dir/brotli"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/unpack"

version=$(dpkg-query -W -f='${Version}' libbrotli-dev 2>/dev/null) || {
  echo "fetch_brotli_source: libbrotli-dev is not installed" >&2
  exit 1
}
source_version=$(dpkg-query -W -f='${source:Version}' libbrotli-dev)
# madison: "libbrotli-dev | VERSION | URI SUITE/COMPONENT ARCH Packages"
apt-cache madison libbrotli-dev |
  awk -F'|' -v v="$version" '{ gsub(/ /, "", $2); if ($2 != v) next; split($3, f, " "); split(f[2], sc, "/");
                               print "deb-src " f[1] " " sc[1] " " sc[2] }' | sort -u >"$work/sources.list"
if [ ! -s "$work/sources.list" ]; then
  echo "fetch_brotli_source: no archive in the apt sources ships libbrotli-dev $version" >&2
  exit 1
fi

apt_private=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -qq)
apt-get "${apt_private[@]}" update
(cd "$work/unpack" && apt-get "${apt_private[@]}" source "brotli=$source_version" 2>&1 |
  grep -v '^W: Download is performed unsandboxed' || true)
unpacked=$(find "$work/unpack" -mindepth 1 -maxdepth 1 -type d -name 'brotli-*' | head -n 1)
if [ -z "$unpacked" ] || [ ! -f "$unpacked/c/dec/decode.c" ]; then
  echo "fetch_brotli_source: apt-get source brotli=$source_version gave no decoder sources" >&2
  exit 1
fi
mv "$unpacked" "$dir/brotli"
echo "$source_version" >"$dir/brotli/DEBIAN_SOURCE_VERSION"
rm -rf "$work"
