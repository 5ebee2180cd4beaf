#!/usr/bin/env bash
# make bench: Google Benchmark's figures for the programs of bench/ on the
# host, then instruction counts on the emulator and under callgrind, and the
# image's footprint (tools/bench_report.py).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2
cmake --preset host >&2 && cmake --build --preset host --target tessel_bench tessel-run >&2
cmake --preset firmware >&2 && cmake --build --preset firmware >&2
build/host/bench/tessel_bench --benchmark_counters_tabular=true
python3 tools/bench_report.py
