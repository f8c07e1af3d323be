# Sourced by test.sh's package stage (which gives `check`): the packages' lifecycle as Debian tests it, as root.
#   lifecycle_base WORK                  a fresh bookworm root with systemd: WORK/root and WORK/base.tgz
#   lifecycle_piuparts WORK PREV DEB...  piuparts on DEB... (install, remove, purge; upgrade from PREV's packages)
#   lifecycle_booted WORK PREV DEB       the package on WORK/root booted with systemd (booted_root.sh)
source "$(dirname "${BASH_SOURCE[0]}")/booted_root.sh"

# The Debian mirror this machine's apt uses.
debian_mirror() {
  local mirror
  mirror=$(grep -h -o -E '^URIs: *[^ ]+' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 | awk '{print $2}')
  [ -n "$mirror" ] || mirror=$(grep -h -o -E '^deb +[^ ]+' /etc/apt/sources.list 2>/dev/null | head -n1 | awk '{print $2}')
  echo "${mirror:-http://deb.debian.org/debian}"
}

# One root for every run: piuparts unpacks the tarball afresh for each test, the booted test uses the folder.
# systemd is in it, as on an installed bookworm system: the package makes its user with systemd-sysusers,
# and piuparts would otherwise test what systemd's own purge leaves.
lifecycle_base() {
  local work=$1
  rm -rf "$work/root"
  mkdir -p "$work"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$work/root" "$(debian_mirror)" \
    >"$work/debootstrap.log" 2>&1 || { tail -n 5 "$work/debootstrap.log"; return 1; }
  tar -C "$work/root" -czf "$work/base.tgz" .
}

# piuparts' verdict on the packages together: every test it ran passed, and the upgrade from the previous
# release's packages (apt finds them in PREV, mounted into its root) was one of them.
lifecycle_piuparts() {
  local work=$1 previous=$2 name
  shift 2
  name=$(basename "$1" .deb)${2:+-with-gui}
  local log="$work/piuparts-$name.log" repo="$work/previous-$name"
  # A copy for each run: piuparts counts a file that another run's apt has open in its mount as a process
  # left running in its own root.
  rm -rf "$log" "$repo"
  cp -r "$previous" "$repo"
  piuparts --distribution bookworm --mirror "$(debian_mirror)" --basetgz "$work/base.tgz" \
    --bindmount "$repo" --extra-repo "deb [trusted=yes] file://$repo ./" \
    --log-file "$log" "$@" >/dev/null 2>&1
  local rc=$?
  grep -E '(PASS|FAIL|ERROR):' "$log" | sed 's/^[0-9ms.]* /  /'
  [ "$rc" -eq 0 ] || grep -A 12 'ERROR: FAIL' "$log" | head -n 40
  [ "$rc" -eq 0 ] && grep -q 'PASS: Installation and purging test' "$log" &&
    grep -q 'PASS: Installation, upgrade and purging tests' "$log" && grep -q 'PASS: All tests' "$log"
}

quietly() { "$@" >/dev/null 2>&1; }
# unit_state UNIT: "ENABLED ACTIVE" of UNIT in the booted root.
unit_state() { echo "$(in_root systemctl is-enabled "$1" 2>/dev/null) $(in_root systemctl is-active "$1" 2>/dev/null)"; }
no_failed_unit() {
  local failed
  failed=$(in_root systemctl list-units --failed --all --plain --no-legend)
  [ -z "$failed" ] || { echo "  failed: $failed"; return 1; }
}
# recorded: the service's recording ran well, and the log holds a row for lo of that minute or later.
recorded() {
  in_root systemctl start wiretally.service &&
    in_root test "$(in_root stat -c %U /var/lib/wiretally/traffic.csv)" = wiretally &&
    in_root grep -q ',lo,' /var/lib/wiretally/traffic.csv
}
# kept FILE COPY: FILE still begins with the bytes saved in COPY (a log only grows).
kept() { cmp -s -n "$(stat -c %s "$2")" "$1" "$2"; }
nothing_of_ours_left() {
  local left
  left=$(in_root find / -xdev \( -path /root/debs -o -path /proc \) -prune -o -name '*wiretally*' -print)
  [ -z "$left" ] || { echo "  left: $left"; return 1; }
}

# The lifecycle on a booted system: the previous release with a log of the system timer's making, the upgrade
# (log and index kept, the timer enabled and running), an administrator's disable kept by the next upgrade,
# remove (no failed unit, nothing started any more), reinstall, purge (the log gone, the user kept).
lifecycle_booted() {
  local work=$1 previous=$2 deb=$3 root=$1/root
  mkdir -p "$root/root/debs"
  cp "$previous"/wiretally_*.deb "$root/root/debs/previous.deb"
  cp "$deb" "$root/root/debs/new.deb"
  boot_root "$root" || { halt_root; return 1; }
  # Inside a chroot (a fresh root that runs these tests) the kernel refuses user namespaces, which the
  # service's PrivateUsers= needs: there, and only there, a runtime drop-in leaves it out.
  if ! in_root unshare --user true 2>/dev/null; then
    echo "booted root: user namespaces refused here (a chroot?): the service runs without PrivateUsers="
    in_root sh -c 'mkdir -p /run/systemd/system/wiretally.service.d &&
      printf "[Service]\nPrivateUsers=no\n" >/run/systemd/system/wiretally.service.d/no-user-namespace.conf'
    in_root systemctl daemon-reload
  fi
  local saved=$work/saved
  rm -rf "$saved"
  mkdir -p "$saved"

  check quietly in_root dpkg -i /root/debs/previous.deb
  check quietly in_root systemctl enable --now wiretally.timer
  check recorded
  check in_root systemctl start wiretally.service
  cp "$root/var/lib/wiretally/traffic.csv" "$saved/log"
  ls "$root/var/lib/wiretally" >"$saved/files"

  check quietly in_root dpkg -i /root/debs/new.deb
  check test "$(unit_state wiretally.timer)" = "enabled active"
  check kept "$root/var/lib/wiretally/traffic.csv" "$saved/log"
  check diff -u "$saved/files" <(ls "$root/var/lib/wiretally")
  check recorded
  check no_failed_unit

  # An administrator's disable outlives an upgrade (the same version again goes through the same scripts).
  check quietly in_root systemctl disable --now wiretally.timer
  check quietly in_root dpkg -i /root/debs/new.deb
  check test "$(unit_state wiretally.timer)" = "disabled inactive"
  check quietly in_root systemctl enable --now wiretally.timer

  cp "$root/var/lib/wiretally/traffic.csv" "$saved/log"
  check quietly in_root dpkg -r wiretally
  check no_failed_unit
  check test "$(in_root systemctl show -P ActiveState wiretally.timer)" = inactive
  # Stopped with its unit gone, it is never started again; the link that enabled it is the administrator's
  # setting, which dpkg keeps until purge, as it keeps conffiles, so that installing again restores it.
  check test "$(in_root systemctl show -P LoadState wiretally.timer) $(in_root systemctl show -P NextElapseUSecRealtime wiretally.timer)" = "not-found "
  check kept "$root/var/lib/wiretally/traffic.csv" "$saved/log"

  # Installed again, it records again: no failed state carried over.
  check quietly in_root dpkg -i /root/debs/new.deb
  check test "$(unit_state wiretally.timer)" = "enabled active"
  check recorded
  check no_failed_unit

  check quietly in_root dpkg -P wiretally
  check no_failed_unit
  check in_root test ! -e /var/lib/wiretally
  check quietly in_root getent passwd wiretally
  check nothing_of_ours_left
  halt_root
}
