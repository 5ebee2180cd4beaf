#!/usr/bin/env bash
# make fuzz: every fuzz target for FUZZ_SECONDS seconds (default 60), side by
# side, or the one FUZZ_TARGET names alone (make fuzz TARGET=image), each
# with FUZZ_WORKERS workers (default 1; libFuzzer's fork mode above 1);
# prints each target's executions and findings, and what a finding was.
# New inputs stay in build/fuzz/fuzz/corpus, findings in build/fuzz/fuzz/findings.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
target=${FUZZ_TARGET:-}
workers=${FUZZ_WORKERS:-1}
case "$seconds" in ''|*[!0-9]*|0) echo "fuzz: SECONDS takes a whole number of seconds from 1 up" >&2; exit 7 ;; esac
case "$workers" in ''|*[!0-9]*|0) echo "fuzz: WORKERS takes a whole number from 1 up" >&2; exit 7 ;; esac
# A target is one of the fuzz/ sources' names (fuzz/NAME_fuzz.cpp), never a pattern.
case "$target" in *[!a-z0-9_]*) echo "fuzz: no fuzz target $target" >&2; exit 7 ;; esac
if [ -n "$target" ] && [ ! -e "fuzz/${target}_fuzz.cpp" ] && [ "$target" != program_unsigned_char ]; then
  echo "fuzz: no fuzz target $target (the targets: $(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//' | tr '\n' ' '))" >&2
  exit 7
fi
tests='^fuzz\.'
[ -z "$target" ] || tests="^fuzz\.$target\.bounded\$"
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
FUZZ_SECONDS=$seconds FUZZ_WORKERS=$workers ctest --preset fuzz -R "$tests" -j 8 --timeout $((seconds + 300)) -V \
  >"$log" 2>&1
status=$?
sed -n 's/^[0-9]*: //p' "$log" | grep -E '^(fuzz:|==[0-9]+==|SUMMARY|artifact_prefix|.*runtime error)'
if [ "$interrupted" -eq 1 ] || [ "$status" -eq 130 ] || grep -q "^[0-9]*: fuzz: .*: interrupted after" "$log"; then
  echo "fuzz: interrupted" >&2
  exit 130
fi
exit $status
