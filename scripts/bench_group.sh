# Sourced by the benchmarks that run commands in a cgroup of their own. Sets work (WIRETALLY_BENCH_DIR, or a
# new folder under /var/tmp named after the benchmark) and removes, when the script ends, the group named by
# group (nothing may be left in a group when it is removed) and the folder if it made it.
#   . scripts/bench_group.sh NAME
bench_name=$1
work=${WIRETALLY_BENCH_DIR:-$(mktemp -d "/var/tmp/wiretally-$bench_name.XXXXXX")}
mkdir -p "$work"
group=""
bench_cleanup() {
  if [ -n "$group" ] && [ -d "$group" ]; then
    while read -r pid; do echo "$pid" > "$(dirname "$group")/cgroup.procs" 2>/dev/null || true; done < "$group/cgroup.procs"
    rmdir "$group" 2>/dev/null || echo "bench_$bench_name: could not remove $group" >&2
  fi
  [ -z "${WIRETALLY_BENCH_DIR:-}" ] && rm -rf "$work"
  return 0
}
trap bench_cleanup EXIT
