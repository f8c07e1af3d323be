#!/usr/bin/env bash
# Writes docs/gallery/stats-days.svg: the chart of wiretally-stats over a made-up log of two weeks with a
# reboot in it, and docs/gallery/stats-cap.svg: the same log's billing month against a cap, drawn for a
# host named "gateway" (as root in a private UTS namespace, so the picture
# does not carry this machine's name), and docs/gallery/stats-page-{light,dark}-{1280,390}.png: the --html
# page of a made-up log of 400 days, the browser test's own screenshots (tests/stats/html_page_test.py).
#   scripts/gallery_stats.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally-stats >/dev/null
mkdir -p docs/gallery

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now=$(date +%s)
# One sample every five minutes for 14 days; busy evenings, quiet weekends, a reboot on day 9.
awk -v now="$now" 'BEGIN {
  print "timestamp,interface,rx_bytes,tx_bytes"
  days = 14; step = 300; start = now - now % 86400 - (days - 1) * 86400
  split("lo eth0 wlan0", ifs, " ")
  for (t = start; t <= now; t += step) {
    day = int((t - start) / 86400); hour = (t % 86400) / 3600
    load = (hour >= 18 && hour < 23 ? 5 : 1) * (day % 7 >= 5 ? 0.4 : 1) * (1 + 0.5 * sin(day * 1.7))
    if (day == 9 && !rebooted && hour >= 12) { rebooted = 1; for (k in rx) { rx[k] = 0; tx[k] = 0 } }
    rx["eth0"] += int(load * 2400000); tx["eth0"] += int(load * 310000)
    rx["wlan0"] += int(load * 900000 * (day % 3 + 1)); tx["wlan0"] += int(load * 160000)
    rx["lo"] += 4000; tx["lo"] += 4000
    # %.0f: some awks print %d through a 32-bit int
    for (k = 1; k <= 3; k++) printf "%d,%s,%.0f,%.0f\n", t, ifs[k], rx[ifs[k]], tx[ifs[k]]
  }
}' > "$work/traffic.csv"

env -i PATH="$PATH" HOME="$work" TZ=UTC unshare --uts sh -c '
  hostname gateway
  "$1" --file "$2" --days 14 --interface eth0 --interface wlan0 --svg docs/gallery/stats-days.svg >/dev/null
  "$1" --file "$2" --cap 45G --month-start "$3" --svg docs/gallery/stats-cap.svg >/dev/null
' sh "$build/stats/wiretally-stats" "$work/traffic.csv" "$(date -u -d @$((now - 9 * 86400)) +%d)"
echo "docs/gallery/stats-days.svg docs/gallery/stats-cap.svg"
python=$(command -v /usr/bin/python3 || command -v python3)  # Debian's, which has python3-selenium
"$python" tests/stats/html_page_test.py --stats "$build/stats/wiretally-stats" --shots docs/gallery >/dev/null
echo "docs/gallery/stats-page-light-1280.png docs/gallery/stats-page-dark-1280.png docs/gallery/stats-page-light-390.png docs/gallery/stats-page-dark-390.png"
