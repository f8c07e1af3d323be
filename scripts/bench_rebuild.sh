#!/usr/bin/env bash
# What a rebuild of the index costs the recorders on a slow machine. A log of per-minute samples of 4
# interfaces over 5 years (about 420 MB) has its index deleted; then each "minute" RECORDERS recorders
# start at once (a --loop, a cron job and the system timer on one log), inside a cgroup that holds the
# CPU to a 1.5 % share (cgroup v2 cpu.max, else v1 cpu.cfs_quota_us; made and removed by the script).
# A minute here starts when the last one's recorders have ended. Prints each minute's slowest recording,
# how many failed (a recorder that waited 20 s for the lock gives up), and how far the index is cut.
#   scripts/bench_rebuild.sh [BUILD_DIR] [MINUTES] [RECORDERS]     (defaults: build-bench, 40, 3)
#   WIRETALLY_BIN: the recorder to time instead of BUILD_DIR's; WIRETALLY_BENCH_SCALE=0.1 makes the log a
#   tenth as long; WIRETALLY_BENCH_DIR: where the log goes (default: a new directory under /var/tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
minutes=${2:-40}
recorders=${3:-3}
scale=${WIRETALLY_BENCH_SCALE:-1}
quota_us=1500 period_us=100000  # 1.5 %

if [ -z "${WIRETALLY_BIN:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target wiretally >/dev/null
fi
program=${WIRETALLY_BIN:-$build/wiretally}
[ "$(id -u)" = 0 ] || { echo "bench_rebuild: making a cgroup needs root" >&2; exit 1; }

. scripts/bench_group.sh rebuild

if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  grep -qw cpu /sys/fs/cgroup/cgroup.subtree_control || echo +cpu > /sys/fs/cgroup/cgroup.subtree_control
  group=/sys/fs/cgroup/wiretally-rebuild-$$
  mkdir "$group"
  echo "$quota_us $period_us" > "$group/cpu.max"
elif [ -d /sys/fs/cgroup/cpu ]; then
  group=/sys/fs/cgroup/cpu/wiretally-rebuild-$$
  mkdir "$group"
  echo "$period_us" > "$group/cpu.cfs_period_us"
  echo "$quota_us" > "$group/cpu.cfs_quota_us"
else
  echo "bench_rebuild: no cgroup cpu controller here" >&2
  exit 1
fi

log=$work/traffic.csv
if [ ! -s "$log" ]; then
  awk -v now="$(date +%s)" -v scale="$scale" 'BEGIN {
    print "timestamp,interface,rx_bytes,tx_bytes"
    n = int(1826 * 1440 * scale); start = now - n * 60
    name[1] = "lo"; name[2] = "eth0"; name[3] = "wlan0"; name[4] = "docker0"
    for (i = 0; i <= n; i++)
      for (k = 1; k <= 4; k++) printf "%d,%s,%.0f,%.0f\n", start + i * 60, name[k], 100000000000 + i * (1000 * k + 17) + k, 1000000000 + i * (300 * k + 5) + k
  }' > "$log"
fi
rm -f "$log.idx" "$log.idx.blocks"
printf 'log: %s MB; %s recorders a minute through %s at %s/%s us\n' "$(du -m "$log" | cut -f1)" "$recorders" "$group" \
  "$quota_us" "$period_us"

# How far the index is cut: the tail's end against the log's size, from the index's own text.
cut_share() {
  local size end
  size=$(stat -c %s "$log")
  end=$(awk '$1 == "tail" { print $2; exit }' "$log.idx" 2>/dev/null || true)
  [ -n "$end" ] && awk -v e="$end" -v s="$size" 'BEGIN { printf "%5.1f %%", 100 * e / s }' || printf '  none'
}

printf '%-7s %10s %7s %s\n' minute slowest failed "index cut"
for ((m = 1; m <= minutes; m++)); do
  dir=$work/minute-$m
  mkdir -p "$dir"
  for ((r = 1; r <= recorders; r++)); do
    # shellcheck disable=SC2016  # the inner shell expands its own $$
    sh -c 'echo $$ > "$1/cgroup.procs"; shift; start=$(date +%s.%N); "$@" > /dev/null 2>&1; rc=$?
           awk -v rc="$rc" -v a="$start" -v b="$(date +%s.%N)" "BEGIN { print rc, b - a }"' sh "$group" "$program" --once --file "$log" > "$dir/$r" &
  done
  wait
  slowest=$(cat "$dir"/* | awk '{ if ($2 > s) s = $2 } END { printf "%.3f s", s }')
  failed=$(cat "$dir"/* | awk '$1 != 0 { n++ } END { print n + 0 }')
  printf '%-7s %10s %7s %s\n' "$m" "$slowest" "$failed" "$(cut_share)"
  rm -rf "$dir"
done
