#!/usr/bin/env bash
# Kill tests and races of the real binary: SIGKILL at random moments (200 per command) on the built-in emulator and a pseudo-terminal, runs at once (bounded: 8 min).
set -euo pipefail
cd "$(dirname "$0")/../.."
# The test binary the README's test command built; built here when missing.
tests=build/tamiro_tests
if [ ! -x "$tests" ]; then
  cmake -S . -B build-40-kill -DTAMIRO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-40-kill -j 8 >/dev/null
  tests=build-40-kill/tamiro_tests
fi
TAMIRO_KILLS=200 TAMIRO_RACES=30 TAMIRO_STALE_ROUNDS=20 timeout 480 \
  "$tests" --gtest_also_run_disabled_tests --gtest_filter='*KillTest*:*RaceTest*' --gtest_brief=1
