#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Each phase's wall time, printed at the end (also when a phase fails), so that it shows
# where the minutes go.
phases=()
phase_name=
phase_start=$SECONDS
phase() {
  if [ -n "$phase_name" ]; then phases+=("$(printf '%6ds  %s' $((SECONDS - phase_start)) "$phase_name")"); fi
  phase_name=$1
  phase_start=$SECONDS
}
# Folders of this run that go when it ends.
temp_dirs=()
report_phases() {
  local status=$?
  ((${#temp_dirs[@]} == 0)) || rm -rf "${temp_dirs[@]}"
  phase ""
  echo "== wall time per phase (total ${SECONDS}s) =="
  printf '%s\n' "${phases[@]}"
  return $status
}
trap report_phases EXIT
# The compiler cache keys on paths relative to the clone, so another clone of the same
# sources (CI's) finds what this one built.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

phase "packages"
tools/deps.sh test

phase "build: main tree (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
phase "tests: main tree"
(cd build && ctest --output-on-failure -j "$jobs")

phase "build: sanitized unit tests (build-asan/)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVARIN_SANITIZE=ON
cmake --build build-asan --target unit_tests -j "$jobs"
phase "tests: sanitized unit tests"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -L unit --output-on-failure -j "$jobs")

# Fuzz targets (clang-19, libFuzzer with ASan and UBSan, build-fuzz/): the committed
# corpora replayed, then each target fuzzed for 20 s.
phase "fuzz: build, replay, 20 s per target"
tools/fuzz.sh 20

# End to end: the real widget under Xvfb against a local stand-in for the hosted
# application. Its address is compiled in, so these tests get a build of their own.
phase "build: end-to-end tree (build-e2e/)"
tools/deps.sh e2e
cmake -S . -B build-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVARIN_APP_URL=http://127.0.0.1:47831/ -DTOVARIN_TEST_ASSETS="$PWD/tests/e2e/local" \
  -DTOVARIN_TEST_START_PAGE=e2e-start.html
cmake --build build-e2e -j "$jobs" --target tovarin-widget tovarin-widget-local
phase "tests: end to end"
(cd build-e2e && ctest -L e2e --output-on-failure)
# The hidden window's cost beside the shown one's, in its short form (figures only; the
# run fails if hiding and showing reloaded the page). bench/hidden/run.sh is the full one.
phase "bench: hidden window, short form"
/usr/bin/python3 bench/hidden/run.py --widget build-e2e/src/tovarin-widget --settle 2 --hidden-settle 10 --window 5

# The same end-to-end suite against the widget built with AddressSanitizer and
# UndefinedBehaviorSanitizer: only the widget's own process is instrumented, not the
# engine's. A sanitizer report in a widget's log fails its test.
phase "build: sanitized end-to-end tree (build-e2e-asan/)"
cmake -S . -B build-e2e-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVARIN_SANITIZE=ON \
  -DTOVARIN_APP_URL=http://127.0.0.1:47831/ -DTOVARIN_TEST_ASSETS="$PWD/tests/e2e/local" \
  -DTOVARIN_TEST_START_PAGE=e2e-start.html
cmake --build build-e2e-asan -j "$jobs" --target tovarin-widget tovarin-widget-local
phase "tests: sanitized end to end"
(cd build-e2e-asan && ctest -L e2e --output-on-failure)

# Windows: the mingw cross build on the Win32 backend, its tests run by Wine in a fresh
# prefix that the tests' fixture creates and removes (the end-to-end ones make their own,
# each on its own Xvfb with trayer); the generator is the build machine's from above.
phase "build: Windows tree (build-win/)"
tools/deps.sh windows
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTOVARIN_GEN_EXECUTABLE="$PWD/build/tools/gen/tovarin-gen"
# The release files are signed as a release build signs them, with a throw-away
# certificate made for this run; windows.release_signatures checks them against it.
signing=$(mktemp -d)
temp_dirs+=("$signing")
sign_password=$(openssl rand -hex 16)
TOVARIN_SIGN_PASSWORD=$sign_password tests/windows/install/make_test_certificate.sh "$signing"
TOVARIN_SIGN_PKCS12="$signing/signer.p12" TOVARIN_SIGN_PASSWORD=$sign_password cmake --build build-win -j "$jobs"
phase "tests: Windows, under Wine"
(cd build-win && TOVARIN_SIGN_TEST_CA="$signing/certificate.pem" ctest -L windows --output-on-failure -j "$jobs")
