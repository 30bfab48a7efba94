#!/usr/bin/env bash
# Installs the Debian packages a task needs when any is missing.
# usage: tools/deps.sh build|test|run|e2e|desktop|windows|fuzz
set -euo pipefail

build=(g++ cmake ninja-build ccache pkg-config nlohmann-json3-dev libbrotli-dev libpng-dev)
# desktop-file-utils, appstream and file check what `cmake --install` puts in place;
# dpkg-dev (dpkg-shlibdeps) and lintian make and check the Debian package, whose test runs
# the installed program on a session bus of its own (dbus-daemon). librust-url-dev carries the
# URL standard's shared test data (urltestdata.json) that the address parser is checked against.
tests=(libgtest-dev libgmock-dev libbenchmark-dev desktop-file-utils appstream file dpkg-dev lintian
       dbus-daemon librust-url-dev)
# The Linux desktop backend's libraries, and what tools/run.sh needs to show the widget
# where there is no display: X server, window manager, tray host, xdotool, screenshots,
# Debian's Python for the offline page's server, a Korean font for the program's texts.
desktop=(libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth xdotool x11-utils openbox trayer imagemagick python3
         fonts-nanum)
# The end-to-end tests' desktop: X server, window manager, tray host, input and
# window tools, a session bus, screenshots, the clipboard (a page's text as a user copies
# it); Debian's Python runs them, with GLib's bindings for the StatusNotifierItem tests'
# watcher and host and for reading the icon files they compare against; a real
# StatusNotifier tray and watcher (gtk-sni-tray, status-notifier-watcher) for one of them.
e2e=(xvfb xauth xdotool x11-utils openbox wmctrl trayer imagemagick dbus-daemon python3 libx11-6 xclip
     python3-gi gir1.2-glib-2.0 gir1.2-gdkpixbuf-2.0 haskell-gtk-sni-tray-utils haskell-status-notifier-item-utils)
# The Windows cross build and its tests under Wine: the posix-threads mingw compiler,
# windres, Wine (64-bit only), icoutils, NSIS for the installer, osslsigncode to sign the
# release and check its signatures (openssl makes the tests' throw-away certificate);
# GoogleTest's and nlohmann-json's sources for the
# cross build; dpkg-dev unpacks Debian's brotli source package for it; the end-to-end
# tests' X server, tray host and input tool, and Debian's Python with libX11 to drive them.
windows=(g++-mingw-w64-x86-64-posix ccache binutils-mingw-w64-x86-64 wine wine64 icoutils fonts-nanum nsis
         osslsigncode openssl googletest nlohmann-json3-dev libbrotli-dev dpkg-dev cmake ninja-build
         xvfb trayer xdotool python3 libx11-6)
# The fuzz targets: clang with libFuzzer and the sanitizer runtimes; GLib as the
# reference parser of addresses and desktop entries.
fuzz=(clang-19 ccache libclang-rt-19-dev libglib2.0-dev)

case "${1:-test}" in
  build) want=("${build[@]}" "${desktop[@]}") ;;
  test) want=("${build[@]}" "${tests[@]}" "${desktop[@]}") ;;
  run) want=("${build[@]}" "${desktop[@]}") ;;
  e2e) want=("${e2e[@]}") ;;
  desktop) want=("${desktop[@]}") ;;
  windows) want=("${windows[@]}") ;;
  fuzz) want=("${build[@]}" "${fuzz[@]}") ;;
  *) echo "usage: $0 build|test|run|e2e|desktop|windows|fuzz" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
