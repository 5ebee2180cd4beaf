#!/usr/bin/env bash
# make fuzz: every fuzz target for FUZZ_SECONDS seconds (default 60), side by
# side; prints each target's executions and findings, and what a finding was.
# New inputs stay in build/fuzz/fuzz/corpus, findings in build/fuzz/fuzz/findings.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >&2 && cmake --build --preset fuzz >&2 || exit 1
mkdir -p build
log=$(mktemp build/fuzz.XXXXXX)
trap 'rm -f "$log"' EXIT
interrupted=0
trap 'interrupted=1' INT TERM
FUZZ_SECONDS=$seconds ctest --preset fuzz -R '^fuzz\.' -j 8 --timeout $((seconds + 300)) -V >"$log" 2>&1
status=$?
sed -n 's/^[0-9]*: //p' "$log" | grep -E '^(fuzz:|==[0-9]+==|SUMMARY|artifact_prefix|.*runtime error)'
if [ "$interrupted" -eq 1 ]; then
  echo "fuzz: interrupted" >&2
  exit 130
fi
exit $status
