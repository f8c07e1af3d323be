#!/usr/bin/env bash
# What a log's age costs an answer. Makes logs of per-minute samples (4 interfaces over 1 and 5 years,
# 50 interfaces over 1 year, and each shape holding only its last 4 days), records four times into each
# (a recording cuts the log into the index's blocks for about a second, so on a busy machine a gigabyte
# takes more than one), then times side by side on each `wiretally --today`, `wiretally-stats --days 7`,
# `--months 12`, a read of the whole history, `--format prometheus` and the `--html` page with a cap
# (with `wc -l` as the floor), with peak memory, each with the index and with it set aside (a full read):
# first warm (the log in the page cache), then cold with the disk read at 100 MiB/s, through a cgroup v2
# io.max or v1 blkio throttle that the script makes and removes (skipped with a message where the machine
# has neither, or the logs are on no block device). Last, `wiretally --once` beside
# `cat /proc/net/dev >> FILE`, and on the 50-interface log (each on a copy, timed once the recordings
# have made its index whole); each index's size against its log's and each
# page's size come first.
#   scripts/bench_scale.sh [BUILD_DIR] [ROUNDS]      (defaults: build-bench, 5)
#   WIRETALLY_BENCH_SCALE=0.1 makes every log a tenth as long, for a quick look; WIRETALLY_BENCH_DIR
#   chooses where the logs go (default: a new directory under /var/tmp, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-5}
scale=${WIRETALLY_BENCH_SCALE:-1}
rate=$((100 * 1024 * 1024))  # bytes per second of the throttled disk

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally wiretally-stats bench_report_bench >/dev/null
program="$build/wiretally"
stats="$build/stats/wiretally-stats"
timer="$build/bench/bench_report_bench"

. scripts/bench_group.sh scale

now=$(date +%s)
# DAYS days of one sample a minute up to now for IFS interfaces; counters of a machine that has been up
# a while grow like real traffic (%.0f: some awks print %d at most 2^31-1).
make_log() {
  local days=$1 interfaces=$2 out=$3
  [ -s "$out" ] && return 0
  awk -v now="$now" -v days="$days" -v count="$interfaces" -v scale="$scale" 'BEGIN {
    print "timestamp,interface,rx_bytes,tx_bytes"
    n = int(days * 1440 * scale); if (n < 4 * 1440) n = 4 * 1440
    if (days <= 4) n = days * 1440
    start = now - n * 60
    name[1] = "lo"; name[2] = "eth0"; name[3] = "wlan0"; name[4] = "docker0"
    for (k = 5; k <= count; k++) name[k] = sprintf("veth%05x", k * 7919)
    for (i = 0; i <= n; i++) {
      t = start + i * 60
      for (k = 1; k <= count; k++) printf "%d,%s,%.0f,%.0f\n", t, name[k], 100000000000 + i * (1000 * k + 17) + k, 1000000000 + i * (300 * k + 5) + k
    }
  }' > "$out"
}

logs=(four-1y four-5y fifty-1y four-4d fifty-4d)
declare -A days=([four-1y]=365 [four-5y]=1826 [fifty-1y]=365 [four-4d]=4 [fifty-4d]=4)
declare -A interfaces=([four-1y]=4 [four-5y]=4 [fifty-1y]=50 [four-4d]=4 [fifty-4d]=50)
[ "${WIRETALLY_BENCH_SET:-1}" = only ] && logs=()
for log in "${logs[@]}"; do make_log "${days[$log]}" "${interfaces[$log]}" "$work/$log.csv"; done
for log in "${logs[@]}"; do for _ in 1 2 3 4; do "$program" --once --file "$work/$log.csv" >/dev/null; done; done
for log in "${logs[@]}"; do  # written back, so that their pages can be dropped before each cold run
  sync "$work/$log.csv" "$work/$log.csv.idx" "$work/$log.csv.idx.blocks"
done
for log in "${logs[@]}"; do
  f="$work/$log.csv"
  printf '%-9s %9s rows %7s MB, index %s + %s bytes (.idx + .idx.blocks)\n' "$log" "$(($(wc -l < "$f") - 1))" \
    "$(du -m "$f" | cut -f1)" "$(stat -c %s "$f.idx")" "$(stat -c %s "$f.idx.blocks")"
done

# The commands timed on each log; the whole history starts at the log's first day. Each but wc -l comes
# twice: through the index, and as a full read (NOINDEX: the index (.idx) is moved aside for it).
commands() {
  local f=$1 first
  first=$(date -d "@$(sed -n 2p "$f" | cut -d, -f1)" +%F)
  printf '%s\n' "wc -l $f"
  for c in "$program --today --file $f" "$stats --days 7 --file $f" "$stats --months 12 --file $f" \
    "$stats --from $first --file $f" "$stats --format prometheus --file $f" \
    "$stats --cap 500G --html $work/page.html --file $f"; do
    printf '%s\n' "$c" "NOINDEX $c"
  done
}
label() { sed -e "s|$work/||g; s|$build/stats/||; s|$build/||; s| --file [^ ]*||; s|NOINDEX \(.*\)|\1 (full read)|" <<< "$1"; }
# timed LOG COMMAND TIMER...: the timer's line for the command, the log's index set aside for a NOINDEX one.
timed() {
  local f=$1 command=$2 aside=no
  shift 2
  case $command in NOINDEX\ *) command=${command#NOINDEX }; aside=yes ;; esac
  [ "$aside" = no ] || mv "$f.idx" "$f.idx.aside"
  # shellcheck disable=SC2086  # the command is words
  "$@" -- $command
  [ "$aside" = no ] || mv "$f.idx.aside" "$f.idx"
}

echo
for log in "${logs[@]}"; do
  "$stats" --cap 500G --html "$work/page.html" --file "$work/$log.csv" >/dev/null
  printf '%-9s the --html page %s bytes\n' "$log" "$(stat -c %s "$work/page.html")"
done

echo
echo "warm: best / median seconds of $rounds runs, peak RSS KB"
for log in "${logs[@]}"; do
  f="$work/$log.csv"
  cat "$f" > /dev/null
  while read -r command; do
    read -r best median rss < <(timed "$f" "$command" "$timer" -n "$rounds")
    printf '%-9s %-58s %8s %8s %8s\n' "$log" "$(label "$command")" "$best" "$median" "$rss"
  done < <(commands "$f")
done

# A throttle on the block device holding the logs: cgroup v2 io.max, else v1 blkio.
device=$(findmnt -no MAJ:MIN -T "$work" 2>/dev/null | head -n1 | tr -d ' ')
if [ -n "$device" ] && [ -e "/sys/dev/block/$device/partition" ]; then
  device=$(cat "/sys/dev/block/$device/../dev")  # throttles apply to the whole disk
fi
throttle=""
if [ -z "$device" ] || [ ! -e "/sys/dev/block/$device" ]; then
  throttle="the logs are on no block device"
elif [ "$(id -u)" != 0 ]; then
  throttle="making a cgroup needs root"
elif [ -f /sys/fs/cgroup/cgroup.controllers ] && grep -qw io /sys/fs/cgroup/cgroup.controllers; then
  grep -qw io /sys/fs/cgroup/cgroup.subtree_control || echo +io > /sys/fs/cgroup/cgroup.subtree_control
  group=/sys/fs/cgroup/wiretally-bench-$$
  mkdir "$group" && echo "$device rbps=$rate" > "$group/io.max" || throttle="io.max refused"
elif [ -d /sys/fs/cgroup/blkio ]; then
  group=/sys/fs/cgroup/blkio/wiretally-bench-$$
  mkdir "$group" && echo "$device $rate" > "$group/blkio.throttle.read_bps_device" || throttle="blkio refused"
elif [ -d /sys/fs/cgroup/unified ] && grep -qw io /sys/fs/cgroup/unified/cgroup.controllers 2>/dev/null; then
  group=/sys/fs/cgroup/unified/wiretally-bench-$$
  mkdir "$group" && echo "$device rbps=$rate" > "$group/io.max" || throttle="io.max refused"
else
  throttle="no cgroup io controller here"
fi

echo
if [ -n "$throttle" ]; then
  echo "cold at 100 MiB/s: skipped ($throttle)"
else
  echo "cold at 100 MiB/s ($device through $group): best / median seconds of $rounds runs"
  for log in "${logs[@]}"; do
    f="$work/$log.csv"
    while read -r command; do
      times=()
      for ((r = 0; r < rounds; r++)); do
        for file in "$f" "$f.idx" "$f.idx.blocks"; do  # the log's and its index's pages out of the cache
          [ -e "$file" ] && dd if="$file" iflag=nocache count=0 status=none
        done
        # shellcheck disable=SC2016  # the inner shell expands its own $$
        read -r best _ _ < <(timed "$f" "$command" sh -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' sh "$group" "$timer" -n 1)
        times+=("$best")
      done
      summary=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%s %s", v[1], v[int((NR + 1) / 2)] }')
      printf '%-9s %-58s %17s\n' "$log" "$(label "$command")" "$summary"
    done < <(commands "$f")
  done
fi

# --- The log set: five years of 50 interfaces rotated monthly and compressed ---------------------------
# Counters that move like traffic, not in straight lines (which compress like no real log): 2 of the 50
# interfaces move every minute, 9 one minute in five, the rest one minute in a hundred, each move by an
# amount spread evenly over its orders of magnitude (a byte to 20 MB received, to 2 MB sent: bursts, not
# steady streams), on counters of a host up a while (up to 10 TB) and veths named as container runtimes
# name them. The same rows go into one log and into monthly segments as the shipped rotation leaves them
# (dateext, each rotated at 00:07 on the 1st; all but the newest gzip -9, as delaycompress and
# compressoptions do). Then the bytes on disk with the indexes, a month's gzip and zstd share of this log
# and of one where every interface moves every minute, and --days 7, --months 12, --years 5 and
# --format prometheus over the set beside the one indexed log, warm and cold at 100 MiB/s.
#   WIRETALLY_BENCH_SET=0 leaves this part out; WIRETALLY_BENCH_SET=only runs it alone.
#   WIRETALLY_BENCH_AMOUNTS=uniform moves by amounts even over 0-20 MB (0-2 MB sent), from counters of up
#   to 100 GB, with shorter veth names: nine moves in ten carry megabytes, the least compressible shape.
make_traffic() {
  local days=$1 busy=$2 single=$3 segments=$4
  awk -v now="$now" -v days="$days" -v scale="$scale" -v busy="$busy" -v single="$single" -v dir="$segments" \
    -v uniform="$([ "${WIRETALLY_BENCH_AMOUNTS:-}" = uniform ] && echo 1 || echo 0)" '
  function month_of(z,   era, doe, yoe, y, doy, mp, m) {  # days since 1970 to YYYYMM (civil calendar)
    z += 719468; era = int((z >= 0 ? z : z - 146096) / 146097); doe = z - era * 146097
    yoe = int((doe - int(doe / 1460) + int(doe / 36524) - int(doe / 146096)) / 365); y = yoe + era * 400
    doy = doe - (365 * yoe + int(yoe / 4) - int(yoe / 100)); mp = int((5 * doy + 2) / 153)
    m = mp < 10 ? mp + 3 : mp - 9; return (y + (m <= 2)) * 100 + m
  }
  BEGIN {
    srand(20270103); header = "timestamp,interface,rx_bytes,tx_bytes"
    n = int(days * 1440 * scale); start = now - n * 60
    name[1] = "lo"; name[2] = "eth0"; name[3] = "wlan0"; name[4] = "docker0"
    for (k = 5; k <= 50; k++) name[k] = uniform ? sprintf("veth%05x", k * 7919) : sprintf("veth%07x", (k * 7919 * 7919) % 268435456)
    for (k = 1; k <= 50; k++) {
      rx[k] = int(rand() * (uniform ? 1e11 : 1e13)); tx[k] = int(rand() * (uniform ? 1e10 : 1e12))
      p[k] = busy ? 1 : (k == 2 || k == 5) ? 1 : (k >= 6 && k <= 14) ? 0.2 : 0.01
    }
    most_rx = log(2e7); most_tx = log(2e6)
    if (single != "") print header > single
    for (i = 0; i <= n; i++) {
      t = start + i * 60
      if (dir != "") {
        key = month_of(int((t - 420) / 86400))
        if (key != current) { if (current != "") close(out); current = key; out = dir "/" key; print header > out }
      }
      for (k = 1; k <= 50; k++) {
        if (rand() < p[k]) {
          if (uniform) { rx[k] += int(rand() * 2e7); tx[k] += int(rand() * 2e6) }
          else { rx[k] += int(exp(rand() * most_rx)); tx[k] += int(exp(rand() * most_tx)) }
        }
        line = t "," name[k] "," sprintf("%.0f", rx[k]) "," sprintf("%.0f", tx[k])
        if (single != "") print line > single
        if (dir != "") print line > out
      }
    }
  }'
}
# The segments made by make_traffic (named YYYYMM) renamed as logrotate names them beside the log.
name_segments() {
  local dir=$1 log=$2 months
  months=$(ls "$dir" | sort)
  local newest
  newest=$(tail -n1 <<<"$months")
  for m in $months; do
    if [ "$m" = "$newest" ]; then mv "$dir/$m" "$log"; continue; fi
    mv "$dir/$m" "$log-$(date -u -d "${m:0:4}-${m:4:2}-01 +1 month" +%Y%m%d)"
  done
  rmdir "$dir"
  ls "$log"-* | sort | head -n -1 | xargs -P "$(nproc)" -n 1 gzip -9
}
# Records until the log's index has caught up with the log (a long log is cut a slice at a time), up to
# the last megabyte, which a recording leaves to the next cut.
index_fully() {
  local f=$1 k
  for ((k = 0; k < 400; k++)); do
    "$program" --once --file "$f" >/dev/null
    [ $(($(stat -c %s "$f") - $(awk '$1 == "tail" { print $2; exit }' "$f.idx"))) -lt $((1 << 20)) ] && return 0
  done
  echo "bench_scale: the index of $f did not catch up" >&2
}
# cold_times LABEL COMMAND...: best / median of ROUNDS runs with every page of the set's and the log's
# folder dropped first, read through the throttled group.
cold_times() {
  local label=$1 times=() r file
  shift
  for ((r = 0; r < rounds; r++)); do
    for file in "$work"/set/* "$work"/fifty-5y.csv*; do dd if="$file" iflag=nocache count=0 status=none; done
    # shellcheck disable=SC2016  # the inner shell expands its own $$
    read -r best _ _ < <(sh -c 'echo $$ > "$1/cgroup.procs"; shift; exec "$@"' sh "$group" "$timer" -n 1 -- "$@")
    times+=("$best")
  done
  printf '%-44s %s\n' "$label" "$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%s %s", v[1], v[int((NR + 1) / 2)] }')"
}
if [ "${WIRETALLY_BENCH_SET:-1}" != 0 ]; then
  echo
  echo "the log set: 5 years of 50 interfaces moving like traffic, rotated monthly, gzipped"
  mkdir -p "$work/set" "$work/months" "$work/shares"
  if [ ! -s "$work/set/traffic.csv" ]; then
    make_traffic 1826 0 "$work/fifty-5y.csv" "$work/months"
    name_segments "$work/months" "$work/set/traffic.csv"
  fi
  index_fully "$work/fifty-5y.csv"
  index_fully "$work/set/traffic.csv"
  "$stats" --file "$work/set/traffic.csv" --format prometheus --output /dev/null  # the segments' indexes
  sync "$work"/set/* "$work"/fifty-5y.csv*
  single=$(du -k "$work/fifty-5y.csv" | cut -f1)
  single_index=$(du -kc "$work/fifty-5y.csv.idx" "$work/fifty-5y.csv.idx.blocks" | tail -n1 | cut -f1)
  set_all=$(du -kc "$work"/set/* | tail -n1 | cut -f1)
  set_index=$(du -kc "$work"/set/*.idx "$work"/set/*.idx.blocks | tail -n1 | cut -f1)
  printf 'one log: %s KB on disk (+ %s KB index); the set: %s files, %s KB on disk with its indexes (%s KB of them): %s %%\n' \
    "$single" "$single_index" "$(ls "$work/set" | wc -l)" "$set_all" "$set_index" \
    "$(awk -v a="$set_all" -v b="$single" -v c="$single_index" 'BEGIN { printf "%.1f", 100 * a / (b + c) }')"
  # A month of each kind of log, gzipped as logrotate does by default and as the shipped rotation does.
  make_traffic 30 0 "$work/shares/traffic-month.csv" ""
  make_traffic 30 1 "$work/shares/busy-month.csv" ""
  share() { awk -v a="$(stat -c %s "$1")" -v b="$(stat -c %s "$2")" 'BEGIN { printf "%.1f", 100 * a / b }'; }
  for m in traffic busy; do
    f="$work/shares/$m-month.csv"
    printf 'a month of %-7s log: %s bytes' "$m" "$(stat -c %s "$f")"
    for level in 6 9; do
      gzip "-$level" -c "$f" > "$f.gz"
      printf ', gzip -%s %s bytes (%s %%)' "$level" "$(stat -c %s "$f.gz")" "$(share "$f.gz" "$f")"
    done
    if command -v zstd >/dev/null; then
      zstd -q -19 -T0 -k "$f"
      printf ', zstd -19 %s bytes (%s %%)' "$(stat -c %s "$f.zst")" "$(share "$f.zst" "$f")"
    fi
    echo
  done
  rm -rf "$work/shares"
  set_commands=("--days 7" "--months 12" "--years 5" "--format prometheus")
  echo "warm: best / median seconds of $rounds runs, peak RSS KB"
  cat "$work"/set/* "$work/fifty-5y.csv" >/dev/null
  for c in "${set_commands[@]}"; do
    for which in set one; do
      f="$work/set/traffic.csv"; [ "$which" = one ] && f="$work/fifty-5y.csv"
      # shellcheck disable=SC2086  # the options are words
      read -r best median rss < <("$timer" -n "$rounds" -- "$stats" $c --file "$f")
      printf '%-44s %8s %8s %8s\n' "$c over the $which" "$best" "$median" "$rss"
    done
  done
  if [ -n "$throttle" ]; then
    echo "cold at 100 MiB/s: skipped ($throttle)"
  else
    echo "cold at 100 MiB/s: best / median seconds of $rounds runs"
    for c in "${set_commands[@]}"; do
      for which in set one; do
        f="$work/set/traffic.csv"; [ "$which" = one ] && f="$work/fifty-5y.csv"
        # shellcheck disable=SC2086  # the options are words
        cold_times "$c over the $which" "$stats" $c --file "$f"
      done
    done
  fi
  # WIRETALLY_BENCH_ZSTD=1: the same set with its compressed segments recompressed by zstd -19 (the
  # README's zstd rotation), which must answer as the gzip set does.
  if [ "${WIRETALLY_BENCH_ZSTD:-0}" = 1 ]; then
    rm -rf "$work/zset" && mkdir "$work/zset"
    for f in "$work"/set/traffic.csv*; do
      case $f in
        *.idx | *.idx.blocks | *.segments | *.lifetime | *.lock) ;;
        *.gz) echo "$f" ;;
        *) cp "$f" "$work/zset/" ;;
      esac
    done | xargs -P "$(nproc)" -I{} sh -c 'zcat "$1" | zstd -q -19 > "$2/$(basename "$1" .gz).zst"' sh {} "$work/zset"
    "$stats" --file "$work/zset/traffic.csv" --format prometheus --output /dev/null
    cmp <("$stats" --years 5 --format csv --file "$work/set/traffic.csv") \
      <("$stats" --years 5 --format csv --file "$work/zset/traffic.csv") >/dev/null ||
      { echo "bench_scale: the zstd set answers otherwise than the gzip set" >&2; exit 1; }
    index_fully "$work/zset/traffic.csv"  # after the comparison: a recording adds the machine's own rows
    printf 'the set with zstd -19 segments: %s KB on disk with its indexes: %s %% of the one log\n' \
      "$(du -kc "$work"/zset/* | tail -n1 | cut -f1)" \
      "$(awk -v a="$(du -kc "$work"/zset/* | tail -n1 | cut -f1)" -v b="$single" -v c="$single_index" 'BEGIN { printf "%.1f", 100 * a / (b + c) }')"
    rm -rf "$work/zset"
  fi
  # WIRETALLY_BENCH_BUSY=1: the disk of a set whose 50 interfaces all move every minute, against the bytes
  # its rows take as one log (the segments' plain bytes less their repeated headers).
  if [ "${WIRETALLY_BENCH_BUSY:-0}" = 1 ]; then
    rm -rf "$work/busy" "$work/busyset" && mkdir -p "$work/busy" "$work/busyset"
    make_traffic 1826 1 "" "$work/busy"
    months=$(ls "$work/busy" | wc -l)
    plain=$(($(du -bc "$work"/busy/* | tail -n1 | cut -f1) - (months - 1) * 38))
    name_segments "$work/busy" "$work/busyset/traffic.csv"
    index_fully "$work/busyset/traffic.csv"
    "$stats" --file "$work/busyset/traffic.csv" --format prometheus --output /dev/null
    busy_all=$(du -kc "$work"/busyset/* | tail -n1 | cut -f1)
    printf 'an all-busy set: %s KB on disk with its indexes, for %s KB as one log: %s %%\n' "$busy_all" \
      "$((plain / 1024))" "$(awk -v a="$busy_all" -v b="$plain" 'BEGIN { printf "%.1f", 100 * a * 1024 / b }')"
    rm -rf "$work/busyset"
  fi
fi

[ "${WIRETALLY_BENCH_SET:-1}" = only ] && exit 0
echo
echo "--once beside cat /proc/net/dev >> FILE, taking turns: best / median seconds of 200 runs each"
# A copy is a new file, whose index is made again a slice per recording: recordings are timed once it is
# whole, so that what is timed is a recording and not a rebuild.
once_copy() {
  cp "$1" "$work/once.csv"
  rm -f "$work/once.csv.idx" "$work/once.csv.idx.blocks"
  local tries=0
  until [ -s "$work/once.csv.idx" ] &&
    [ $(($(stat -c %s "$work/once.csv") - $(awk '$1 == "tail" { print $2 }' "$work/once.csv.idx"))) -le 1048576 ]; do
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || { echo "bench_scale: the index of $1's copy is not whole after 600 recordings" >&2; exit 1; }
    "$program" --once --file "$work/once.csv" >/dev/null
  done
  echo "($tries recordings made the copy's index whole)"
}
once_copy "$work/four-1y.csv"
{ read -r once_best once_median _; read -r cat_best cat_median _; } < <("$timer" -n 200 \
  -- "$program" --once --file "$work/once.csv" -- '>>' "$work/cat.txt" cat /proc/net/dev)
printf '%-46s %8s %8s\n' "wiretally --once (on the 4-interface year log)" "$once_best" "$once_median"
printf '%-46s %8s %8s\n' "cat /proc/net/dev >> FILE" "$cat_best" "$cat_median"
once_copy "$work/fifty-1y.csv"
read -r once_best once_median _ < <("$timer" -n 200 -- "$program" --once --file "$work/once.csv")
printf '%-46s %8s %8s\n' "wiretally --once (on the 50-interface year log)" "$once_best" "$once_median"
