#!/usr/bin/env bash
# Kill tests and races of the real binary (ctest label "kill"): SIGKILL at random moments (200 per command) on the built-in emulator and a pseudo-terminal, runs at once, a killed reading on a paced line; all side by side (bounded: 4 min).
set -euo pipefail
source "$(dirname "$0")/../ci_install.sh"
ci_bound 240 "$0" "$@"
cd "$(dirname "$0")/../.."
# The build the README's test command made (it builds the kill tests but
# leaves them out of its run); built here when missing.
build=build
if [ ! -x "$build/tamiro_kill_tests" ]; then
  build=build-40-kill
  cmake -S . -B $build -DTAMIRO_BUILD_BENCH=OFF -DTAMIRO_WERROR=ON >/dev/null
  cmake --build $build -j "$ci_jobs" >/dev/null
fi
export TAMIRO_KILLS=200 TAMIRO_RACES=30 TAMIRO_STALE_ROUNDS=12
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# Each test is its own process; they all run at once (the longest, the
# paced line's, takes about 100 s).
ctest --test-dir "$build" -L kill -j 8 -V \
  >"$log" 2>&1 || status=$?
# What each test tried and found; every failure.
grep -aE '\[ (KILLS|STALE|RACES|SLOW) |tests passed|tests failed' "$log" || true
if [ "$status" -ne 0 ]; then
  grep -aE -A3 'Failure|FAILED  \]|\*\*\*' "$log" || true
  echo "40-kill: FAIL: ctest exited with $status"
fi
exit "$status"
