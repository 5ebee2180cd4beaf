#!/usr/bin/env bash
# Writes to the board and resets it, the way its folder says it is flashed:
# with openocd on its probe (an ST-Link, an Olimex JTAG probe), or with
# dfu-util through the chip's USB DFU loader (pyboard, Feather, Netduino):
#   scripts/flash.sh [--dry-run] [IMAGE]
#     the whole image (default: the board's build's tessel_fw.elf; openocd
#     takes an .elf, verified; dfu-util an .elf, .hex or .bin, made a .bin
#     in build/flash/ and written from 0x08000000);
#   scripts/flash.sh [--dry-run] --program PROGRAM.bas
#     only the program slot: PROGRAM checked and baked into a slot image by
#     tessel-bake (a host tool: no firmware build), then the board's slot
#     sector (its board.h: sector 1, 16 KiB at 0x08004000) erased and
#     written, the code in sector 0 untouched (dfu-util: -s 0x08004000:leave).
# TESSEL_BOARD (make's BOARD=) names the board; an unknown name is refused
# in one line. --dry-run prints the command instead of running it. A path is
# handed to openocd as one Tcl word, braced; a name that no braced word can
# carry (a backslash, a control character, braces that do not pair) is
# refused in one line. Every failure of the script's own is one line and a
# status of the tools' table, never one of a program's (1 to 6). SIGINT,
# SIGTERM or SIGHUP ends it with 130 and leaves nothing behind: no flasher
# running on, no half-made file to flash.
set -uo pipefail
here=$PWD
cd "$(dirname "$0")/.." || exit 13
source scripts/board.sh
source scripts/build_lock.sh
# A signal before the flasher starts: a wait for a lock ends and the file
# being made is removed (the flasher's own trap is below).
flasher="" making="" signalled=0
interrupted() {
  build_lock_stop
  [ -z "$making" ] || rm -f -- "$making"
  echo "flash: interrupted" >&2
  exit 130
}
trap interrupted INT TERM HUP
board_choose flash || exit $?
dry=0
program=""
if [ "${1:-}" = "--dry-run" ]; then dry=1; shift; fi
# tcl_word PATH: PATH as one braced Tcl word, on standard output. openocd's
# program command braces its file name again and evaluates it once more, so
# the word must stay literal through both: inside braces only a backslash
# and the braces themselves count.
tcl_word() {
  local path=$1 rest depth=0 c
  case "$path" in
    *\\* | *[[:cntrl:]]*)
      echo "flash: $(printf %q "$path"): openocd cannot be given a name with a backslash or a control character; rename or move the file" >&2
      return 7 ;;
  esac
  rest=${path//[^\{\}]/}
  while [ -n "$rest" ]; do
    c=${rest:0:1} rest=${rest:1}
    if [ "$c" = "{" ]; then depth=$((depth + 1)); else depth=$((depth - 1)); fi
    [ "$depth" -ge 0 ] || break
  done
  if [ "$depth" -ne 0 ]; then
    echo "flash: $path: openocd cannot be given a name whose braces do not pair; rename or move the file" >&2
    return 7
  fi
  printf '{%s}\n' "$path"
}
# openocd's configuration for this board (the probe, the chip), from the
# build's facts.
openocd_config() {
  local lines
  lines=$(python3 tools/build_facts.py openocd) || exit 13
  mapfile -t config <<<"$lines"
}
# The facts of the board asked for: its build folder's, made there (the
# host tools alone, no firmware) when the folder has none of this board. The
# default board's may come from the host build, as before any board existed.
board_facts_file=""
board_facts() {
  local facts=$board_build/tessel_facts.json
  case "$facts" in /*) ;; *) facts=$PWD/$facts ;; esac
  if grep -qs "\"NAME\": \"$board\"" "$facts"; then
    export TESSEL_FACTS=$facts
    board_facts_file=$facts
    return 0
  fi
  [ "$board" != "$(board_default)" ] || [ -n "${TESSEL_FIRMWARE_BUILD:-}" ] || return 0
  build_lock flash "$board_build" || exit 13
  { cmake --preset firmware -B "$board_build" -DTESSEL_BOARD="$board" &&
    cmake --build "$board_build" --target tessel_facts tessel-bake_tool; } >&2 || exit 13
  export TESSEL_FACTS=$facts
  board_facts_file=$facts
}

if [ "${1:-}" = "--program" ]; then
  [ -n "${2:-}" ] || { echo "flash: --program needs a program file" >&2; exit 7; }
  program=$2
  case "$program" in /*) ;; *) program=$here/$program ;; esac
  shift 2
fi
[ "${1:-}" != "--" ] || shift

board_facts
read -r _ method dfu_device < <(python3 tools/build_facts.py flash) || exit 13
[ -n "${method:-}" ] || exit 13
if [ -n "$program" ]; then
  [ -r "$program" ] || { echo "flash: $program: cannot be read" >&2; exit 8; }
  slot=build/flash-program/slot.bin
  # One at a time: the slot's files are this folder's.
  build_lock flash build/flash-program || exit 13
  # tessel-bake beside the facts taken: the board's build's, or for the
  # default board either build's, or the host build's made now (no
  # firmware).
  if [ -n "$board_facts_file" ] && [ -x "$(dirname "$board_facts_file")/host-tools/tessel-bake" ]; then
    bake=$(dirname "$board_facts_file")/host-tools/tessel-bake facts=$board_facts_file
  elif [ -x build/host/tessel-bake ] && [ -e build/host/tessel_facts.json ]; then
    bake=build/host/tessel-bake facts=build/host/tessel_facts.json
  elif [ -x build/firmware/host-tools/tessel-bake ] && [ -e build/firmware/tessel_facts.json ]; then
    bake=build/firmware/host-tools/tessel-bake facts=build/firmware/tessel_facts.json
  else
    bake=build/host/tessel-bake facts=build/host/tessel_facts.json
    build_lock flash build/host || exit 13
    { cmake --preset host && cmake --build --preset host --target tessel-bake tessel_facts; } >&2 || exit 13
  fi
  case "$facts" in /*) export TESSEL_FACTS=$facts ;; *) export TESSEL_FACTS=$PWD/$facts ;; esac
  # The board's slot sector, from the facts. A slot's .bin is the slot
  # alone, erased, then the program written in.
  place=$(python3 tools/build_facts.py slot) || exit 13
  read -r address size <<<"$place"
  making=build/flash-program/erased.bin
  head -c "$((size))" /dev/zero | tr '\0' '\377' >"$making" ||
    { echo "flash: cannot write $making" >&2; rm -f -- "$making"; exit 13; }
  making=""
  "$bake" --image build/flash-program/erased.bin "$program" -o "$slot" || exit $?
  if [ "$method" = dfu ]; then
    cmd=(dfu-util -d "$dfu_device" -a 0 -s "$address:leave" -D "$slot")
  else
    word=$(tcl_word "$slot") || exit $?
    openocd_config
    cmd=(openocd "${config[@]}"
         -c "init" -c "reset halt" -c "flash erase_address $address $size"
         -c "flash write_image $word $address bin" -c "verify_image $word $address bin"
         -c "reset run" -c "exit")
  fi
else
  image=${1:-$board_build/tessel_fw.elf}
  case "$image" in /*) ;; *) [ -z "${1:-}" ] || image=$here/$image ;; esac
  [ -e "$image" ] || { echo "flash: no image $image (make image builds one, or give IMAGE=)" >&2; exit 8; }
  if [ "$method" = dfu ]; then
    # Nothing reaches dfu-util but an image of this firmware with an intact
    # slot, as one .bin from the start of the flash.
    why=$(python3 tools/board_image.py --no-symbols "$image" 2>&1) || { status=$?; echo "flash: $why" >&2; exit $status; }
    bin=build/flash/image.bin
    mkdir -p build/flash || { echo "flash: cannot make build/flash for dfu-util's image" >&2; exit 13; }
    making=$bin
    case "$image" in
      *.bin) cp -- "$image" "$bin" ;;
      *.hex) arm-none-eabi-objcopy -I ihex -O binary --gap-fill 0xff -- "$image" "$bin" ;;
      *) arm-none-eabi-objcopy -O binary --gap-fill 0xff -- "$image" "$bin" ;;
    esac || { echo "flash: cannot make $bin of $image for dfu-util" >&2; rm -f -- "$bin"; exit 13; }
    making=""
    cmd=(dfu-util -d "$dfu_device" -a 0 -s "0x08000000:leave" -D "$bin")
  else
    word=$(tcl_word "$image") || exit $?
    # Nothing reaches openocd but an .elf of this firmware with an intact slot.
    why=$(python3 tools/board_image.py --elf --no-symbols "$image" 2>&1) || { status=$?; echo "flash: $why" >&2; exit $status; }
    openocd_config
    cmd=(openocd "${config[@]}" -c "program $word verify reset exit")
  fi
fi
if [ "$dry" -eq 1 ]; then
  printf '%q ' "${cmd[@]}"; echo
  exit 0
fi
[ -n "${TESSEL_NO_INSTALL:-}" ] || bash scripts/install-deps.sh --board >&2 || exit 13
# The tool's own log goes to a file; a failure is one line naming its cause.
mkdir -p build/flash || { echo "flash: cannot make build/flash for ${cmd[0]}'s log" >&2; exit 13; }
log=$PWD/build/flash/${cmd[0]}.log
# The flasher runs in the background, so that a signal to this script alone
# reaches it at once: in the foreground it would write on after the script
# had gone, the probe held. Until its pid is known, the trap only notes the
# signal; a background command ignores SIGINT, so a Ctrl-C reaches it as
# this SIGTERM too. The script ends once the flasher has.
trap 'signalled=1; [ -z "$flasher" ] || kill -TERM "$flasher" 2>/dev/null' INT TERM HUP
"${cmd[@]}" >"$log" 2>&1 &
flasher=$!
[ "$signalled" -eq 0 ] || kill -TERM "$flasher" 2>/dev/null
# A trapped signal cuts a wait short: wait again, until it has ended.
wait "$flasher"
status=$?
while kill -0 "$flasher" 2>/dev/null; do
  wait "$flasher"
  status=$?
done
flasher=""
if [ "$signalled" -eq 1 ]; then
  echo "flash: interrupted while ${cmd[0]} wrote the board: flash it again (${cmd[0]}'s log: $log)" >&2
  exit 130
fi
if [ "$method" = dfu ]; then
  [ "$status" -ne 0 ] || { echo "flash: written, the board left the DFU loader" >&2; exit 0; }
  if grep -qiE "no dfu capable usb device" "$log"; then
    why="no board in DFU mode on USB ($dfu_device): join BOOT0 to 3.3 V, reset the board and try again"
  elif grep -qiE "cannot open dfu device|libusb_error_access|permission" "$log"; then
    why="the DFU device cannot be opened: no permission (a udev rule for $dfu_device, or root)"
  elif grep -qiE "more than one dfu capable" "$log"; then
    why="more than one DFU device on USB: leave one plugged in"
  else
    why="dfu-util failed"
  fi
  echo "flash: $why (dfu-util's log: $log)" >&2
  exit 13
fi
[ "$status" -ne 0 ] || { echo "flash: written and verified, the board reset" >&2; exit 0; }
if grep -qiE "open failed|no (st-?link|device) found|unable to open|libusb_error|stlink.*not found" "$log"; then
  if [ "${config[1]}" = interface/stlink.cfg ]; then why="no ST-Link probe found"; else why="no probe found (${config[1]})"; fi
elif grep -qiE "target voltage|unable to connect|examination failed|init mode failed" "$log"; then
  why="the probe finds no chip: is the board powered and wired to it?"
elif grep -qiE "verify failed|checksum mismatch" "$log"; then
  why="the flash does not hold what was written"
else
  why="openocd failed"
fi
echo "flash: $why (openocd's log: $log)" >&2
exit 13
