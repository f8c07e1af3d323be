#!/usr/bin/env bash
# Writes screenshots of the window, without a theme and in a few themes, into docs/gallery/. Starts its own
# Xvfb on a free display, so it runs anywhere without a desktop.
#   scripts/gallery.sh [build-dir]    (default: build; the program is built there first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
themes=(nord github-light dracula solarized-light)

cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target wiretally >/dev/null
mkdir -p docs/gallery

# Xvfb prints the display number it picked on the descriptor given to -displayfd.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -noreset -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
read -r -t 15 display_number <&3
[ -n "$display_number" ] || { echo "Xvfb did not report a display" >&2; exit 1; }

shoot() {  # file, then the program's common options
  local file=$1
  shift
  env -i PATH="$PATH" HOME="$PWD/$build" DISPLAY=":$display_number" \
    "$build/wiretally" --screenshot "docs/gallery/$file" "$@" >/dev/null
}
shoot default.png
for theme in "${themes[@]}"; do shoot "$theme.png" --theme "$theme"; done
