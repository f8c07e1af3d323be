#!/usr/bin/env bash
# What one recording costs, beside `cat /proc/net/dev >> FILE`: `wiretally --once` on a young log (4
# days) and an old one (a year), each of 4 interfaces, and on the old one again with 100,000 files beside
# it, taking turns with cat (best and median of ROUNDS runs each); then the bytes a recording writes
# (what its write calls were given, counted with strace over RECORDINGS recordings) against the bytes
# of the rows it appends, on the 4-interface year log and on a 50-interface one.
#   scripts/bench_once.sh [BUILD_DIR] [ROUNDS] [RECORDINGS]     (defaults: build-bench, 300, 200)
#   WIRETALLY_BIN: the recorder to time instead of BUILD_DIR's; WIRETALLY_BENCH_DIR: where the logs go
#   (default: a new directory under /var/tmp, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-300}
recordings=${3:-200}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally bench_report_bench >/dev/null
program=${WIRETALLY_BIN:-$build/wiretally}
timer="$build/bench/bench_report_bench"
command -v strace >/dev/null || { echo "bench_once: the bytes written are counted with strace (apt-get install strace)" >&2; exit 1; }

work=${WIRETALLY_BENCH_DIR:-$(mktemp -d /var/tmp/wiretally-once.XXXXXX)}
mkdir -p "$work"
cleanup() { [ -z "${WIRETALLY_BENCH_DIR:-}" ] && rm -rf "$work"; return 0; }
trap cleanup EXIT

# DAYS days of one sample a minute up to now for IFS interfaces.
make_log() {
  local days=$1 interfaces=$2 out=$3
  mkdir -p "$(dirname "$out")"
  [ -s "$out" ] || awk -v now="$(date +%s)" -v days="$days" -v count="$interfaces" 'BEGIN {
    print "timestamp,interface,rx_bytes,tx_bytes"
    n = days * 1440; start = now - n * 60
    name[1] = "lo"; name[2] = "eth0"; name[3] = "wlan0"; name[4] = "docker0"
    for (k = 5; k <= count; k++) name[k] = sprintf("veth%05x", k * 7919)
    for (i = 0; i <= n; i++)
      for (k = 1; k <= count; k++) printf "%d,%s,%.0f,%.0f\n", start + i * 60, name[k], 100000000000 + i * (1000 * k + 17) + k, 1000000000 + i * (300 * k + 5) + k
  }' > "$out"
  rm -f "$out.idx" "$out.idx.blocks"
  # Recordings until the index is cut to the log's end, so that each later one is a common one.
  for ((k = 0; k < 50; k++)); do
    "$program" --once --file "$out" > /dev/null
    [ "$(awk '$1 == "tail" { print $2; exit }' "$out.idx")" = "$(stat -c %s "$out")" ] && break
  done
}
make_log 4 4 "$work/young/traffic.csv"
make_log 365 4 "$work/old/traffic.csv"
make_log 365 4 "$work/crowded/traffic.csv"
(cd "$work/crowded" && seq -f 'other-%06g' 100000 | xargs touch)
make_log 365 50 "$work/fifty/traffic.csv"

echo "--once beside cat /proc/net/dev >> FILE, taking turns: best / median seconds of $rounds runs each"
for log in young old crowded; do
  f=$work/$log/traffic.csv
  { read -r once_best once_median _; read -r cat_best cat_median _; } < <("$timer" -n "$rounds" \
    -- "$program" --once --file "$f" -- '>>' "$work/cat.txt" cat /proc/net/dev)
  printf '%-8s --once %9s %9s   cat %9s %9s   ratio of medians %s\n' "$log" "$once_best" "$once_median" "$cat_best" \
    "$cat_median" "$(awk -v a="$once_median" -v b="$cat_median" 'BEGIN { printf "%.2f", a / b }')"
done

echo
echo "bytes written per recording over $recordings recordings (write calls' bytes), against the rows' bytes"
for log in old fifty; do
  f=$work/$log/traffic.csv
  before=$(stat -c %s "$f")
  written=0
  for ((r = 0; r < recordings; r++)); do
    strace -f -qq -e trace=write,pwrite64,pwritev,writev -e signal=none -o "$work/trace" "$program" --once --file "$f" > /dev/null
    n=$(awk '/= [0-9]+$/ && !/write\(1,/ { s += $NF } END { print s + 0 }' "$work/trace")
    written=$((written + n))
  done
  rows=$(($(stat -c %s "$f") - before))
  printf '%-8s rows %8d bytes, written %8d bytes: %.2f times the rows\n' "$log" "$rows" "$written" \
    "$(awk -v w="$written" -v r="$rows" 'BEGIN { print w / r }')"
done
