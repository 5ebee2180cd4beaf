#!/usr/bin/env bash
# Builds the firmware image, with a program baked in when one is given:
#   scripts/image.sh [PROGRAM.bas]
# (a path from where you stand; without one, the built-in program). The image
# is build/firmware/tessel_fw.elf, with .hex, .bin and .slot.bin beside it,
# its worst-case stack (tessel_fw.stack) and the STM32F746 objects; for a
# board other than the default (TESSEL_BOARD, make's BOARD=) the folder is
# build/firmware-NAME.
set -uo pipefail
here=$PWD
cd "$(dirname "$0")/.."
source scripts/program_path.sh
source scripts/build_lock.sh
source scripts/board.sh
board_choose image || exit $?
args=(-DTESSEL_BOARD="$board")
if [ -n "${1:-}" ]; then
  program=$(program_path "$here" "$1") || exit $?
  args+=(-DTESSEL_PROGRAM="$program")
fi
bash scripts/install-deps.sh >&2 || exit 13
# Ctrl-C: "interrupted" and 130; the last image stays whole (the build
# puts an image's files in place together).
trap 'build_lock_stop; echo "image: interrupted" >&2; exit 130' INT TERM HUP
# One build or run at a time in the folder (make run's builds too).
build_lock image "$board_build" || exit 13
step() {
  "$@" >&2
  local status=$?
  if [ "$status" -eq 129 ] || [ "$status" -eq 130 ] || [ "$status" -eq 143 ]; then echo "image: interrupted" >&2; exit 130; fi
  return "$status"
}
step cmake --preset firmware -B "$board_build" "${args[@]}" || exit 13
# tessel-run too: make status and make run word a failed run's report with
# the tessel-run beside the facts.
step cmake --build "$board_build" --target tessel_fw f746_modules stack_report tessel_facts tessel-run_tool
