#!/usr/bin/env bash
# How fast "--today" reads a year of per-minute samples (four interfaces, about 2.1 million rows), beside the
# plain line-by-line report and "wc -l" on the same file, with TZ set and with TZ unset (the zone from
# /etc/localtime, as most people run it); then the start-up cost of "--once" beside
# "cat /proc/net/dev >> file". Contenders of one table take turns, run by run, so a change in the machine's
# load falls on all of them alike; "x wc" and "x cat" are best times over the best time of the last row.
# Usage: scripts/bench_report.sh [BUILD_DIR] [ROUNDS]   (defaults: build-bench, 15)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-15}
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
wiretally="$build/wiretally"
zone=Europe/Berlin
cmp <(TZ=$zone "$wiretally" --today --file "$log") <(TZ=$zone "$build/bench/bench_report_reference" "$log") \
  || { echo "reports differ (TZ=$zone)" >&2; exit 1; }
cmp <(env -u TZ "$wiretally" --today --file "$log") <(env -u TZ "$build/bench/bench_report_reference" "$log") \
  || { echo "reports differ (TZ unset)" >&2; exit 1; }

# table TITLE ROUNDS ENV NAME... -- COMMAND... : one row per name, in the order of the commands; ENV is
# what env(1) makes of the timer's environment ("TZ=zone" or "-u TZ"), the same for every contender.
table() {
  local title=$1 n=$2 environment=$3; shift 3
  local names=()
  while [ "$1" != "--" ]; do names+=("$1"); shift; done
  printf '\n%s\n%-36s %9s %9s %12s %7s\n' "$title" "command" "best s" "median s" "peak RSS KB" "x last"
  # shellcheck disable=SC2086  # ENV is meant to split into env's arguments
  env $environment "$timer" -n "$n" "$@" | awk -v names="$(printf '%s\n' "${names[@]}")" '
    BEGIN { split(names, name, "\n") }
    { best[NR] = $1; median[NR] = $2; rss[NR] = $3 }
    END { for (i = 1; i <= NR; i++) printf "%-36s %9s %9s %12s %7.2f\n", name[i], best[i], median[i], rss[i], best[i] / best[NR] }'
}

printf 'log: %s rows, %s MB; linked: %s\n' "$rows" "$size" \
  "$(readelf -d "$wiretally" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
table "daily report, TZ=$zone" "$rounds" "TZ=$zone" "wiretally --today --file LOG" "plain reference report" \
  "wc -l LOG" \
  -- "$wiretally" --today --file "$log" \
  -- "$build/bench/bench_report_reference" "$log" \
  -- wc -l "$log"
table "daily report, TZ unset" "$rounds" "-u TZ" "wiretally --today --file LOG" "wc -l LOG" \
  -- "$wiretally" --today --file "$log" \
  -- wc -l "$log"
table "start-up" $((rounds * 20)) "-u TZ" "wiretally --once --file F" "cat /proc/net/dev >> F" \
  -- "$wiretally" --once --file "$work/once.csv" \
  -- '>>' "$work/cat.csv" cat /proc/net/dev
