#!/usr/bin/env bash
# Runs a Windows test program under Wine, in the run's prefix ($WINEPREFIX), on a
# private Xvfb: Wine creates windows only where there is an X server.
#   wine_on_xvfb.sh PROGRAM.exe [ARG...]
set -euo pipefail

# The prefix's desktop process serves every program in the prefix with the display it
# was started with. One left without a display (by wineboot, or by an earlier test whose
# X server is gone) would refuse our windows: wait until it has closed.
desktop_of_prefix() {
  local pid
  for pid in $(pgrep -f 'explorer\.exe /desktop' || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
for _ in $(seq 300); do
  desktop_of_prefix || break
  sleep 0.1
done
if desktop_of_prefix; then
  echo "the prefix's desktop did not close" >&2
  exit 1
fi

displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$displayfile"' EXIT
for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  kill -0 $xvfb 2>/dev/null || { echo "Xvfb ended before it named its display" >&2; exit 1; }
  sleep 0.1
done
[ -s "$displayfile" ] || { echo "Xvfb named no display" >&2; exit 1; }
DISPLAY=":$(head -n1 "$displayfile")" /usr/bin/wine "$@"
