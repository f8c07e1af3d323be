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

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 15 number <"$fifo"
DISPLAY=":$number" "$build/bench/bench_widgets_bench" entry "$keys" "$theme"
DISPLAY=":$number" "$build/bench/bench_widgets_bench" view "$keys" "$theme"
