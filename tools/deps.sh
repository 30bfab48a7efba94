#!/usr/bin/env bash
# Installs the Debian packages a task needs when any is missing.
# usage: tools/deps.sh build|test|run
set -euo pipefail

build=(g++ cmake ninja-build pkg-config nlohmann-json3-dev libbrotli-dev libpng-dev)
tests=(libgtest-dev libgmock-dev libbenchmark-dev)

case "${1:-test}" in
  build) want=("${build[@]}") ;;
  test) want=("${build[@]}" "${tests[@]}") ;;
  run) want=("${build[@]}") ;;
  *) echo "usage: $0 build|test|run" >&2; exit 2 ;;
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
