#!/usr/bin/env bash
# Builds the widget and runs it. Without a display it runs it on a virtual one (Xvfb
# with a window manager and a tray host), saves a screenshot once the window shows and
# ends it.
#
# usage: tools/run.sh [--offline] [-- WIDGET-ARGUMENTS...]
#   --offline  build a variant whose compiled-in address is a small page served here
#              (build-offline/), to try the widget without a network
# TOVARIN_BUILD_DIR names another build directory (relative to the source tree).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

offline=0
args=()
while (($#)); do
  case "$1" in
    --offline) offline=1 ;;
    --) shift; args=("$@"); break ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

say() { echo "run.sh: $*" >&2; }
die() { say "$*"; exit 1; }

tools/deps.sh run

pids=()
tmp=$(mktemp -d)
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_free() {
  /usr/bin/python3 -c 'import socket, sys; s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}

cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if ((offline)); then
  build=${TOVARIN_BUILD_DIR:-build-offline}
  # The address is compiled in: keep the port of an earlier offline build while it is free.
  port=$(sed -n 's|^TOVARIN_APP_URL:STRING=http://127.0.0.1:\([0-9]*\)/$|\1|p' "$build/CMakeCache.txt" 2>/dev/null || true)
  if [ -z "$port" ] || ! port_free "$port"; then port=$(free_port); fi
  cmake_args+=("-DTOVARIN_APP_URL=http://127.0.0.1:$port/")
else
  build=${TOVARIN_BUILD_DIR:-build}
fi

cmake -S . -B "$build" "${cmake_args[@]}" >/dev/null
cmake --build "$build" --target tovarin-widget -j "$(nproc)"
widget=$root/$build/src/tovarin-widget
[ -x "$widget" ] || die "the build made no $widget"

if ((offline)); then
  site=$root/$build/offline-site
  mkdir -p "$site"
  cat >"$site/index.html" <<'EOF'
<!doctype html>
<html lang="ko">
<meta charset="utf-8">
<title>파듬 위젯 — 오프라인 체험</title>
<style>
  body { font-family: sans-serif; margin: 0; padding: 24px; background: #f4f6fb; color: #223; }
  h1 { font-size: 20px; }
  .card { background: #fff; border-radius: 12px; padding: 16px; box-shadow: 0 1px 4px #0002; }
</style>
<h1>파듬 위젯 — 오프라인 체험</h1>
<div class="card">
  <p>이 페이지는 <code>tools/run.sh --offline</code>이 이 컴퓨터에서 띄운 연습용 페이지입니다.</p>
  <p>트레이 아이콘을 왼쪽 클릭하면 창을 숨기거나 보이고, 오른쪽 클릭하면 메뉴가 열립니다.</p>
  <p id="now"></p>
</div>
<script>document.getElementById("now").textContent = new Date().toLocaleString("ko-KR");</script>
</html>
EOF
  /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >"$tmp/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    /usr/bin/python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' "$port" 2>/dev/null && break
    sleep 0.1
  done
  say "serving the offline page at http://127.0.0.1:$port/"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # A desktop is there: the widget runs until it is quit from its tray menu.
  status=0
  "$widget" "${args[@]}" || status=$?
  exit "$status"
fi

# No display: a virtual one with a window manager and a tray host.
title=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["windows"][0]["title"])' config/app.json)
exec {displayfd}>"$tmp/display"
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
exec {displayfd}>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || die "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=:$(head -n1 "$tmp/display")

# Fresh engine data, so a cached page of an earlier run never shows.
export XDG_RUNTIME_DIR=$tmp/runtime XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
trayer --edge top --align right --widthtype request --height 32 --SetDockType true >"$tmp/trayer.log" 2>&1 &
pids+=($!)

say "no display: running the widget on the virtual display $DISPLAY"
"$widget" "${args[@]}" >"$tmp/widget.log" 2>&1 &
widget_pid=$!
pids+=("$widget_pid")

window=
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  if ! kill -0 "$widget_pid" 2>/dev/null; then
    cat "$tmp/widget.log" >&2
    die "the widget ended before its window appeared"
  fi
  sleep 0.1
done
[ -n "$window" ] || { cat "$tmp/widget.log" >&2; die "the widget's window did not appear within 30 s"; }

# Wait until the page has painted: the window's content is no longer one flat colour.
eval "$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/x=\1/p; s/^ *Absolute upper-left Y: *\(-*[0-9]*\)/y=\1/p; s/^ *Width: *\([0-9]*\)/w=\1/p; s/^ *Height: *\([0-9]*\)/h=\1/p')"
shot=$root/$build/screenshot.png
for _ in $(seq 60); do
  import -window root "$shot"
  spread=$(convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' && break
  sleep 0.25
done

kill "$widget_pid" 2>/dev/null || true
say "screenshot of the running widget: $shot"
