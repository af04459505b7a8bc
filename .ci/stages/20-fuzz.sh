#!/usr/bin/env bash
# Fuzzers: every seed replayed, then each of the 7 libFuzzer targets for 30 s (bounded: 12 min).
set -euo pipefail
cd "$(dirname "$0")/../.."
ci_install clang libclang-rt-14-dev cmake make libsqlite3-dev
TAMIRO_FUZZ_BUILD=build-20-fuzz timeout 720 fuzz/run-fuzzers.sh 30
