#!/usr/bin/env bash
# How fast "--today" reads a year of per-minute samples (four interfaces, about 2.1 million rows), beside the
# plain line-by-line report and "wc -l" on the same file; then the start-up cost of "--once" beside
# "cat /proc/net/dev >> file". Usage: scripts/bench_report.sh [BUILD_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally bench_report_reference bench_report_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/traffic.csv
now=$(date +%s)
# One sample a minute for 365 days up to now; counters grow like real traffic.
awk -v now="$now" 'BEGIN {
  print "timestamp,interface,rx_bytes,tx_bytes"
  n = 365 * 1440; start = now - n * 60
  split("lo eth0 wlan0 docker0", ifs, " ")
  for (i = 0; i <= n; i++) {
    t = start + i * 60
    for (k = 1; k <= 4; k++) printf "%d,%s,%d,%d\n", t, ifs[k], i * (1000 * k + 17) + k, i * (300 * k + 5) + k
  }
}' > "$log"
rows=$(($(wc -l < "$log") - 1))
size=$(du -m "$log" | cut -f1)
cat "$log" > /dev/null  # warm the page cache so every contender reads from memory

timer="$build/bench/bench_report_bench"
cmp <("$build/wiretally" --today --file "$log") <("$build/bench/bench_report_reference" "$log") \
  || { echo "reports differ" >&2; exit 1; }

printf 'log: %s rows, %s MB\n' "$rows" "$size"
printf '%-34s %10s %10s %12s\n' "command" "best s" "median s" "peak RSS KB"
row() { local name=$1; shift; read -r best median rss < <("$timer" "$@"); printf '%-34s %10s %10s %12s\n' "$name" "$best" "$median" "$rss"; }
row "wiretally --today --file LOG" -n 7 -- "$build/wiretally" --today --file "$log"
row "plain reference report" -n 3 -- "$build/bench/bench_report_reference" "$log"
row "wc -l LOG" -n 7 -- wc -l "$log"
row "wiretally --once --file F" -n 200 -- "$build/wiretally" --once --file "$work/once.csv"
row "cat /proc/net/dev >> F" -n 200 -a "$work/cat.csv" -- cat /proc/net/dev
