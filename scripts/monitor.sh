#!/usr/bin/env bash
# Opens the board's serial line at 115200 8N1 with picocom:
#   scripts/monitor.sh [DEVICE]   (default /dev/ttyACM0, the ST-Link's serial port)
# Ctrl-A Ctrl-X leaves it.
set -euo pipefail
cd "$(dirname "$0")/.."
device=${1:-/dev/ttyACM0}
bash scripts/install-deps.sh --board >&2
[ -e "$device" ] || { echo "monitor: no device $device (DEVICE=... names another)" >&2; exit 8; }
exec picocom --baud 115200 --databits 8 --parity n --stopbits 1 --flow n "$device"
