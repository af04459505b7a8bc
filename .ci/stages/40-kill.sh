#!/usr/bin/env bash
# Kill tests and races of the real binary: SIGKILL at random moments (200 per command) on the built-in emulator and a pseudo-terminal, runs at once; three processes side by side (bounded: 6 min).
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test binary the README's test command built; built here when missing.
tests=build/tamiro_tests
if [ ! -x "$tests" ]; then
  cmake -S . -B build-40-kill -DTAMIRO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-40-kill -j 8 >/dev/null
  tests=build-40-kill/tamiro_tests
fi
export TAMIRO_KILLS=200 TAMIRO_RACES=30 TAMIRO_STALE_ROUNDS=12
logs=$(mktemp -d)
pids=()
for filter in 'Ports/KillTest.*BuiltinEmulator:*RaceTest*' 'Ports/KillTest.*PseudoTerminal' \
              'StaleReplyKillTest.*'; do
  timeout 360 "$tests" --gtest_also_run_disabled_tests --gtest_filter="$filter" \
    >"$logs/${#pids[@]}.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  grep -E '^\[ (KILLS|STALE|RACES|SLOW)|Failure|FAILED  \]' -A3 "$logs/$i.log" || true
done
rm -rf "$logs"
exit $status
