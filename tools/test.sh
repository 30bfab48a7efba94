#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/deps.sh test

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVARIN_SANITIZE=ON
cmake --build build-asan --target unit_tests -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -L unit --output-on-failure -j "$jobs")

# Fuzz targets (clang-19, libFuzzer with ASan and UBSan, build-fuzz/): the committed
# corpora replayed, then each target fuzzed for 20 s.
tools/fuzz.sh 20

# End to end: the real widget under Xvfb against a local stand-in for the hosted
# application. Its address is compiled in, so these tests get a build of their own.
tools/deps.sh e2e
cmake -S . -B build-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVARIN_APP_URL=http://127.0.0.1:47831/ -DTOVARIN_TEST_ASSETS="$PWD/tests/e2e/local" \
  -DTOVARIN_TEST_START_PAGE=e2e-start.html
cmake --build build-e2e -j "$jobs" --target tovarin-widget tovarin-widget-local
(cd build-e2e && ctest -L e2e --output-on-failure)
# The hidden window's cost beside the shown one's, in its short form (figures only; the
# run fails if hiding and showing reloaded the page). bench/hidden/run.sh is the full one.
/usr/bin/python3 bench/hidden/run.py --widget build-e2e/src/tovarin-widget --settle 2 --hidden-settle 10 --window 5

# The same end-to-end suite against the widget built with AddressSanitizer and
# UndefinedBehaviorSanitizer: only the widget's own process is instrumented, not the
# engine's. A sanitizer report in a widget's log fails its test.
cmake -S . -B build-e2e-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVARIN_SANITIZE=ON \
  -DTOVARIN_APP_URL=http://127.0.0.1:47831/ -DTOVARIN_TEST_ASSETS="$PWD/tests/e2e/local" \
  -DTOVARIN_TEST_START_PAGE=e2e-start.html
cmake --build build-e2e-asan -j "$jobs" --target tovarin-widget tovarin-widget-local
(cd build-e2e-asan && ctest -L e2e --output-on-failure)

# Windows: the mingw cross build on the Win32 backend, its tests run by Wine in a fresh
# prefix that the tests' fixture creates and removes (the end-to-end ones make their own,
# each on its own Xvfb with trayer); the generator is the build machine's from above.
tools/deps.sh windows
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTOVARIN_GEN_EXECUTABLE="$PWD/build/tools/gen/tovarin-gen"
cmake --build build-win -j "$jobs"
# A failed test runs once more: now and then Wine's notification area loses every click
# on a fresh icon for half a minute while the widget itself answers (cause not found yet).
# A fault that fails twice still fails the run.
(cd build-win && ctest -L windows --output-on-failure -j "$jobs" --repeat until-pass:2)
