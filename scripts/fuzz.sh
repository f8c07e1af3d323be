#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# them all at once, each for a bounded time, starting from the seed corpora in fuzz/corpus/. Fails when a
# harness finds a crash, a leak, undefined behaviour or a broken invariant; the input is kept in the run
# folder. Prints the executions of every harness.
#   scripts/fuzz.sh [SECONDS_EACH] [BUILD_DIR]     (defaults: 30, build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${2:-build-fuzz}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found; install clang and libclang-rt-14-dev" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DWIRETALLY_FUZZ=ON -DWIRETALLY_SANITIZE=address,undefined \
  -DWIRETALLY_TESTS=OFF -DWIRETALLY_BENCH=OFF >/dev/null
harnesses=()
for source in fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  harnesses+=("${name#fuzz_}")
done
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]/#/fuzz_}" >/dev/null

runs="$build/runs"
rm -rf "$runs"
mkdir -p "$runs"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for name in "${harnesses[@]}"; do
  mkdir -p "$runs/$name"
  # New inputs go to the run folder; the seeds in the repository stay as they are.
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$runs/$name-" "$runs/$name" "${seeds[@]}" >"$runs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
  name=${harnesses[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name.log" | tail -n1)
  printf 'fuzz_%-10s %-6s %12s executions in %ss\n' "$name" "$status" "${execs:-?}" "$seconds"
  if [ "$status" = FAILED ]; then
    tail -n 40 "$runs/$name.log" >&2
    ls "$runs/$name"-* 2>/dev/null >&2 || true
  fi
done
exit "$failed"
