#!/usr/bin/env bash
# The whole test suite built with clang, AddressSanitizer and UndefinedBehaviorSanitizer (bounded: 12 min).
set -euo pipefail
cd "$(dirname "$0")/../.."
ci_install clang libclang-rt-14-dev cmake make libgtest-dev libgmock-dev libsqlite3-dev
build=build-30-sanitize
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
timeout 720 bash -c "
  CC=clang CXX=clang++ cmake -S . -B $build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMIRO_SANITIZE=ON -DTAMIRO_BUILD_BENCH=OFF >/dev/null &&
  cmake --build $build -j 8 >/dev/null &&
  ctest --test-dir $build --output-on-failure -j 8"
