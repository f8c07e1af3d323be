#!/usr/bin/env bash
# Holds the C++ lines a change wrote to .clang-format; the lines it did not touch stay as they are.
#   scripts/format-check.sh BASE   the lines changed since the branch left BASE (before landing: main)
#   scripts/format-check.sh        the lines of the commits made since the rule began (what CI checks)
# Prints clang-format's changes and exits 1 when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tree was written before the rule and is not reformatted (that would bury its history); from this
# moment on, what is written follows it.
rule_began=2027-01-03T09:30:00Z
base=${1:-}
if [ -n "$base" ]; then
  base=$(git merge-base "$base" HEAD)
else
  first=$(git rev-list --reverse --since="$rule_began" HEAD | head -n 1)
  if [ -z "$first" ]; then
    echo "format: no commit since $rule_began"
    exit 0
  fi
  base="$first^"
fi
out=$(git clang-format --diff --extensions cpp,h "$base" HEAD || true)
case "$out" in
  "" | "no modified files to format" | "clang-format did not modify any files")
    echo "format: the lines changed since $base are as .clang-format has them"
    ;;
  *)
    echo "$out"
    echo "format: lines changed since $base differ from .clang-format (git clang-format $base formats them)"
    exit 1
    ;;
esac
