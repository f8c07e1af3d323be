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
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j"$jobs")

cmake -S . -B build-tsan -DWIRETALLY_SANITIZE=thread -DWIRETALLY_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_shell
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R gui_sampler)

# The console under valgrind's memcheck: every action of the normal build, errors and leaks fail the run.
memcheck_home=$(mktemp -d)
memcheck() {
  local rc=0
  HOME="$memcheck_home" env -u DISPLAY valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect build/wiretally "$@" >/dev/null 2>&1 || rc=$?
  if [ "$rc" -eq 99 ]; then echo "memcheck: errors in: wiretally $*" >&2; exit 1; fi
}
memcheck --once --file "$memcheck_home/log.csv"
memcheck --today --file "$memcheck_home/log.csv"
memcheck
memcheck --selftest
memcheck --help
memcheck --bogus
memcheck --logic mock
memcheck --logic run --logging "$memcheck_home/events.csv" --verbose --today
memcheck --once --file /dev/full
rm -rf "$memcheck_home"

# Fuzz harnesses with clang under AddressSanitizer and UndefinedBehaviorSanitizer, all at once, 30 s each.
scripts/fuzz.sh 30

# Reached only when every stage above passed (the script stops at the first failure).
echo "stages: 6 passed, 0 failed"
