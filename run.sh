#!/usr/bin/env bash
# Builds wiretally and runs it; with no arguments it shows today's report (or the GUI when DISPLAY is set).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build -DWIRETALLY_TESTS=OFF -DWIRETALLY_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target wiretally >/dev/null
exec build/wiretally "$@"
