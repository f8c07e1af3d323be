#!/usr/bin/env bash
# Builds everything and runs every test, in stages: the normal build's tests, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the sampler and the screenshot under ThreadSanitizer, the
# console under valgrind, the fuzz harnesses for a bounded time, the Debian package, and the man pages.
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
common=(-DWIRETALLY_WERROR=ON -DWIRETALLY_FUZZ=OFF)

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

# The Debian package: made by cpack from a build with no build type, unpacked into a scratch root, its binary
# run there, and checked by lintian (an error fails the stage; the other tags are printed).
stage_package() {
  local checks=0
  check() {
    checks=$((checks + 1))
    if "$@"; then echo "package: ok: $*"; else echo "package: FAILED: $*"; return 1; fi
  }
  grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' build-pkg/CMakeCache.txt || { echo "package: build type is not Release"; return 1; }
  rm -f build-pkg/wiretally_*.deb
  (cd build-pkg && cpack -G DEB) || return 1
  local debs=(build-pkg/wiretally_*_*.deb)
  check [ ${#debs[@]} -eq 1 ] || return 1
  local deb=${debs[0]} root
  check test -f "$deb" || return 1
  root=$(mktemp -d)
  dpkg-deb -x "$deb" "$root" || return 1
  local bin="$root/usr/bin/wiretally" log="$root/scratch/traffic.csv"
  local ok=1
  local version program
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-pkg/CMakeCache.txt)
  for program in "$root"/usr/bin/*; do
    check test "$("$program" --version)" = "$(basename "$program") $version" || ok=0
  done
  check env -u DISPLAY HOME="$root/home" "$bin" --once --file "$log" || ok=0
  check test "$(head -n1 "$log" 2>/dev/null)" = "timestamp,interface,rx_bytes,tx_bytes" || ok=0
  check env -u DISPLAY HOME="$root/home" "$bin" --today --file "$log" || ok=0
  check test ! -e "$root/home" || ok=0  # --file keeps the default log's folder unmade
  local elf
  for elf in "$root"/usr/bin/*; do
    check not_holding_symbols "$elf" || ok=0
  done
  check test -z "$(find "$root/usr/share/man" -type f ! -name '*.gz')" || ok=0
  check grep -qx 'ExecStart=/usr/bin/wiretally --once' "$root/usr/lib/systemd/user/wiretally.service" || ok=0
  check grep -qx '\* \* \* \* \* /usr/bin/wiretally --once >/dev/null' \
    "$root/usr/share/doc/wiretally/examples/wiretally.cron" || ok=0
  check test -s "$root/usr/share/doc/wiretally/copyright" || ok=0
  check test -n "$(dpkg-deb -f "$deb" Depends)" || ok=0
  rm -rf "$root"
  local lintian_rc=0
  lintian --fail-on error "$deb" >"$logs/lintian.txt" 2>&1 || lintian_rc=$?
  checks=$((checks + 1))
  echo "lintian tags:"
  grep -v '^running with root privileges' "$logs/lintian.txt" || echo "  none"
  if [ "$lintian_rc" -ne 0 ]; then echo "package: FAILED: lintian"; ok=0; else echo "package: ok: lintian"; fi
  echo "ran: $checks"
  [ "$ok" -eq 1 ]
}
not_holding_symbols() { ! readelf -S --wide "$1" | grep -q ' \.symtab '; }

# Every man page in docs/ passes mandoc's lint without a message.
stage_man() {
  local page pages=0 ok=1 out
  for page in docs/*.[1-8]; do
    [ -e "$page" ] || continue
    pages=$((pages + 1))
    out=$(mandoc -Tlint -Wstyle "$page" 2>&1)
    if [ -n "$out" ]; then echo "$out"; ok=0; else echo "man: clean: $page"; fi
  done
  echo "ran: $pages"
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
start man stage_man
build_dir build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIRETALLY_TESTS=ON -DWIRETALLY_BENCH=OFF \
  -DWIRETALLY_SANITIZE=address,undefined && start asan stage_asan || skip asan
build_dir build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIRETALLY_TESTS=ON -DWIRETALLY_BENCH=OFF \
  -DWIRETALLY_SANITIZE=thread --target test_shell --target test_core --target test_stats --target test_gui && start tsan stage_tsan || skip tsan
# No build type given: the default one is what the package holds.
build_dir build-pkg -DCMAKE_BUILD_TYPE= -DCMAKE_INSTALL_PREFIX=/usr -DWIRETALLY_TESTS=OFF -DWIRETALLY_BENCH=OFF \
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
