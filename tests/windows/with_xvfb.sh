#!/usr/bin/env bash
# Runs a command with a private Xvfb as its display: Wine creates windows only where
# there is an X server.
#   with_xvfb.sh COMMAND [ARG...]
set -euo pipefail
read_fd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$read_fd" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$read_fd"' EXIT
for _ in $(seq 100); do
  [ -s "$read_fd" ] && break
  kill -0 $xvfb 2>/dev/null || { echo "Xvfb ended before it named its display" >&2; exit 1; }
  sleep 0.1
done
[ -s "$read_fd" ] || { echo "Xvfb named no display" >&2; exit 1; }
DISPLAY=":$(head -n1 "$read_fd")" "$@"
