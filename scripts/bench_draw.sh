#!/usr/bin/env bash
# Builds the widget drawing benchmark and runs it: the ten widgets of the 760 x 560 main window drawn
# repeatedly in the plain look and in the rounded look of a theme, with the time per full drawing and the
# hit rates of the text-width, colour and shape caches. Starts its own Xvfb unless DISPLAY is set.
#   scripts/bench_draw.sh [DRAWINGS] [THEME] [BUILD_DIR]     (defaults: 200, nord, build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
drawings=${1:-200}
theme=${2:-nord}
build=${3:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_widgets_bench >/dev/null
"$build/bench/bench_widgets_bench" "$drawings" "$theme"
