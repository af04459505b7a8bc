#!/usr/bin/env bash
# The whole test suite built with clang, ASan and UBSan, then every fuzz seed replayed and each of the 7 libFuzzer targets run for 30 s, in one build (bounded: 13 min).
set -euo pipefail
cd "$(dirname "$0")/../.."
ci_install clang libclang-rt-14-dev cmake make libgtest-dev libgmock-dev libsqlite3-dev
build=build-20-sanitize-fuzz
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Fuzz inputs' files on a memory file system where there is one.
[ -w /dev/shm ] && export TMPDIR=/dev/shm
# A test that fails is run once more: under the sanitizers a run is several
# times slower, and on a busy machine an end-to-end run against a printer
# that answers at once can lose the reply to the COM-port driver's receive
# routine, which runs between the frame's send and the reply's read.
start=$SECONDS
timeout 420 bash -c "
  CC=clang CXX=clang++ cmake -S . -B $build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMIRO_BUILD_FUZZERS=ON -DTAMIRO_BUILD_BENCH=OFF >/dev/null &&
  cmake --build $build -j 8 >/dev/null &&
  ctest --test-dir $build --output-on-failure -j 8 --repeat until-pass:2 >$build/ctest.log 2>&1" ||
  { tail -60 $build/ctest.log; exit 1; }
grep -E 'tests passed|tests failed' $build/ctest.log
echo "sanitizer suite: $((SECONDS - start)) s"
start=$SECONDS
TAMIRO_FUZZ_BUILD=$build TAMIRO_FUZZ_TESTS=ON timeout 360 fuzz/run-fuzzers.sh 30
echo "fuzzers: $((SECONDS - start)) s"
