#!/usr/bin/env bash
# Builds the libFuzzer targets (build-fuzz/, clang-19 with ASan and UBSan), replays the
# committed seed corpora, then runs each target for SECONDS (default 60), one at a time,
# and prints the executions each reached. New inputs gather in build-fuzz/corpus/<target>/,
# crashes in build-fuzz/artifacts/<target>/. Fails when any target finds a fault.
# usage: tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
all=(url_fuzz permission_fuzz bridge_request_fuzz commands_fuzz asset_fuzz desktop_exec_fuzz login_value_fuzz
  download_name_fuzz)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all[@]}"); fi

tools/deps.sh fuzz
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVARIN_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_targets

dict_for() {
  case "$1" in
    url_fuzz | permission_fuzz) echo tests/fuzz/url.dict ;;
    commands_fuzz) echo tests/fuzz/commands.dict ;;
    desktop_exec_fuzz) echo tests/fuzz/desktop_exec.dict ;;
    download_name_fuzz) echo tests/fuzz/download_name.dict ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
summary=()
for t in "${targets[@]}"; do
  exe=build-fuzz/tests/fuzz/$t
  seeds=tests/fuzz/corpus/$t
  work=build-fuzz/corpus/$t
  artifacts=build-fuzz/artifacts/$t
  mkdir -p "$work" "$artifacts"
  log=build-fuzz/$t.log
  dict=$(dict_for "$t")
  echo "== $t: replaying $(ls "$seeds" | wc -l) seeds, then fuzzing for ${seconds}s"
  # Replay first: every committed input, crash regressions included, must pass as is.
  if ! "$exe" -runs=0 "$seeds" >"$log" 2>&1; then
    tail -n 30 "$log"
    failed+=("$t (seed replay)")
    summary+=("$t: seed replay failed")
    continue
  fi
  if "$exe" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" \
       ${dict:+-dict="$dict"} "$work" "$seeds" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    tail -n 40 "$log"
    failed+=("$t")
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$t: ${runs:-?} executions in ${seconds}s, $result")
done

echo "== executions per target"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "faults found in: ${failed[*]} (inputs in build-fuzz/artifacts/)" >&2
  exit 1
fi
