#!/usr/bin/env bash
# Writes docs/gallery/stats-page-{light,dark}-{1280,390}.png: the --html page of a made-up log of 400 days
# for a host named "gateway", as headless Chromium shows it in each scheme at a desktop's and a phone's
# width. The pictures are the browser test's own screenshots (tests/stats/html_page_test.py).
#   scripts/gallery_page.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally-stats >/dev/null
mkdir -p docs/gallery
python=$(command -v /usr/bin/python3 || command -v python3)  # Debian's, which has python3-selenium
"$python" tests/stats/html_page_test.py --stats "$build/stats/wiretally-stats" --shots docs/gallery
