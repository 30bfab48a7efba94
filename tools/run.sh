#!/usr/bin/env bash
# Builds the widget and shows what it compiles in.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target tovarin-inspect
build/tools/inspect/tovarin-inspect config
build/tools/inspect/tovarin-inspect assets
