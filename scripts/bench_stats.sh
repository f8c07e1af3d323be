#!/usr/bin/env bash
# How fast wiretally-stats reads a year of per-minute samples for four interfaces (about 2.1 million rows,
# the log scripts/bench_report.sh makes), for --days 31, --months 12, --hours 24, --top 10 --days 365, --cap
# and the exporter format (which also sums every step since the log's first sample), beside `wc -l` on the
# same file in the same run; and its peak memory on that year beside a log of one day. With hyperfine installed, the
# same three commands once more side by side, with their user and system time.
#   scripts/bench_stats.sh [BUILD_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally-stats bench_report_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now=$(date +%s)
# One sample a minute for DAYS days up to now; counters grow like real traffic (as in bench_report.sh).
make_log() {
  awk -v now="$now" -v days="$1" 'BEGIN {
    print "timestamp,interface,rx_bytes,tx_bytes"
    n = days * 1440; start = now - n * 60
    split("lo eth0 wlan0 docker0", ifs, " ")
    for (i = 0; i <= n; i++) {
      t = start + i * 60
      for (k = 1; k <= 4; k++) printf "%d,%s,%d,%d\n", t, ifs[k], i * (1000 * k + 17) + k, i * (300 * k + 5) + k
    }
  }'
}
year=$work/year.csv
day=$work/day.csv
make_log 365 > "$year"
make_log 1 > "$day"
rows=$(($(wc -l < "$year") - 1))
size=$(du -m "$year" | cut -f1)
cat "$year" > /dev/null  # warm the page cache so every contender reads from memory

stats="$build/stats/wiretally-stats"
timer="$build/bench/bench_report_bench"
printf 'log: %s rows, %s MB\n' "$rows" "$size"
printf '%-44s %10s %10s %12s\n' "command" "best s" "median s" "peak RSS KB"
row() { local name=$1; shift; read -r best median rss < <("$timer" "$@"); printf '%-44s %10s %10s %12s\n' "$name" "$best" "$median" "$rss"; }
row "wc -l YEAR" -n 11 -- wc -l "$year"
row "wiretally-stats --days 31 --file YEAR" -n 11 -- "$stats" --days 31 --file "$year"
row "wiretally-stats --months 12 --file YEAR" -n 11 -- "$stats" --months 12 --file "$year"
row "wiretally-stats --months 12 --format json" -n 11 -- "$stats" --months 12 --format json --file "$year"
row "wiretally-stats --hours 24 --file YEAR" -n 11 -- "$stats" --hours 24 --file "$year"
row "wiretally-stats --top 10 --days 365" -n 11 -- "$stats" --top 10 --days 365 --file "$year"
row "wiretally-stats --cap 500G --file YEAR" -n 11 -- "$stats" --cap 500G --file "$year"
row "wiretally-stats --format prometheus" -n 11 -- "$stats" --format prometheus --file "$year"
row "wiretally-stats --days 31 --file DAY" -n 11 -- "$stats" --days 31 --file "$day"

if command -v hyperfine >/dev/null; then
  echo
  hyperfine -N -w 5 -r 30 --style basic -n "wc -l YEAR" "wc -l $year" \
    -n "wiretally-stats --days 31" "$stats --days 31 --file $year" \
    -n "wiretally-stats --months 12" "$stats --months 12 --file $year" \
    -n "wiretally-stats --hours 24" "$stats --hours 24 --file $year" \
    -n "wiretally-stats --top 10 --days 365" "$stats --top 10 --days 365 --file $year" \
    -n "wiretally-stats --cap 500G" "$stats --cap 500G --file $year" 2>&1 | grep -E 'Benchmark|Time|Range|faster|±'
fi
