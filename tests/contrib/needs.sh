# Sourced by the contrib tests. needs PACKAGE TOOL...: each tool on PATH, or exit 77 (skipped) naming the
# Debian package that brings it; under CI=true a missing tool fails.
needs() {
  local package=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is missing; scripts/deps.sh test installs it (Debian package $package)"
      [ "${CI:-}" = true ] && exit 1
      exit 77
    fi
  done
}
