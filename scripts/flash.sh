#!/usr/bin/env bash
# Writes to the board on an ST-Link probe with openocd, and resets it:
#   scripts/flash.sh [--dry-run] [IMAGE.elf]
#     the whole image (default build/firmware/tessel_fw.elf), verified;
#   scripts/flash.sh [--dry-run] --program PROGRAM.bas
#     only the program slot: PROGRAM checked and baked into a slot image by
#     tessel-bake (a host tool: no firmware build), then the board's slot
#     sector (board/board.h: sector 1, 16 KiB at 0x08004000) erased and
#     written, the code in sector 0 untouched.
# --dry-run prints the openocd command instead of running it. A path is
# handed to openocd as one Tcl word, braced; a name that no braced word can
# carry (a backslash, a control character, braces that do not pair) is
# refused in one line. Every failure of the script's own is one line and a
# status of the tools' table, never one of a program's (1 to 6).
set -uo pipefail
here=$PWD
cd "$(dirname "$0")/.." || exit 13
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
if [ "${1:-}" = "--program" ]; then
  [ -n "${2:-}" ] || { echo "flash: --program needs a program file" >&2; exit 7; }
  program=$2
  case "$program" in /*) ;; *) program=$here/$program ;; esac
  shift 2
fi
[ "${1:-}" != "--" ] || shift

if [ -n "$program" ]; then
  [ -r "$program" ] || { echo "flash: $program: cannot be read" >&2; exit 8; }
  slot=build/flash-program/slot.bin
  source scripts/build_lock.sh
  # One at a time: the slot's files are this folder's.
  build_lock flash build/flash-program || exit 13
  # tessel-bake and the facts of either build, or the host build's made now
  # (no firmware).
  if [ -x build/host/tessel-bake ] && [ -e build/host/tessel_facts.json ]; then
    bake=build/host/tessel-bake facts=build/host/tessel_facts.json
  elif [ -x build/firmware/host-tools/tessel-bake ] && [ -e build/firmware/tessel_facts.json ]; then
    bake=build/firmware/host-tools/tessel-bake facts=build/firmware/tessel_facts.json
  else
    bake=build/host/tessel-bake facts=build/host/tessel_facts.json
    build_lock flash build/host || exit 13
    { cmake --preset host && cmake --build --preset host --target tessel-bake tessel_facts; } >&2 || exit 13
  fi
  export TESSEL_FACTS=$PWD/$facts
  # The board's slot sector, from the facts. A slot's .bin is the slot
  # alone, erased, then the program written in.
  place=$(python3 tools/build_facts.py slot) || exit 13
  read -r address size <<<"$place"
  head -c "$((size))" /dev/zero | tr '\0' '\377' >build/flash-program/erased.bin ||
    { echo "flash: cannot write build/flash-program/erased.bin" >&2; exit 13; }
  "$bake" --image build/flash-program/erased.bin "$program" -o "$slot" || exit $?
  word=$(tcl_word "$slot") || exit $?
  openocd_config
  cmd=(openocd "${config[@]}"
       -c "init" -c "reset halt" -c "flash erase_address $address $size"
       -c "flash write_image $word $address bin" -c "verify_image $word $address bin"
       -c "reset run" -c "exit")
else
  image=${1:-build/firmware/tessel_fw.elf}
  case "$image" in /*) ;; *) [ -z "${1:-}" ] || image=$here/$image ;; esac
  [ -e "$image" ] || { echo "flash: no image $image (make image builds one, or give IMAGE=)" >&2; exit 8; }
  word=$(tcl_word "$image") || exit $?
  # Nothing reaches openocd but an .elf of this firmware with an intact slot.
  why=$(python3 tools/board_image.py --elf --no-symbols "$image" 2>&1) || { status=$?; echo "flash: $why" >&2; exit $status; }
  openocd_config
  cmd=(openocd "${config[@]}" -c "program $word verify reset exit")
fi
if [ "$dry" -eq 1 ]; then
  printf '%q ' "${cmd[@]}"; echo
  exit 0
fi
[ -n "${TESSEL_NO_INSTALL:-}" ] || bash scripts/install-deps.sh --board >&2 || exit 13
# openocd's own log goes to a file; a failure is one line naming its cause.
mkdir -p build/flash || { echo "flash: cannot make build/flash for openocd's log" >&2; exit 13; }
log=$PWD/build/flash/openocd.log
"${cmd[@]}" >"$log" 2>&1 && { echo "flash: written and verified, the board reset" >&2; exit 0; }
if grep -qiE "open failed|no (st-?link|device) found|unable to open|libusb_error|stlink.*not found" "$log"; then
  why="no ST-Link probe found"
elif grep -qiE "target voltage|unable to connect|examination failed|init mode failed" "$log"; then
  why="the probe finds no chip: is the board powered and wired to it?"
elif grep -qiE "verify failed|checksum mismatch" "$log"; then
  why="the flash does not hold what was written"
else
  why="openocd failed"
fi
echo "flash: $why (openocd's log: $log)" >&2
exit 13
