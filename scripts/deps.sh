#!/usr/bin/env bash
# Makes sure what a task needs is present. Each need is checked on the machine itself (a command, a header the
# compiler finds, a file), so a system without dpkg, or with other package names, passes when everything is
# there. What is missing is installed with apt-get when running as root on Debian; otherwise it is named
# (with its Debian package) and the script stops.
#   scripts/deps.sh build   what building and running needs
#   scripts/deps.sh test    that, plus the X server, fonts and tools the tests, the fuzz run and the package use
set -euo pipefail

task=${1:-build}
case "$task" in
  build | test) ;;
  *) echo "usage: scripts/deps.sh [build|test]" >&2; exit 2 ;;
esac

# True when the C++ compiler finds the header.
has_header() { printf '#include <%s>\n' "$1" | "${CXX:-c++}" -x c++ -E - >/dev/null 2>&1; }
# True when clang has the libFuzzer runtime (it lives apart from the compiler on Debian).
has_fuzzer_runtime() {
  command -v clang++ >/dev/null &&
    [ -e "$(clang++ -print-runtime-dir 2>/dev/null)/libclang_rt.fuzzer-$(uname -m).a" ]
}
# The fixed, ClearlyU and Arabic fonts that the text tests load by name, as the X server finds them.
has_misc_fonts() {
  local font
  for font in 6x13 cu12 arabic24; do
    compgen -G "/usr/share/fonts/X11/misc/$font.pcf*" >/dev/null || return 1
  done
}
has_zone_data() { [ -e /usr/share/zoneinfo/Europe/Berlin ] && [ -e /usr/share/zoneinfo/Asia/Kathmandu ]; }
has_command() { command -v "$1" >/dev/null; }
has_file() { [ -e "$1" ]; }
has_prometheus() { has_command prometheus && has_command promtool; }
has_package() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }
# What debian/control asks to build the Debian packages.
has_build_deps() { (cd "$(dirname "$0")/.." && dpkg-checkbuilddeps >/dev/null 2>&1); }
# Debian's python3-* modules belong to its own python3, which a python3 earlier on PATH (pyenv, a venv) does
# not see; the browser test runs the same interpreter (tests/CMakeLists.txt).
browser_test_python() { if [ -x /usr/bin/python3 ]; then echo /usr/bin/python3; else command -v python3; fi; }
has_python_module() { "$(browser_test_python)" -c "import $1" 2>/dev/null; }

# One need a line: the Debian package, what it is, and the check that says it is there.
build_needs=(
  "g++|a C++ compiler|has_command c++"
  "cmake|cmake|has_command cmake"
  "make|make|has_command make"
  "libx11-dev|the Xlib headers (X11/Xlib.h)|has_header X11/Xlib.h"
  "zlib1g-dev|the zlib headers (zlib.h: wiretally-stats reads compressed log segments)|has_header zlib.h"
  "libzstd-dev|the zstd headers (zstd.h: wiretally-stats reads zstd-compressed log segments)|has_header zstd.h"
)
test_needs=(
  "libgtest-dev|the GoogleTest headers (gtest/gtest.h)|has_header gtest/gtest.h"
  "xvfb|Xvfb|has_command Xvfb"
  "xfonts-base|the X misc fonts|has_misc_fonts"
  "tzdata|the time zone data|has_zone_data"
  "libxtst-dev|the XTest headers (X11/extensions/XTest.h)|has_header X11/extensions/XTest.h"
  "pngcheck|pngcheck|has_command pngcheck"
  "python3|python3|has_command python3"
  "clang|clang++|has_command clang++"
  "libclang-rt-14-dev|clang's libFuzzer runtime|has_fuzzer_runtime"
  "libbenchmark-dev|the Google Benchmark headers (benchmark/benchmark.h)|has_header benchmark/benchmark.h"
  "valgrind|valgrind|has_command valgrind"
  "util-linux|unshare|has_command unshare"
  "util-linux|setpriv|has_command setpriv"
  "util-linux|nsenter (the booted test)|has_command nsenter"
  "e2fsprogs|mkfs.ext2 (a file system of one-second times, for the index's test)|has_command mkfs.ext2"
  "mount|mount and umount (a loop-mounted image)|has_command mount"
  "iproute2|ip (veth pairs with odd names in a network namespace)|has_command ip"
  "coreutils|stdbuf|has_command stdbuf"
  "bc|bc (sums the logrotate test's counts)|has_command bc"
  "dpkg-dev|dpkg-buildpackage and dpkg-shlibdeps (the Debian packages)|has_command dpkg-buildpackage"
  "build-essential|build-essential (which dpkg-buildpackage asks for)|has_package build-essential"
  "debhelper|debhelper (the Debian packages' build dependencies in debian/control)|has_build_deps"
  "piuparts|piuparts (the packages' install, upgrade and purge test)|has_command piuparts"
  "debootstrap|debootstrap (the fresh root for piuparts and the booted test)|has_command debootstrap"
  "procps|pgrep (the booted test)|has_command pgrep"
  "binutils|readelf (what the programs link)|has_command readelf"
  "lintian|lintian|has_command lintian"
  "mandoc|mandoc (the man page check)|has_command mandoc"
  "clang-format|git clang-format (the format check)|has_command git-clang-format"
  "prometheus-node-exporter|prometheus-node-exporter (reads the exporter output)|has_command prometheus-node-exporter"
  "librsvg2-bin|rsvg-convert (reads the SVG chart)|has_command rsvg-convert"
  "libxml2-utils|xmllint|has_command xmllint"
  "bash-completion|bash-completion|has_file /usr/share/bash-completion/bash_completion"
  "jq|jq (reads the JSON output)|has_command jq"
  "logrotate|logrotate (rotates a log while recorders run)|has_command logrotate"
  "zstd|zstd (the README's zstd rotation, in the logrotate test)|has_command zstd"
  "systemd|systemd-analyze and systemd-sysusers (check the units)|has_command systemd-analyze"
  "prometheus|the Prometheus server and promtool (the fleet test, the rules)|has_prometheus"
  "chromium|Chromium (opens the --html page)|has_command chromium"
  "chromium-driver|chromedriver (drives Chromium for the page's test)|has_command chromedriver"
  "python3-selenium|Selenium for Python (the page's browser test)|has_python_module selenium"
  "python3-html5lib|html5lib for Python (parses the page as HTML5)|has_python_module html5lib"
  "fonts-dejavu-core|the DejaVu fonts (the page's screenshots)|has_file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
)

needs=("${build_needs[@]}")
if [ "$task" = test ]; then needs+=("${test_needs[@]}"); fi

# Fills missing_pkgs and missing_what with the needs whose check fails.
check() {
  missing_pkgs=()
  missing_what=()
  local need pkg what probe
  for need in "${needs[@]}"; do
    IFS='|' read -r pkg what probe <<<"$need"
    if ! $probe; then
      missing_pkgs+=("$pkg")
      missing_what+=("$what")
    fi
  done
}

check
[ ${#missing_pkgs[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "installing: ${missing_pkgs[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing_pkgs[@]}" >/dev/null
  check
  [ ${#missing_pkgs[@]} -eq 0 ] && exit 0
fi
echo "missing:" >&2
for i in "${!missing_what[@]}"; do
  echo "  ${missing_what[$i]} (Debian package ${missing_pkgs[$i]})" >&2
done
if ! command -v apt-get >/dev/null; then
  echo "install them with your system's package manager" >&2
elif [ "$(id -u)" -ne 0 ]; then
  echo "install them with: sudo apt-get install ${missing_pkgs[*]}" >&2
fi
exit 1
