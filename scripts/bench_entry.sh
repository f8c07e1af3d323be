#!/usr/bin/env bash
# Builds the widget benchmark and runs its entry and view modes on an Xvfb of its own: keys typed at the
# front of the path entry and of the output view holding 100, 3000 and 10 000 bytes, with the time per key
# (the key and a drawing waited for) and the growth of the process's resident memory.
#   scripts/bench_entry.sh [KEYS] [THEME] [BUILD_DIR]     (defaults: 100, none, build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
keys=${1:-100}
theme=${2:-}
build=${3:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_widgets_bench >/dev/null

# The benchmark starts an Xvfb of its own for each mode when DISPLAY is not set.
env -u DISPLAY "$build/bench/bench_widgets_bench" entry "$keys" "$theme"
env -u DISPLAY "$build/bench/bench_widgets_bench" view "$keys" "$theme"
