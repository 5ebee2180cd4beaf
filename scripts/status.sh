#!/usr/bin/env bash
# make status: tools/board_status.py with the facts of the board asked for
# (TESSEL_BOARD, make's BOARD=): its probe and its status record.
#   scripts/status.sh [--remote HOST:PORT] [--] IMAGE.elf
# An unknown board is refused in one line; a board other than the default
# needs its build's facts (make image BOARD=NAME makes them).
set -uo pipefail
here=$PWD
cd "$(dirname "$0")/.." || exit 13
source scripts/board.sh
board_choose status || exit $?
facts=$board_build/tessel_facts.json
case "$facts" in /*) ;; *) facts=$PWD/$facts ;; esac
if grep -qs "\"NAME\": \"$board\"" "$facts"; then
  export TESSEL_FACTS=$facts
elif [ "$board" != "$(board_default)" ]; then
  echo "status: no build of the board $board in $board_build (make image BOARD=$board makes one)" >&2
  exit 8
fi
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --remote) args+=(--remote "${2:-}"); shift 2 || break ;;
    --) shift; break ;;
    *) break ;;
  esac
done
image=${1:-}
case "$image" in '' | /*) ;; *) image=$here/$image ;; esac
exec python3 tools/board_status.py "${args[@]}" -- "$image"
