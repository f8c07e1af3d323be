#!/usr/bin/env bash
# The fleet's Prometheus rules read by Prometheus' own promtool: `check` lints the rules file, `test` runs
# the unit tests of wiretally-rules_test.yml (input series, expected samples and alerts).
#   rules_test.sh check|test
# Exit 77 (skipped) when promtool is missing, except under CI=true, where that fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/needs.sh"
needs prometheus promtool
case "${1:-}" in
  check) promtool check rules "$here/../../contrib/prometheus/wiretally-rules.yml" ;;
  test) promtool test rules "$here/wiretally-rules_test.yml" ;;
  *) echo "usage: rules_test.sh check|test" >&2; exit 2 ;;
esac
