#!/usr/bin/env bash
# Builds both programs (wiretally with its window module, and wiretally-stats) and runs wiretally; with no
# arguments it shows today's report (or the GUI when DISPLAY is set). build/stats/wiretally-stats is then
# there for the history.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build -DWIRETALLY_TESTS=OFF -DWIRETALLY_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target wiretally wiretally-stats >/dev/null
exec build/wiretally "$@"
