#!/usr/bin/env bash
# make fuzz: every fuzz target for FUZZ_SECONDS seconds (default 60), side by
# side; prints each target's executions and findings, and what a finding was.
# New inputs stay in build/fuzz/fuzz/corpus, findings in build/fuzz/fuzz/findings.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
# Ctrl-C: "interrupted" and 130, at any step. A step that catches the signal
# ends with 130 (bash then leaves the signal to it and runs no trap); each
# fuzzer's run says it was interrupted in its own line.
interrupted=0
trap 'interrupted=1' INT TERM
source scripts/build_lock.sh
# One build or run at a time in the fuzz build's folder: held to the end,
# the runs write its corpus and findings.
if ! build_lock fuzz build/fuzz; then
  build_lock_stop
  [ "$interrupted" -eq 0 ] || { echo "fuzz: interrupted" >&2; exit 130; }
  exit 13
fi
cmake --preset fuzz >&2 && cmake --build --preset fuzz >&2
status=$?
if [ "$status" -eq 130 ] || [ "$interrupted" -eq 1 ]; then
  echo "fuzz: interrupted" >&2
  exit 130
fi
[ "$status" -eq 0 ] || exit 1
mkdir -p build
log=$(mktemp build/fuzz.XXXXXX)
trap 'rm -f "$log"' EXIT
FUZZ_SECONDS=$seconds ctest --preset fuzz -R '^fuzz\.' -j 8 --timeout $((seconds + 300)) -V >"$log" 2>&1
status=$?
sed -n 's/^[0-9]*: //p' "$log" | grep -E '^(fuzz:|==[0-9]+==|SUMMARY|artifact_prefix|.*runtime error)'
if [ "$interrupted" -eq 1 ] || [ "$status" -eq 130 ] || grep -q "^[0-9]*: fuzz: .*: interrupted after" "$log"; then
  echo "fuzz: interrupted" >&2
  exit 130
fi
exit $status
