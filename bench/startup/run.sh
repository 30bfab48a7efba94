#!/usr/bin/env bash
# Start-up, memory and call-bridge benchmark of the widget beside a bare WebKitGTK window
# and Chromium in app mode. Builds what it needs, installs what is missing.
# usage: bench/startup/run.sh [RUNS [BRIDGE_RUNS]]   (default 7, and BRIDGE_RUNS = RUNS)
#        bench/startup/run.sh --instructions          (a call's instructions, per process, by callgrind)
set -euo pipefail
cd "$(dirname "$0")/../.."
instructions=false
if [ "${1:-}" = --instructions ]; then
  instructions=true
  shift
fi
runs=${1:-7}
bridge_runs=${2:-$runs}
out=build-bench-startup

tools/deps.sh build
tools/deps.sh e2e
extra=chromium
$instructions && extra=valgrind
if ! dpkg-query -W -f='${Status}' $extra 2>/dev/null | grep -q 'install ok installed'; then
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends $extra
fi

# An optimised widget whose compiled-in address is the benchmark's page server.
cmake -S . -B "$out/widget" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTOVARIN_APP_URL=http://127.0.0.1:47832/ -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out/widget" -j 2 --target tovarin-widget

flags=$(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
# shellcheck disable=SC2086
cc -O2 -Wall -Wextra -o "$out/bare" bench/startup/bare.c $flags
cc -O2 -Wall -Wextra -shared -fPIC -o "$out/ipc_trace.so" bench/startup/ipc_trace.c -ldl

if $instructions; then
  exec /usr/bin/python3 bench/startup/instructions.py --widget "$out/widget/src/tovarin-widget" --bare "$out/bare"
fi
/usr/bin/python3 bench/startup/run.py --runs "$runs" --bridge-runs "$bridge_runs" --out "$out" \
  --widget "$out/widget/src/tovarin-widget" --bare "$out/bare" --shim "$PWD/$out/ipc_trace.so" \
  --chromium /usr/bin/chromium
