#!/usr/bin/env bash
# Builds the GUI benchmark and runs it on an Xvfb of its own, without a theme and with one: time to the
# first complete frame after start, time per redraw_all with the partly transparent rectangles read back
# from the server per frame, and time to serve an exposure in each render mode.
#   scripts/bench_gui.sh [THEME] [REDRAWS] [BUILD_DIR]     (defaults: nord, 200, build-bench-gui)
set -euo pipefail
cd "$(dirname "$0")/.."
theme=${1:-nord}
redraws=${2:-200}
build=${3:-build-bench-gui}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally bench_gui_bench >/dev/null

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 15 number <"$fifo"
export DISPLAY=":$number"
export HOME=$(mktemp -d)

plain=$("$build/bench/bench_gui_bench" "" "$redraws")
themed=$("$build/bench/bench_gui_bench" "$theme" "$redraws")
printf '%s\n%s\n' "$plain" "$themed"
# The themed full redraw against the plain one, side by side from this run's medians.
median() { awk -v what="$1" 'index($0, what) == 1 { for (i = 1; i < NF; ++i) if ($i == "median") print $(i + 1) }'; }
for what in "redraw_all (retained" "redraw_all (immediate"; do
  p=$(median "$what" <<<"$plain")
  t=$(median "$what" <<<"$themed")
  awk -v w="$what" -v p="$p" -v t="$t" -v th="$theme" \
    'BEGIN { printf "%-28s plain %.3f ms  %s %.3f ms  ratio %.2f\n", w ")", p, th, t, t / p }'
done
rm -rf "$HOME"
