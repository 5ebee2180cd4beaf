#!/usr/bin/env bash
# Opens the board's serial line at 115200 8N1 with picocom:
#   scripts/monitor.sh [DEVICE]   (default /dev/ttyACM0, the ST-Link's serial port)
# Ctrl-A Ctrl-X leaves it. A failure is one line and a status of the tools'
# table (8 for no device, 13 for picocom's own failure), never a program's.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 13
device=${1:-/dev/ttyACM0}
[ -n "${TESSEL_NO_INSTALL:-}" ] || bash scripts/install-deps.sh --board >&2 ||
  { echo "monitor: the board's tools (picocom) cannot be installed" >&2; exit 13; }
[ -e "$device" ] || { echo "monitor: no device $device (DEVICE=... names another)" >&2; exit 8; }
picocom --baud 115200 --databits 8 --parity n --stopbits 1 --flow n -- "$device"
status=$?
[ "$status" -eq 0 ] || { echo "monitor: picocom could not open or keep $device (status $status)" >&2; exit 13; }
