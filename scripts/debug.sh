#!/usr/bin/env bash
# Starts the firmware in the emulator halted, with its gdb stub, and attaches
# gdb-multiarch with the image's symbols, stopped at main:
#   scripts/debug.sh [--batch COMMAND...] [--] [IMAGE.elf]
# The board's console (TESSEL_BOARD, make's BOARD=; from its build's facts)
# goes to build/firmware/debug-console.log. --batch runs the gdb
# commands given after it (up to the image) instead of a session, and exits.
# Every failure of its own is one line and a status of the tools' table (8,
# 13, 16), never one of a program's (1 to 6); an image whose symbols cannot
# be read, or lack main, is refused before the emulator starts. The session
# debugs a copy of the image, taken under the firmware build folder's lock
# (TESSEL_FIRMWARE_BUILD, or build/firmware): a build or run there waits for
# the copy, not for the session.
set -uo pipefail
# Ctrl-C before the session: "interrupted" and 130, nothing left.
trap 'echo "debug: interrupted" >&2; exit 130' INT TERM HUP
here=$PWD
cd "$(dirname "$0")/.." || exit 13
batch=()
if [ "${1:-}" = "--batch" ]; then
  shift
  while [ $# -gt 1 ] && [ "$1" != "--" ]; do batch+=(-ex "$1"); shift; done
fi
[ "${1:-}" != "--" ] || shift
source scripts/board.sh
board_choose debug || exit $?
image=${1:-$board_build/tessel_fw.elf}
case "$image" in /*) ;; *) [ -z "${1:-}" ] || image=$here/$image ;; esac
[ -e "$image" ] || { echo "debug: no image $image (make image builds one, or give IMAGE=)" >&2; exit 8; }
source scripts/build_lock.sh
qemu="" copy=""
trap 'build_lock_stop; echo "debug: interrupted" >&2; exit 130' INT TERM HUP
trap '[ -z "$qemu" ] || { kill $qemu 2>/dev/null; wait $qemu 2>/dev/null; }; [ -z "$copy" ] || rm -rf "$copy"' EXIT
build_lock debug "$board_build" || exit 13
copy=$(mktemp -d "${TMPDIR:-/tmp}/tessel-debug-XXXXXX") || { echo "debug: cannot make a temp folder" >&2; exit 13; }
# The copy keeps the image's name, which the messages below give back as the image's path.
copied=$copy/${image##*/}
cp -- "$image" "$copied" || { echo "debug: $image: cannot be copied" >&2; exit 8; }
exec 9<&-  # the lock: the session goes on with its own copy
# An .elf of this firmware with an intact slot, or one line saying what is wrong.
why=$(python3 tools/board_image.py --elf "$copied" 2>&1) ||
  { status=$?; echo "debug: ${why//"$copied"/$image}" >&2; exit $status; }
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') ||
  { echo "debug: no free port for the gdb stub" >&2; exit 13; }
mkdir -p "$board_build" || { echo "debug: cannot make $board_build for the emulator's logs" >&2; exit 13; }
log=$board_build/debug-console.log
# The console's place among the emulator's -serial devices, or one line for
# a console it cannot carry.
case "$board_build" in /*) facts=$board_build/tessel_facts.json ;; *) facts=$PWD/$board_build/tessel_facts.json ;; esac
[ ! -e "$facts" ] || export TESSEL_FACTS=$facts
read -r console console_name < <(python3 tools/qemu_session.py console) || exit 13
serial=()
for index in 0 1 2 3 4 5; do
  if [ "$index" -eq "$console" ]; then serial+=(-serial "file:$log"); else serial+=(-serial null); fi
done
qemu-system-arm -M netduinoplus2 -display none -monitor none -nodefaults "${serial[@]}" \
  -S -gdb "tcp:127.0.0.1:$port" -kernel "$copied" 2>"$board_build/debug-qemu.log" &
qemu=$!
# Until the stub listens, or the emulator has ended (however long it takes
# to start on a busy machine).
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
  if ! kill -0 $qemu 2>/dev/null; then
    echo "debug: the emulator ended before its gdb stub listened: $(head -c 400 "$board_build/debug-qemu.log")" >&2
    exit 13
  fi
  sleep 0.05
done
gdb_args=(-nx -ex "target remote 127.0.0.1:$port" -ex "break main" -ex "continue")
if [ ${#batch[@]} -gt 0 ]; then
  gdb-multiarch -batch "${gdb_args[@]}" "${batch[@]}" "$copied"
else
  echo "debug: the console, $console_name, goes to $log" >&2
  # In the session Ctrl-C is gdb's (it stops the target): the shell leaves it
  # to gdb, which ends by quitting.
  trap - INT
  gdb-multiarch "${gdb_args[@]}" "$copied"
fi
status=$?
# gdb's own status says nothing of a program: a failure of it is the tool's.
if [ "$status" -ne 0 ]; then
  echo "debug: gdb-multiarch ended with status $status" >&2
  exit 13
fi
