# Sourced: a Debian root booted with its own systemd as PID 1, in namespaces of its own (PID, mount, UTS, IPC,
# cgroup), for tests of what packages do to a running system. systemd-nspawn --boot needs the host's systemd
# and D-Bus, which a container or a CI machine may not run; this needs only root and unshare.
#   boot_root ROOT      boots ROOT (a directory holding a root with systemd), its console in ROOT.console;
#                       sets booted_pid
#   in_root COMMAND...  runs COMMAND in the booted root, as root, with a plain environment
#   halt_root           powers it off and waits for it; removes the cgroups it ran in
booted_pid=
booted_cgroup=
booted_dirs=()
booted_views=

# cgroup_dirs: mounts a view of each cgroup hierarchy this shell is in under booted_views (whether or not
# this mount namespace shows them: a chroot's /sys may not), and prints a cgroup of this run's own below this
# shell's one in each, one a line.
cgroup_dirs() {
  local id controllers path view
  while IFS=: read -r id controllers path; do
    view=$booted_views/$id
    mkdir -p "$view"
    if [ "$id" = 0 ]; then
      mount -t cgroup2 cgroup2 "$view"
    else
      mount -t cgroup -o "${controllers/#name=/none,name=}" cgroup "$view"
    fi || { echo "booted root: cannot mount the cgroup hierarchy $id ($controllers)" >&2; rmdir "$view"; continue; }
    echo "$view$path/$booted_cgroup" | sed 's#//*#/#g'
  done </proc/self/cgroup
}

boot_root() {
  local root=$1 dir
  booted_cgroup=wiretally-boot-$$-$RANDOM
  booted_views=$(mktemp -d)
  # The root's systemd sees only cgroups of its own (its cgroup namespace), so that what it makes and
  # leaves is under them.
  mapfile -t booted_dirs < <(cgroup_dirs)
  [ ${#booted_dirs[@]} -gt 0 ] || { echo "booted root: no cgroup hierarchy" >&2; return 1; }
  for dir in "${booted_dirs[@]}"; do
    mkdir "$dir" || return 1
    # A new cpuset takes no task before it has CPUs and memory nodes.
    if [ -e "$dir/cpuset.cpus" ]; then
      cat "$dir/../cpuset.cpus" >"$dir/cpuset.cpus" && cat "$dir/../cpuset.mems" >"$dir/cpuset.mems" || return 1
    fi
  done
  # No getty on the machine's consoles.
  ln -sf /dev/null "$root/etc/systemd/system/getty.target"
  ln -sf /dev/null "$root/etc/systemd/system/console-getty.service"
  (
    for dir in "${booted_dirs[@]}"; do echo "$BASHPID" >"$dir/cgroup.procs"; done
    exec env -i container=wiretally-test unshare --pid --fork --mount --uts --ipc --cgroup --kill-child \
      /bin/sh -ec '
        root=$1
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount -t tmpfs -o mode=0755 tmpfs "$root/sys/fs/cgroup"
        mkdir "$root/sys/fs/cgroup/systemd" "$root/sys/fs/cgroup/unified"
        mount -t cgroup -o none,name=systemd cgroup "$root/sys/fs/cgroup/systemd"
        mount -t cgroup2 cgroup2 "$root/sys/fs/cgroup/unified"
        mount -t tmpfs -o mode=0755 tmpfs "$root/dev"
        for node in null zero full random urandom tty; do
          touch "$root/dev/$node"
          mount --bind "/dev/$node" "$root/dev/$node"
        done
        # Its console is a file beside the root, for a boot that goes wrong.
        : >"$root.console"
        touch "$root/dev/console"
        mount --bind "$root.console" "$root/dev/console"
        mkdir "$root/dev/pts" "$root/dev/shm"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        ln -s pts/ptmx "$root/dev/ptmx"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount -t tmpfs -o mode=0755 tmpfs "$root/run"
        mount -t tmpfs tmpfs "$root/tmp"
        # A real root, not a chroot: the kernel refuses user namespaces (PrivateUsers=) inside a chroot.
        cd "$root"
        mkdir -p .old-root
        pivot_root . .old-root
        umount -l /.old-root
        rmdir /.old-root
        exec /lib/systemd/systemd --system --log-target=console --log-level=warning
      ' boot "$root"
  ) </dev/null >/dev/null 2>&1 &
  local starter=$! tries=0
  # The root's PID 1 is the first child of unshare.
  while [ -z "$booted_pid" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
    local unshare_pid
    unshare_pid=$(pgrep -P "$starter" -x unshare || true)
    [ -n "$unshare_pid" ] || unshare_pid=$starter
    booted_pid=$(pgrep -P "$unshare_pid" -x systemd || true)
  done
  [ -n "$booted_pid" ] || { echo "booted root: systemd did not start" >&2; return 1; }
  local state
  state=$(in_root timeout 120 systemctl is-system-running --wait 2>&1)
  echo "booted root: systemd $booted_pid: $state"
  [ "$state" = running ] || { in_root systemctl --failed --no-pager >&2; tail -n 20 "$root.console" >&2; return 1; }
}

in_root() {
  nsenter --target "$booted_pid" --mount --pid --uts --ipc --cgroup --root --wd=/ \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"
}

halt_root() {
  [ -n "$booted_pid" ] || return 0
  kill -s SIGRTMIN+4 "$booted_pid" 2>/dev/null   # systemd's signal for a clean poweroff
  local tries=0
  while kill -0 "$booted_pid" 2>/dev/null && [ "$tries" -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
  kill -KILL "$booted_pid" 2>/dev/null
  wait 2>/dev/null
  booted_pid=
  # Innermost first: what systemd left of its cgroups.
  local dir
  for dir in "${booted_dirs[@]}"; do find "$dir" -depth -type d -exec rmdir {} + 2>/dev/null; done
  booted_dirs=()
  [ -n "$booted_views" ] || return 0
  for dir in "$booted_views"/*; do umount "$dir" && rmdir "$dir"; done
  rmdir "$booted_views"
  booted_views=
}
