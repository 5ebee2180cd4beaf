#!/usr/bin/env bash
# make boards: each board of board/ in one line: its name (for BOARD=), the
# crystal, the system clock and the PLL the firmware works out of it, the
# console (USART, TX, RX) and how it is flashed. Each line comes from the
# board's own header, compiled with the clock plan, so a board listed here
# is one whose clocks the build accepts.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 13
source scripts/board.sh
cxx=${CXX:-c++}
work=$(mktemp -d "${TMPDIR:-/tmp}/tessel-boards.XXXXXX") || { echo "boards: cannot make a temp folder" >&2; exit 13; }
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
default=$(board_default)
status=0
while read -r name; do
  if ! "$cxx" -std=c++20 -Wall -Wextra -Werror -DTESSEL_BOARD_HEADER="\"$name/board.h\"" -Iboard -Iplatform \
      -Iplatform/host_standin -Icmsis_boot tools/host/board_line.cpp -o "$work/line" 2>"$work/errors"; then
    echo "boards: $name: $(grep -m1 'error' "$work/errors" || echo "its header does not compile")" >&2
    status=13
    continue
  fi
  line=$("$work/line") || { status=13; continue; }
  if [ "$name" = "$default" ]; then echo "$line (the default)"; else echo "$line"; fi
done < <(board_names)
exit "$status"
