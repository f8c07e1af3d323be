#!/usr/bin/env bash
# Makes sure the Debian packages a task needs are present: installs them with apt-get when running as
# root, otherwise names the missing ones and stops.
#   scripts/deps.sh build   what building and running needs
#   scripts/deps.sh test    that, plus the X server, fonts and tools the tests use
set -euo pipefail

build_pkgs=(g++ cmake make libx11-dev)
test_pkgs=(libgtest-dev xvfb xfonts-base libxtst-dev pngcheck clang libclang-rt-14-dev libbenchmark-dev
           valgrind util-linux prometheus-node-exporter librsvg2-bin libxml2-utils python3
           bash-completion jq)

want=("${build_pkgs[@]}")
if [ "${1:-build}" = "test" ]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
