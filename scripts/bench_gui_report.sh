#!/usr/bin/env bash
# The window while a report runs, on an Xvfb of its own: the console's `wiretally --today` against the time
# from a click on "Show today" to the report in the window, on a year of per-minute samples of 50 interfaces
# (about 1.2 GB, made once and kept at LOG), and the time from uncovering part of the window to its pixels
# being back, during that report and during one whose log is a FIFO held open, in each render mode.
#   scripts/bench_gui_report.sh [LOG] [RUNS] [BUILD_DIR]  (defaults: /tmp/wiretally-bench-50x365.csv, 5, build-bench-gui)
set -euo pipefail
cd "$(dirname "$0")/.."
log=${1:-/tmp/wiretally-bench-50x365.csv}
runs=${2:-5}
build=${3:-build-bench-gui}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally bench_gui_report_bench >/dev/null
bench="$build/bench/bench_gui_report_bench"
[ -s "$log" ] || { echo "making $log ..."; "$bench" make-log "$log"; }
ls -l "$log"

fifo=$(mktemp -u)
mkfifo "$fifo"
home=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$fifo" "$home"' EXIT
read -r -t 15 number <"$fifo"
export DISPLAY=":$number"
mkdir -p "$home/.cache/wiretally"
ln -s "$(realpath "$log")" "$home/.cache/wiretally/traffic.csv"
"$bench" run "$home" "$runs"
