#!/usr/bin/env bash
# Configures and builds a CMake preset, one build at a time in its folder:
#   scripts/preset.sh PRESET [TARGET...]
# (all its targets without one). Another build or run in the same folder is
# waited for, and the wait is said on standard error. Build messages go to
# standard error.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 13
source scripts/build_lock.sh
preset=${1:-}
[ -n "$preset" ] || { echo "preset: give a preset (host, host-asan, fuzz, firmware, web)" >&2; exit 7; }
shift
case "$preset" in
  web) folder=build/web-build ;;
  host | host-asan | fuzz | firmware) folder=build/$preset ;;
  *) echo "preset: no preset $preset" >&2; exit 7 ;;
esac
trap 'build_lock_stop; echo "preset: interrupted" >&2; exit 130' INT TERM HUP
build_lock "$preset" "$folder" || exit 13
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --preset "$preset" >&2 && cmake --build --preset "$preset" "${targets[@]}" >&2
