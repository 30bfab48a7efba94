#!/usr/bin/env bash
# The hidden window's cost beside the shown one's: builds an optimised widget whose
# compiled-in address is the end-to-end stand-in server and runs bench/hidden/run.py.
# usage: bench/hidden/run.sh [run.py options]   (e.g. --runs 3 --hidden-settle 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build-bench-hidden

tools/deps.sh desktop
tools/deps.sh e2e
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTOVARIN_APP_URL=http://127.0.0.1:47831/ -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out" -j 2 --target tovarin-widget
/usr/bin/python3 bench/hidden/run.py --widget "$out/src/tovarin-widget" "$@"
