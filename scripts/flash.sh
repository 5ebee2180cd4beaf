#!/usr/bin/env bash
# Writes a firmware image to the board on an ST-Link probe with openocd and
# verifies it:  scripts/flash.sh [--dry-run] [IMAGE.elf]
# (default build/firmware/tessel_fw.elf). --dry-run prints the command only.
set -euo pipefail
cd "$(dirname "$0")/.."
dry=0
if [ "${1:-}" = "--dry-run" ]; then dry=1; shift; fi
image=${1:-build/firmware/tessel_fw.elf}
cmd=(openocd -f interface/stlink.cfg -f target/stm32f4x.cfg -c "program $image verify reset exit")
if [ "$dry" -eq 1 ]; then
  printf '%q ' "${cmd[@]}"; echo
  exit 0
fi
bash scripts/install-deps.sh --board >&2
[ -f "$image" ] || { echo "flash: no image $image (make build, or make run first)" >&2; exit 8; }
exec "${cmd[@]}"
