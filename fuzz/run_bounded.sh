#!/usr/bin/env bash
# One libFuzzer run of a target: TARGET RUNS CORPUS_DIR ARTIFACT_PREFIX DICT SEED_DIR...
# RUNS inputs, or FUZZ_SECONDS seconds when that is set (make fuzz). New
# inputs go to CORPUS_DIR, findings under ARTIFACT_PREFIX. Ends with a line
# "fuzz: NAME: N executions, K findings" and fails when there is a finding.
# FUZZ_MAX_LEN bounds an input's size (1100 bytes, past a program's most);
# FUZZ_MALLOC_LIMIT_MB the largest allocation, a finding past it (2048 MB);
# FUZZ_WORKERS above 1 runs that many workers (libFuzzer's fork mode).
set -uo pipefail
target=$1 runs=$2 corpus=$3 prefix=$4 dict=$5
shift 5
name=$(basename "$target" _fuzz)
mkdir -p "$corpus" "$(dirname "$prefix")"
if [ -n "${FUZZ_SECONDS:-}" ]; then
  limit=(-max_total_time="$FUZZ_SECONDS")
else
  limit=(-runs="$runs")
fi
workers=${FUZZ_WORKERS:-1}
[ "$workers" -le 1 ] || limit+=(-fork="$workers")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
before=$(ls "$prefix"* 2>/dev/null | wc -l)
interrupted=0 pid=""
# The fuzzer runs in a session of its own, whose every process (the workers
# of fork mode too, which outlive a signalled parent) goes on a signal, and
# at the end.
trap 'interrupted=1; [ -z "$pid" ] || kill -TERM -- -"$pid" 2>/dev/null' INT TERM
setsid "$target" "${limit[@]}" -max_len="${FUZZ_MAX_LEN:-1100}" -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb="${FUZZ_MALLOC_LIMIT_MB:-2048}" -print_final_stats=1 \
  -dict="$dict" -artifact_prefix="$prefix" "$corpus" "$@" >"$log" 2>&1 &
pid=$!
[ "$interrupted" -eq 0 ] || kill -TERM -- -"$pid" 2>/dev/null
wait "$pid"
status=$?
while kill -0 "$pid" 2>/dev/null; do
  wait "$pid"
  status=$?
done
kill -TERM -- -"$pid" 2>/dev/null
after=$(ls "$prefix"* 2>/dev/null | wc -l)
findings=$((after - before))
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
# Fork mode counts the workers' executions in its progress lines ("#N: cov: ...").
[ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
# Stopped by Ctrl-C (libFuzzer says so, or the signal reached this script):
# no finding for it.
if [ "$interrupted" -eq 1 ] || grep -q "libFuzzer: run interrupted" "$log"; then
  echo "fuzz: $name: interrupted after ${executions:-0} executions, $findings findings"
  exit 130
fi
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|runtime error|Test unit written|#[0-9]+ 0x' "$log" | head -40
  [ "$findings" -eq 0 ] && findings=1
fi
echo "fuzz: $name: ${executions:-0} executions, $findings findings"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ]
