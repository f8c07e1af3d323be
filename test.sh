#!/usr/bin/env bash
# Builds everything and runs every test, in stages: the normal build's tests, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the sampler and the screenshot under ThreadSanitizer, the
# readers' plain paths (no SSE2), the console under valgrind, the fuzz harnesses for a bounded time, the Debian package, and the man pages.
#
# Every build directory is configured with every option its stage needs, whatever its cache holds. The builds
# run one after the other at full width; each stage's tests start as soon as its build is done, alongside the
# next build. A stage that runs no test fails, and the closing line counts the stages that really passed.
# Logs: build-logs/<stage>.log.
set -uo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test || exit 1
jobs=$(nproc)
fuzz_seconds=${WIRETALLY_FUZZ_SECONDS:-30}
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
started=$SECONDS

# Options every build sets, so that nothing cached decides for it.
common=(-DWIRETALLY_WERROR=ON -DWIRETALLY_FUZZ=OFF -DWIRETALLY_PLAIN=OFF)

# build_dir DIR OPTION...: configures and builds DIR (all targets, or each one given with --target), logging to
# build-logs/build-DIR.log. Fails on any warning, since WIRETALLY_WERROR is on.
build_dir() {
  local dir=$1
  shift
  local targets=()
  local options=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then targets+=(--target "$2"); shift 2; else options+=("$1"); shift; fi
  done
  local log="$logs/build-$dir.log"
  echo "build $dir: $(date +%T)"
  if ! { cmake -S . -B "$dir" "${common[@]}" "${options[@]}" && cmake --build "$dir" -j"$jobs" "${targets[@]}"; } \
    >"$log" 2>&1; then
    echo "build $dir FAILED" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

# ctest_stage DIR [ctest arguments]: every test of DIR, spread over the cores; prints "ran: N", the tests that
# ran and were not skipped.
ctest_stage() {
  local dir=$1
  shift
  local out="$logs/ctest-$dir.out"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs" "$@") 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
  local total skipped
  total=$(sed -n 's/.* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$out" | tail -n1)
  skipped=$(grep -c ' (Skipped)$' "$out")
  local count=$((${total:-0} - skipped))
  echo "ran: $count"
  [ "$rc" -eq 0 ] && [ "$count" -gt 0 ]
}

stage_unit() { ctest_stage build; }

stage_asan() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest_stage build-asan
}

stage_tsan() { TSAN_OPTIONS=halt_on_error=1 ctest_stage build-tsan; }

# The readers' plain paths, which a machine without SSE2 takes (core/row_digits.h): the differential tests
# of both readers against their plain references, and the index's against full reads.
stage_plain() { ctest_stage build-plain -R 'Differential|LogIndex|LogReader|ReportTest|TodayProperty'; }

# The console under valgrind's memcheck: every action of the normal build; errors and leaks fail the stage.
stage_memcheck() {
  local home runs=0 failed=0
  home=$(mktemp -d)
  memcheck() {
    local rc=0
    HOME="$home" env -u DISPLAY valgrind -q --error-exitcode=99 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect build/wiretally "$@" >/dev/null 2>&1 || rc=$?
    runs=$((runs + 1))
    if [ "$rc" -eq 99 ]; then echo "memcheck: errors in: wiretally $*"; failed=1; else echo "memcheck: clean: wiretally $*"; fi
  }
  memcheck --once --file "$home/log.csv"
  memcheck --today --file "$home/log.csv"
  memcheck
  memcheck --selftest
  memcheck --help
  memcheck --bogus
  memcheck --logic mock
  memcheck --logic run --logging "$home/events.csv" --verbose --today
  memcheck --once --file /dev/full
  rm -rf "$home"
  echo "ran: $runs"
  [ "$failed" -eq 0 ] && [ "$runs" -gt 0 ]
}

# The fuzz harnesses with clang under AddressSanitizer and UndefinedBehaviorSanitizer, all at once.
stage_fuzz() {
  local out rc
  out=$(scripts/fuzz.sh "$fuzz_seconds" build-fuzz 2>&1)
  rc=$?
  echo "$out"
  local harnesses ran
  harnesses=$(ls fuzz/fuzz_*.cpp | wc -l)
  # A harness counts when it ended well after at least one execution.
  ran=$(echo "$out" | awk '$2 == "ok" && $3 ~ /^[0-9]+$/ && $3 > 0' | wc -l)
  echo "ran: $ran"
  [ "$rc" -eq 0 ] && [ "$ran" -eq "$harnesses" ]
}

# The Debian packages: the source package built by dpkg-buildpackage from a copy of the tree (as from a clean
# clone), both binary packages unpacked into a scratch root (wiretally first, alone, then wiretally-gui), their
# programs run there (the window on an Xvfb of its own), the paths their files name and their library
# dependencies checked, and the .changes (source and binaries) checked by lintian (an error or a warning
# fails the stage, and so does a hardening or spelling tag; the other tags are printed). As root, their
# lifecycle: piuparts in a fresh bookworm root (install, remove, purge, and the upgrade from the previous
# release's packages), and the same on that root booted with systemd (tests/package/lifecycle.sh). Then
# `cmake --install` of build-pkg, a build with no build type, under its own prefix, /usr/local.
stage_package() {
  local checks=0 ok=1
  check() {
    checks=$((checks + 1))
    if "$@"; then echo "package: ok: $*"; else echo "package: FAILED: $*"; ok=0; return 1; fi
  }
  grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' build-pkg/CMakeCache.txt || { echo "package: build type is not Release"; return 1; }
  grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr/local$' build-pkg/CMakeCache.txt || { echo "package: prefix is not the default"; return 1; }
  local lifecycle=0 work=$PWD/build-deb
  rm -rf --one-file-system "$work"
  mkdir -p "$work"
  if [ "$(id -u)" -eq 0 ]; then
    lifecycle=1
  elif [ "${CI:-}" = true ]; then
    echo "package: FAILED: the lifecycle tests (piuparts, a booted root) need root"; return 1
  else
    echo "package: skipped: the lifecycle tests (piuparts, a booted root) need root"
  fi
  # The fresh root and the previous release are made while the packages build.
  local base_pid previous_pid
  if [ "$lifecycle" -eq 1 ]; then
    (source tests/package/lifecycle.sh && lifecycle_base "$work/lifecycle") >"$work/base.log" 2>&1 &
    base_pid=$!
    tests/package/previous_release.sh "$work/previous" >"$work/previous.log" 2>&1 &
    previous_pid=$!
  fi
  debian_packages "$work" || return 1
  local version upstream
  version=$(dpkg-parsechangelog -S Version)
  upstream=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-pkg/CMakeCache.txt)
  local main_deb gui_deb changes
  main_deb=$(echo "$work"/wiretally_"$version"_*.deb)
  gui_deb=$(echo "$work"/wiretally-gui_"$version"_*.deb)
  changes=$(echo "$work"/wiretally_"$version"_*.changes)
  check test "$(ls "$work"/*.deb | grep -vc -- '-dbgsym_')" -eq 2 || return 1
  check test -f "$main_deb" || return 1
  check test -f "$gui_deb" || return 1
  check test -f "$changes" || return 1
  check test -f "$work/wiretally_$version.dsc"
  echo "Depends of wiretally: $(dpkg-deb -f "$main_deb" Depends)"
  echo "Depends of wiretally-gui: $(dpkg-deb -f "$gui_deb" Depends)"
  check library_dependencies "$(dpkg-deb -f "$main_deb" Depends)" libc6 libstdc++6 zlib1g
  check no_x_library "$(dpkg-deb -f "$main_deb" Depends)"
  check library_dependencies "$(dpkg-deb -f "$gui_deb" Depends)" libc6 libstdc++6 libx11-6
  check grep -qF "wiretally (= $version)" <<<"$(dpkg-deb -f "$gui_deb" Depends)"
  check etc_files_are_conffiles "$main_deb"
  check etc_files_are_conffiles "$gui_deb"

  local root
  root=$(mktemp -d)
  dpkg-deb -x "$main_deb" "$root" || return 1
  local bin="$root/usr/bin/wiretally" log="$root/scratch/traffic.csv" program
  for program in "$root"/usr/bin/*; do
    check test "$("$program" --version)" = "$(basename "$program") $upstream"
    check not_holding_symbols "$program"
    check no_x_library "$(needed_libraries "$program")"
  done
  check env -u DISPLAY HOME="$root/home" "$bin" --once --file "$log"
  check test "$(head -n1 "$log" 2>/dev/null)" = "timestamp,interface,rx_bytes,tx_bytes"
  check env -u DISPLAY HOME="$root/home" "$bin" --today --file "$log"
  check test ! -e "$root/home"  # --file keeps the default log's folder unmade
  check "$root/usr/bin/wiretally-stats" --file "$log" --format json --output "$root/scratch/stats.json"
  # Without the window's package: status 1 and one line naming what is missing.
  local err rc=0
  err=$(DISPLAY=:0 HOME="$root/home" "$bin" 2>&1 >/dev/null) || rc=$?
  check test "$rc" -eq 1
  check grep -qx "wiretally: cannot open the window: $root/usr/lib/.*/wiretally-gui.so is missing (install the package wiretally-gui)" <<<"$err"
  check packaged_paths_named "$root" /usr/bin
  check zgrep -qF '/usr/share/doc/wiretally/stats\-formats.md.gz' "$root/usr/share/man/man1/wiretally-stats.1.gz"
  check test -s "$root/usr/share/doc/wiretally/stats-formats.md.gz"
  fleet_files_installed "$root" /usr "$main_deb"

  dpkg-deb -x "$gui_deb" "$root" || return 1
  local module
  module=$(find "$root/usr/lib" -name wiretally-gui.so)
  check not_holding_symbols "$module"
  check grep -q 'libX11\.so\.6' <<<"$(needed_libraries "$module")"
  check window_screenshot "$bin" "$root/scratch/shot.png" "$root/home"
  check pngcheck -q "$root/scratch/shot.png"
  check test -s "$root/usr/share/doc/wiretally-gui/copyright"
  check zgrep -q 'wiretally-stats' "$root/usr/share/doc/wiretally-gui/changelog.gz"
  rm -rf "$root"

  local lintian_rc=0
  lintian -I -E --pedantic --fail-on error,warning "$changes" >"$logs/lintian.txt" 2>&1 || lintian_rc=$?
  checks=$((checks + 1))
  echo "lintian tags (source and binaries):"
  grep -v '^running with root privileges' "$logs/lintian.txt" || echo "  none"
  # By the tag itself: an unused override names the tag it was for (the "ment" one comes and goes with
  # the compiler's code for the word "segment").
  if [ "$lintian_rc" -ne 0 ] || grep -qE '^[EWIPX]: [^ ]+( source)?: (hardening-|spelling-error)' "$logs/lintian.txt"; then
    echo "package: FAILED: lintian"; ok=0
  else
    echo "package: ok: lintian"
  fi

  if [ "$lifecycle" -eq 1 ]; then
    check wait "$previous_pid" || { cat "$work/previous.log"; lifecycle=0; }
    check wait "$base_pid" || { cat "$work/base.log"; lifecycle=0; }
  fi
  if [ "$lifecycle" -eq 1 ]; then
    cat "$work/previous.log"
    (
      source tests/package/lifecycle.sh
      check lifecycle_piuparts "$work/lifecycle" "$work/previous" "$main_deb" >"$work/piuparts-1.out" 2>&1 &
      check lifecycle_piuparts "$work/lifecycle" "$work/previous" "$main_deb" "$gui_deb" >"$work/piuparts-2.out" 2>&1 &
      lifecycle_booted "$work/lifecycle" "$work/previous" "$main_deb"
      wait
      cat "$work/piuparts-1.out" "$work/piuparts-2.out"
    ) >"$work/lifecycle.out" 2>&1
    cat "$work/lifecycle.out"
    # The subshell's checks, counted by the lines they printed.
    checks=$((checks + $(grep -c '^package: \(ok\|FAILED\)' "$work/lifecycle.out")))
    ! grep -q '^package: FAILED' "$work/lifecycle.out" || ok=0
    rm -rf --one-file-system "$work/lifecycle/root"
  fi

  # cmake --install under the configured prefix names that prefix, and the program finds its module there.
  local dest
  dest=$(mktemp -d)
  DESTDIR="$dest" cmake --install build-pkg >/dev/null || return 1
  check packaged_paths_named "$dest" /usr/local/bin
  fleet_files_installed "$dest" /usr/local
  rc=0
  err=$(DISPLAY=:65000 HOME="$dest/home" "$dest/usr/local/bin/wiretally" 2>&1 >/dev/null) || rc=$?
  check test "$err" = "wiretally: cannot open display"
  rm -rf "$dest"
  echo "ran: $checks"
  [ "$ok" -eq 1 ]
}
# debian_packages DIR: the source and binary packages of a copy of the tree in DIR/wiretally, written to DIR.
debian_packages() {
  local dir=$1
  mkdir -p "$dir/wiretally"
  git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$dir/wiretally" 2>/dev/null
  (cd "$dir/wiretally" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc) >"$logs/dpkg-buildpackage.log" 2>&1 ||
    { echo "package: FAILED: dpkg-buildpackage"; tail -n 40 "$logs/dpkg-buildpackage.log"; return 1; }
}
# library_dependencies DEPENDS PACKAGE...: DEPENDS names each PACKAGE.
library_dependencies() {
  local depends=$1 package
  shift
  for package in "$@"; do
    tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$package" || { echo "  no $package in: $depends"; return 1; }
  done
}
# etc_files_are_conffiles DEB: every file the package holds under /etc is one of its conffiles.
etc_files_are_conffiles() {
  local file
  for file in $(dpkg-deb -c "$1" | awk '$1 !~ /^d/ && $6 ~ /^\.\/etc\// { print substr($6, 2) }'); do
    dpkg-deb -I "$1" conffiles 2>/dev/null | grep -qx "$file" || { echo "  $file is no conffile"; return 1; }
  done
}
not_holding_symbols() { ! readelf -S --wide "$1" | grep -q ' \.symtab '; }
needed_libraries() { readelf -d "$1" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' '; }
no_x_library() { ! grep -qiE 'lib(x11|xcb|xau|xdmcp)' <<<"$1"; }
# packaged_paths_named ROOT BINDIR: the files that name the programs name them in BINDIR, the man pages
# are gzipped, and the formats' contract is there (compressed in the Debian package).
packaged_paths_named() {
  local root=$1 bindir=$2 share="$1${2%/bin}/share" lib="$1${2%/bin}/lib"
  grep -qx "ExecStart=$bindir/wiretally --once" "$lib/systemd/user/wiretally.service" &&
    grep -qx "\* \* \* \* \* $bindir/wiretally --once >/dev/null" "$share/doc/wiretally/examples/wiretally.cron" &&
    zgrep -qF "$bindir/wiretally \\-\\-once" "$share/man/man1/wiretally.1.gz" &&
    zgrep -qF "$bindir/wiretally\\-stats" "$share/man/man1/wiretally-stats.1.gz" &&
    test -z "$(find "$share/man" -type f ! -name '*.gz')" &&
    { test -s "$share/doc/wiretally/stats-formats.md" || test -s "$share/doc/wiretally/stats-formats.md.gz"; } &&
    test -s "$share/doc/wiretally/copyright" &&
    { [ "$bindir" != /usr/bin ] || ! grep -rqsF /usr/local "$root/usr"; }
}
# window_screenshot PROGRAM PNG HOME: the window on an Xvfb of its own writes its screenshot.
window_screenshot() {
  local fifo display server rc=0
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  server=$!
  read -r display <"$fifo"
  rm -f "$fifo"
  DISPLAY=":$display" HOME="$3" timeout 60 "$1" --screenshot "$2" >/dev/null || rc=$?
  kill "$server"
  wait "$server" 2>/dev/null
  [ "$rc" -eq 0 ] && [ -s "$2" ]
}

# The recorder for the whole machine and the fleet's rules where ROOT holds the install of PREFIX (with
# check from stage_package): the system unit names the installed binary, the rules sit with the examples,
# and the package DEB, when given, makes the unit's user in its postinst.
fleet_files_installed() {
  local root=$1 prefix=$2 deb=${3:-}
  check grep -qx "ExecStart=$prefix/bin/wiretally --once --file /var/lib/wiretally/traffic.csv" \
    "$root$prefix/lib/systemd/system/wiretally.service"
  check test -s "$root$prefix/lib/systemd/system/wiretally.timer"
  check test -s "$root$prefix/lib/sysusers.d/wiretally.conf"
  check test -s "$root$prefix/share/doc/wiretally/examples/wiretally-rules.yml"
  check test -s "$root$prefix/share/doc/wiretally/examples/stats.conf"
  [ -z "$deb" ] || check makes_its_user "$deb"
}
makes_its_user() { dpkg-deb -I "$1" postinst 2>/dev/null | grep -q '^ *systemd-sysusers .*wiretally\.conf$'; }

# Every man page in docs/ passes mandoc's lint without a message, and the C++ lines written since the format
# rule began are as .clang-format has them.
stage_lint() {
  local page pages=0 ok=1 out
  for page in docs/*.[1-8]; do
    [ -e "$page" ] || continue
    pages=$((pages + 1))
    out=$(mandoc -Tlint -Wstyle "$page" 2>&1)
    if [ -n "$out" ]; then echo "$out"; ok=0; else echo "man: clean: $page"; fi
  done
  scripts/format-check.sh || ok=0
  echo "ran: $((pages + 1))"
  [ "$ok" -eq 1 ] && [ "$pages" -gt 0 ]
}

# start NAME FUNCTION: runs the stage in the background in a process group of its own (so that an
# interrupted run ends exactly the stages it started), its output in build-logs/NAME.log.
set -m
stage_names=()
stage_pids=()
stop_stages() {
  local pid
  for pid in "${stage_pids[@]}"; do
    [ -n "$pid" ] && kill -TERM -- "-$pid" 2>/dev/null
  done
  exit 130
}
trap stop_stages INT TERM
start() {
  local name=$1
  echo "stage $name: started $(date +%T)"
  (
    begun=$SECONDS
    "$2"
    rc=$?
    echo "took: $((SECONDS - begun))s"
    exit "$rc"
  ) </dev/null >"$logs/$name.log" 2>&1 &
  stage_names+=("$name")
  stage_pids+=($!)
}
# A stage whose build failed is recorded as failed without starting.
skip() {
  echo "build for stage $1 failed" >"$logs/$1.log"
  stage_names+=("$1")
  stage_pids+=("")
}

# Builds its own directory with clang, then runs the harnesses for the bounded time, alongside the other builds.
start fuzz stage_fuzz
build_dir build -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=ON -DWIRETALLY_BENCH=ON -DWIRETALLY_SANITIZE= \
  && { start unit stage_unit; start memcheck stage_memcheck; } || { skip unit; skip memcheck; }
start lint stage_lint
build_dir build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIRETALLY_TESTS=ON -DWIRETALLY_BENCH=OFF \
  -DWIRETALLY_SANITIZE=address,undefined && start asan stage_asan || skip asan
build_dir build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIRETALLY_TESTS=ON -DWIRETALLY_BENCH=OFF \
  -DWIRETALLY_SANITIZE=thread --target test_shell --target test_core --target test_gui && start tsan stage_tsan || skip tsan
build_dir build-plain -DCMAKE_BUILD_TYPE=Release -DWIRETALLY_TESTS=ON -DWIRETALLY_BENCH=OFF -DWIRETALLY_SANITIZE= \
  -DWIRETALLY_PLAIN=ON --target test_core --target test_stats && start plain stage_plain || skip plain
# No build type and no prefix given: the defaults are what the package holds.
build_dir build-pkg -DCMAKE_BUILD_TYPE= -UCMAKE_INSTALL_PREFIX -DWIRETALLY_TESTS=OFF -DWIRETALLY_BENCH=OFF \
  -DWIRETALLY_SANITIZE= && start package stage_package || skip package

passed=0
failed=0
for i in "${!stage_names[@]}"; do
  name=${stage_names[$i]}
  rc=1
  if [ -n "${stage_pids[$i]}" ]; then
    wait "${stage_pids[$i]}" && rc=0
  fi
  ran=$(sed -n 's/^ran: //p' "$logs/$name.log" | tail -n1)
  took=$(sed -n 's/^took: //p' "$logs/$name.log" | tail -n1)
  echo
  echo "=== stage $name ==="
  cat "$logs/$name.log"
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    echo "=== stage $name: passed, ${ran:-0} run, ${took:-?} ==="
  else
    failed=$((failed + 1))
    echo "=== stage $name: FAILED, ${ran:-0} run, ${took:-?} ===" >&2
  fi
done

echo
echo "all stages took $((SECONDS - started))s"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
