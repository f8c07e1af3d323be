#!/usr/bin/env bash
# The systemd units as `cmake --install` lays them out, read by systemd's own tools: every unit passes
# `systemd-analyze verify` without a message, the system-wide service keeps its hardening (offline security
# review), and systemd-sysusers makes its user from the installed sysusers.d entry.
#   units_test.sh BUILD_DIR PREFIX
# Exit 77 (skipped) when systemd's tools are missing, except under CI=true, where that fails.
set -uo pipefail
build=$1
prefix=$2
# The overall exposure the security review may give the system service, in tenths (10 = 1.0, "SAFE").
exposure_limit=10

. "$(dirname "$0")/needs.sh"
needs systemd systemd-analyze systemd-sysusers

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
stage=$scratch/stage
failed=0
check() {
  if "$@"; then echo "ok: ${*: -1}"; else echo "FAILED: $*"; failed=1; fi
}

# verify [--user] UNIT...: systemd-analyze's verdict must be silent as well as successful, since unknown
# keys and unparsable values are only warnings to it.
verify() {
  local out rc=0
  out=$(XDG_RUNTIME_DIR=$scratch/runtime systemd-analyze verify --man=no "$@" 2>&1) || rc=$?
  [ "$rc" -eq 0 ] && [ -z "$out" ] || { echo "$out"; return 1; }
}

not_in_private_network() { ! grep -Eq '^PrivateNetwork=(yes|true|on|1)$' "$1"; }
# The offline security review's overall exposure stays within the limit; its summary line is shown.
hardened() {
  local out rc=0
  out=$(systemd-analyze security --offline=yes --threshold="$exposure_limit" --no-pager "$1" 2>&1) || rc=$?
  if [ "$rc" -eq 0 ]; then echo "${out##*$'\n'}"; else echo "$out"; fi
  return "$rc"
}

DESTDIR=$stage cmake --install "$build" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; exit 1; }
mkdir -m 0700 "$scratch/runtime"

# verify checks that ExecStart's program exists, and a user manager takes no --root: the units are checked
# in copies whose ExecStart points into the staged tree instead of the installed prefix.
for scope in system user; do
  mkdir -p "$scratch/$scope"
  for unit in wiretally.service wiretally.timer; do
    installed=$stage$prefix/lib/systemd/$scope/$unit
    check test -f "$installed" || continue
    sed "s|^ExecStart=$prefix/|ExecStart=$stage$prefix/|" "$installed" >"$scratch/$scope/$unit"
  done
done
check verify "$scratch/system/wiretally.service" "$scratch/system/wiretally.timer"
check verify --user "$scratch/user/wiretally.service" "$scratch/user/wiretally.timer"
check grep -qx "ExecStart=$prefix/bin/wiretally --once --file /var/lib/wiretally/traffic.csv" \
  "$stage$prefix/lib/systemd/system/wiretally.service"
# /proc/net/dev shows the reader's network namespace: a private one would record only its loopback.
check not_in_private_network "$stage$prefix/lib/systemd/system/wiretally.service"
check hardened "$scratch/system/wiretally.service"

# The user the service runs as, made as the package's postinst makes it (by the entry's name, which
# systemd-sysusers finds under /usr/lib and /usr/local/lib alike).
mkdir -p "$stage/etc"
check test -f "$stage$prefix/lib/sysusers.d/wiretally.conf"
check systemd-sysusers --root="$stage" wiretally.conf
check grep -q '^wiretally:x:[0-9]*:[0-9]*:[^:]*:/var/lib/wiretally:/usr/sbin/nologin$' "$stage/etc/passwd"
check grep -q '^wiretally:x:[0-9]*:$' "$stage/etc/group"

exit "$failed"
