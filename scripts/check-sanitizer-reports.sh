#!/usr/bin/env bash
# The sanitizer reports of the programs the tests started (tests/CMakeLists.txt).
#   check-sanitizer-reports.sh --clear DIR   empties DIR before the tests
#   check-sanitizer-reports.sh DIR           after them: prints every report, fails on any
set -euo pipefail
if [ "${1:-}" = "--clear" ]; then
  rm -rf "$2"
  mkdir -p "$2"
  exit 0
fi
dir="$1"
shopt -s nullglob
reports=("$dir"/*)
if [ ${#reports[@]} -eq 0 ]; then
  echo "no sanitizer report from a child process"
  exit 0
fi
for r in "${reports[@]}"; do
  echo "==== $r"
  head -c 20000 "$r"
done
echo "${#reports[@]} sanitizer report(s) from child processes"
exit 1
