#!/usr/bin/env bash
# Runs a BASIC program in the firmware on the emulated STM32F405:
#   scripts/run.sh [--timeout SECONDS] [PROGRAM.bas]
# bakes PROGRAM (without one, the built-in program) into the image, runs it
# until the firmware idles, and passes on exactly the serial bytes on
# standard output. The exit status is tessel-run's for the same program: 0
# for a clean end, the interpreter's error code 1 to 6 (named on standard
# error with the line), 8 to 10 for a program the loader refuses, 12 when the
# time limit (30 s) passes, 13 for an emulator or build failure.
set -uo pipefail
cd "$(dirname "$0")/.."
timeout=30
program=""
while [ $# -gt 0 ]; do
  case "$1" in
    --timeout) timeout=${2:-}; shift 2 || { echo "run: --timeout needs seconds" >&2; exit 7; } ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run: unknown option $1" >&2; exit 7 ;;
    *) [ -z "$program" ] || { echo "run: one program at a time" >&2; exit 7; }; program=$1; shift ;;
  esac
done
case "$timeout" in ''|*[!0-9.]*) echo "run: --timeout takes seconds" >&2; exit 7 ;; esac
if [ -n "$program" ]; then
  [ -r "$program" ] || { echo "run: $program: cannot be read" >&2; exit 8; }
  program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
else
  program=$PWD/qx_lib/builtin.bas
fi

bash scripts/install-deps.sh >&2 || exit 13
log=$(mktemp)
trap 'rm -f "$log"' EXIT
quiet() { "$@" >"$log" 2>&1 || { cat "$log" >&2; return 1; }; }
quiet cmake --preset firmware -DTESSEL_PROGRAM="$program" || exit 13
# The program is checked first, so that a refusal keeps its own status.
quiet cmake --build --preset firmware --target tessel-bake_tool || exit 13
build/firmware/host-tools/tessel-bake "$program" "$log.inc"
status=$?
rm -f "$log.inc"
[ "$status" -eq 0 ] || exit "$status"
quiet cmake --build --preset firmware --target tessel_fw || exit 13
exec python3 tools/qemu_run.py --timeout "$timeout" build/firmware/tessel_fw.elf
