#!/usr/bin/env bash
# make bench: Google Benchmark's figures for the programs of bench/ on the
# host, then instruction counts on the emulator and under callgrind, and the
# image's footprint (tools/bench_report.py).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2
# Each build under its folder's lock (scripts/preset.sh).
bash scripts/preset.sh host tessel_bench tessel-run
bash scripts/preset.sh firmware
build/host/bench/tessel_bench --benchmark_counters_tabular=true
python3 tools/bench_report.py
