#!/usr/bin/env bash
# The test suite (all but the kill tests) built with clang, ASan and UBSan and its asserts on, then every fuzz seed replayed and each of the 8 libFuzzer targets run for 30 s, in one build (bounded: 9 min).
set -euo pipefail
source "$(dirname "$0")/../ci_install.sh"
ci_bound 540 "$0" "$@"
cd "$(dirname "$0")/../.."
ci_install clang libclang-rt-14-dev cmake make libgtest-dev libgmock-dev libsqlite3-dev
build=build-20-sanitize-fuzz
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Fuzz inputs' files on a memory file system where there is one.
[ -w /dev/shm ] && export TMPDIR=/dev/shm
# Every test runs once: a failure fails the stage. (A checking build keeps
# its asserts, so the death tests run here.)
start=$SECONDS
CC=clang CXX=clang++ cmake -S . -B $build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMIRO_WERROR=ON \
  -DTAMIRO_BUILD_FUZZERS=ON -DTAMIRO_BUILD_TESTS=ON -DTAMIRO_BUILD_BENCH=OFF >/dev/null
cmake --build $build -j "$ci_jobs" >/dev/null
echo "sanitizer build: $((SECONDS - start)) s"
start=$SECONDS
ctest --test-dir $build --output-on-failure -j 8 -LE kill >$build/ctest.log 2>&1 ||
  { ci_ctest_failures $build/ctest.log; echo "20-sanitize-fuzz: FAIL: the sanitizer suite failed"; exit 1; }
grep -E 'tests passed|tests failed' $build/ctest.log
# The death test skips itself where asserts are compiled out; here it must
# have run.
if grep -q 'FrameSenderDeathTest.*Skipped' $build/ctest.log; then
  echo "20-sanitize-fuzz: FAIL: the death test was skipped in a build with asserts"
  exit 1
fi
echo "sanitizer suite: $((SECONDS - start)) s"
start=$SECONDS
TAMIRO_FUZZ_BUILD=$build TAMIRO_FUZZ_TESTS=ON TAMIRO_FUZZ_JOBS=$ci_jobs fuzz/run-fuzzers.sh 30
echo "fuzzers: $((SECONDS - start)) s"
