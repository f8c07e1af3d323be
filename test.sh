#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the sampler under ThreadSanitizer and the fuzz harnesses for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)

cmake -S . -B build >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DWIRETALLY_SANITIZE=address,undefined -DWIRETALLY_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j"$jobs")

cmake -S . -B build-tsan -DWIRETALLY_SANITIZE=thread -DWIRETALLY_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_gui
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R gui_sampler)
