#!/usr/bin/env bash
# The shipped rotation with the real logrotate: installed under /etc whatever the prefix, then run on a
# scratch tree (its paths, and root for the user wiretally) with `logrotate -f -s STATE CONF` twice, a
# month apart as the second run sees it, while three recorders record as fast as they can. No row is lost
# and none written twice, every segment starts with the header, the new segments get their indexes, and
# wiretally-stats answers over the set exactly as over the same rows in one log. Then the same with the
# zstd compression the README describes.
#   logrotate_test.sh BUILD_DIR
# Exit 77 (skipped) when logrotate or zstd is missing, except under CI=true, where that fails.
set -uo pipefail
build=$1
. "$(dirname "$0")/needs.sh"
needs logrotate logrotate
needs zstd zstd
scratch=$(mktemp -d)
trap 'touch "$scratch/stop"; wait; rm -rf "$scratch"' EXIT
failed=0
check() {
  if "$@"; then echo "ok: $*"; else echo "FAILED: $*"; failed=1; fi
}

DESTDIR="$scratch/stage" cmake --install "$build" --prefix /opt/elsewhere >/dev/null || exit 1
shipped="$scratch/stage/etc/logrotate.d/wiretally"
check test -f "$shipped"
check grep -q '^ *@\?/opt/elsewhere/bin/wiretally-stats --file /var/lib/wiretally/traffic.csv' "$shipped"
for directive in monthly dateext compress delaycompress 'compressoptions -9' 'create 0644 wiretally wiretally' \
  'su wiretally wiretally'; do
  check grep -qx " *$directive" "$shipped"
done
check bash -c "! grep -qE '^ *copytruncate' '$shipped'"

interfaces=$("$build/wiretally" --once --file "$scratch/one.csv" >/dev/null && tail -n +2 "$scratch/one.csv" | wc -l)
# The rows of a segment, whatever its compression.
rows_of() {
  case "$1" in
    *.zst) zstd -dcq "$1" ;;
    *) zcat -f "$1" ;;
  esac
}
recorder() {
  local runs=0
  while [ ! -e "$scratch/stop" ]; do
    if "$build/wiretally" --once --file "$log" >/dev/null; then runs=$((runs + 1)); fi
  done
  echo "$runs" >"$scratch/runs.$1"
}
# same_answer ARGS...: the set and the one log give the same text (the exporter's without its moment).
same_answer() {
  local set one
  set=$("$build/stats/wiretally-stats" --file "$log" "$@" | grep -v '^wiretally_generated_timestamp_seconds ')
  one=$("$build/stats/wiretally-stats" --file "$whole" "$@" | grep -v '^wiretally_generated_timestamp_seconds ')
  [ -n "$set" ] && [ "$set" = "$one" ]
}
# rotate_while_recording NAME EXT [DIRECTIVE...]: the shipped rotation with the directives added, its
# compressed segments named .EXT, in a tree of its own.
rotate_while_recording() {
  local name=$1 ext=$2
  shift 2
  echo "--- $name"
  rm -f "$scratch/stop" "$scratch"/runs.*
  dir="$scratch/$name"
  mkdir -p "$dir"
  log="$dir/traffic.csv"
  local conf="$scratch/$name.conf" added
  added=$(printf '    %s\\n' "$@")
  sed -e "s|/var/lib/wiretally|$dir|g" -e "s| wiretally wiretally\$| root root|" \
    -e "s|/opt/elsewhere/bin/wiretally-stats|$build/stats/wiretally-stats|" \
    -e "s|^\( *\)delaycompress\$|&\\n$added|" "$shipped" >"$conf"
  # Options given here replace the shipped ones (gzip's level).
  if [[ "$*" == *compressoptions* ]]; then
    sed -i '/^ *compressoptions -9$/d' "$conf"
  fi
  for directive in "$@"; do check grep -qx " *$directive" "$conf"; done
  check logrotate -d -s "$scratch/$name.state" "$conf"
  for k in 1 2 3; do recorder "$k" & done
  sleep 1
  check logrotate -f -s "$scratch/$name.state" "$conf"
  sleep 1
  # A month later, as the next rotation finds it: the last segment's date moved back (a rename keeps its rows).
  today=$(date +%Y%m%d)
  earlier=$(date -d '-31 days' +%Y%m%d)
  check mv "$log-$today" "$log-$earlier"
  check logrotate -f -s "$scratch/$name.state" "$conf"
  sleep 1
  touch "$scratch/stop"
  wait

  ls -l "$dir"
  check test -f "$log-$earlier.$ext"
  check test ! -e "$log-$earlier"
  check test -f "$log-$today"
  check test -f "$log"
  check test -f "$log-$earlier.$ext.idx"
  check test -f "$log-$today.idx"
  runs=$(cat "$scratch"/runs.* | paste -sd+ | bc)
  # The segments in the order of their first rows, as wiretally-stats reads them, and all their rows.
  segments=$(for f in "$log" "$log"-*; do
    case "$f" in *.idx | *.idx.blocks) continue ;; esac
    echo "$(rows_of "$f" | sed -n 2p | cut -d, -f1) $f"
  done | sort -n | cut -d' ' -f2-)
  header=$(head -n1 "$scratch/one.csv")
  whole="$scratch/whole.csv"
  echo "$header" >"$whole"
  for f in $segments; do
    check test "$(rows_of "$f" | head -n1)" = "$header"
    rows_of "$f" | tail -n +2 >>"$whole"
  done
  rows=$(($(wc -l <"$whole") - 1))
  echo "recordings: $runs of $interfaces rows each; rows in the set: $rows"
  check test "$runs" -gt 10
  check test "$rows" -eq $((runs * interfaces))
  check same_answer --days 2 --format csv
  check same_answer --hours 3 --format csv
  check same_answer --years 1 --format csv
  check same_answer --format prometheus
}

rotate_while_recording gzip gz
# gzip marks its strongest level in the header's extra flags (2): the shipped -9 reached it.
check test "$(od -An -tx1 -j8 -N1 "$log-$earlier.gz" | tr -d ' ')" = 02
# The README's zstd rotation: the same rules, the segments compressed by zstd.
rotate_while_recording zstd zst 'compresscmd /usr/bin/zstd' 'uncompresscmd /usr/bin/unzstd' 'compressext .zst' \
  'compressoptions -19 -q'
check bash -c "zstd -t -q '$log-$earlier.zst'"
exit "$failed"
