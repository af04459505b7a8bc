#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer with ASan and UBSan) and runs each:
# first a replay of its checked-in seeds, then fuzzing for SECONDS each
# (default 30; CI uses that, run it longer by hand: fuzz/run-fuzzers.sh 600).
# Optional further arguments name the fuzzers to run. New inputs that grow
# coverage go to build-fuzz/corpus/<fuzzer> (not checked in); a crash is
# written to build-fuzz/findings/ and fails the script: add it to
# fuzz/corpus/<fuzzer>/ and a test to the suite once it is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
build="${TAMIRO_FUZZ_BUILD:-build-fuzz}"
fuzzers=("$@")
if ((${#fuzzers[@]} == 0)); then
  fuzzers=(fuzz_command_file fuzz_profile fuzz_reply_reader fuzz_run fuzz_run_emulator
           fuzz_emulator_frame fuzz_reports fuzz_set_up)
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAMIRO_BUILD_FUZZERS=ON -DTAMIRO_BUILD_TESTS="${TAMIRO_FUZZ_TESTS:-OFF}" \
  -DTAMIRO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${TAMIRO_FUZZ_JOBS:-8}" --target "${fuzzers[@]}" >/dev/null

mkdir -p "$build/findings"
status=0
for fuzzer in "${fuzzers[@]}"; do
  seeds="fuzz/corpus/$fuzzer"
  work="$build/corpus/$fuzzer"
  mkdir -p "$work"
  # Every seed replayed: each one is a regression test.
  if ! "$build/fuzz/$fuzzer" -runs=0 -timeout=20 "$seeds" >"$build/$fuzzer.replay.log" 2>&1; then
    echo "$fuzzer: a seed fails (see $build/$fuzzer.replay.log)"
    status=1
    continue
  fi
  log="$build/$fuzzer.log"
  if "$build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -artifact_prefix="$build/findings/$fuzzer-" -print_final_stats=1 \
       "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$fuzzer: $(ls "$seeds" | wc -l) seeds replayed, ${runs:-?} executions in ${seconds} s, no finding"
  else
    echo "$fuzzer: FINDING (see $log and $build/findings/)"
    grep -E 'ERROR|SUMMARY|fuzz finding' "$log" | head -5 || true
    status=1
  fi
done
exit $status
