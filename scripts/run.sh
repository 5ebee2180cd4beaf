#!/usr/bin/env bash
# Runs a BASIC program in the firmware on the emulated STM32F405:
#   scripts/run.sh [--timeout SECONDS] [PROGRAM.bas]
#   scripts/run.sh [--timeout SECONDS] --image IMAGE.{elf,hex,bin}
# bakes PROGRAM (without one, the built-in program) into the image, or takes
# a prebuilt IMAGE as it is (no build; a .hex or .bin takes its symbols from
# the firmware build's .elf, or SYMBOLS=), runs it until the firmware idles,
# and passes on exactly the serial bytes on standard output. The exit status
# is tessel-run's for the same program: 0 for a clean end, the interpreter's
# error code 1 to 6 (named on standard error with the line), 8 to 10 for a
# program the loader refuses, 12 when the time limit (30 s) passes, 13 for an
# emulator or build failure, 15 for a slot that ran nothing, 16 for a file
# that is no image of this firmware, 130 for SIGINT, SIGTERM or SIGHUP.
# One build or run at a time in the firmware build's folder: a second waits
# for the first (and says so); before the emulator starts, the runner checks
# that the image's slot holds the program asked for (13 when it does not).
# TESSEL_BOARD (make's BOARD=) names the board: its image is built in its
# own folder (build/firmware-NAME; the default board's is build/firmware),
# and standard output carries its console, whichever USART that is.
set -uo pipefail
here=$PWD
cd "$(dirname "$0")/.."
source scripts/program_path.sh
source scripts/build_lock.sh
source scripts/board.sh
board_choose run || exit $?
# The firmware build's folder: TESSEL_FIRMWARE_BUILD, or the board's; the
# run's own log lives there until the run ends. The runner takes the
# board's facts (its console above all) from there.
build=$board_build
case "$build" in /*) TESSEL_FACTS=$build/tessel_facts.json ;; *) TESSEL_FACTS=$PWD/$build/tessel_facts.json ;; esac
export TESSEL_FACTS
log=""
trap '[ -z "$log" ] || rm -f "$log" "$log.inc"' EXIT
# Ctrl-C at any step: the step's own output is not shown, what the build
# generator had begun is removed, and the run ends with 130. A step that
# catches the signal itself ends with 130 (bash then leaves the signal to it
# and runs no trap), so each step's status is looked at too; the script
# starts no short-lived command between the steps (bash would take a signal
# that arrives as one ends for that command's own).
interrupted() {
  build_lock_stop
  find "$build" -maxdepth 1 -name 'build.ninja.tmp*' -delete 2>/dev/null
  echo "run: interrupted" >&2
  exit 130
}
trap interrupted INT TERM HUP
# A step's status: 129, 130 or 143 says the signal ended it.
stop_if_interrupted() {
  if [ "$1" -eq 129 ] || [ "$1" -eq 130 ] || [ "$1" -eq 143 ]; then interrupted; fi
}
# The emulator runner, last: it stops the emulator, says so and exits 130 on
# a signal. It runs in the background, so that a signal sent to this script
# alone (an IDE's stop, kill) is passed on at once, as SIGTERM: until the
# runner has its handlers in (nothing is made before), that ends it quietly;
# then it stops as on Ctrl-C. A Ctrl-C reaches both. Python starts with
# SIGINT ignored, so that no Ctrl-C meets its own start-up (with a
# traceback); the runner takes SIGINT once its handlers are in.
runner() {
  local pid="" status signalled=0
  # In before the runner starts: a signal that comes before its pid is known
  # is passed on once it is.
  trap 'signalled=1; [ -z "${pid:-}" ] || kill -TERM "$pid" 2>/dev/null' INT TERM HUP
  (trap '' INT; exec python3 tools/qemu_run.py "$@") &
  pid=$!
  [ "$signalled" -eq 0 ] || kill -TERM "$pid" 2>/dev/null
  # A trapped signal cuts a wait short: wait again until the runner has
  # ended, then once more for its own status (a wait that a signal cut
  # short has not taken it).
  wait "$pid"
  status=$?
  # Once signalled, the runner is told again until it has ended: a signal
  # that fell on the subshell before its exec (still with this script's
  # trap, which the exec drops) is lost to the runner.
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$signalled" -eq 1 ]; then
      kill -TERM "$pid" 2>/dev/null
      sleep 0.1
    else
      wait "$pid"
      status=$?
    fi
  done
  wait "$pid" 2>/dev/null
  local last=$?
  [ "$last" -eq 127 ] || status=$last
  if [ "$signalled" -eq 1 ] && [ "$status" -ne 130 ]; then
    echo "run: interrupted" >&2
    status=130
  fi
  return "$status"
}
quiet() {
  "$@" >"$log" 2>&1
  local status=$?
  [ "$status" -eq 0 ] && return 0
  stop_if_interrupted "$status"
  cat "$log" >&2
  return 1
}
timeout=30
program=""
image=""
while [ $# -gt 0 ]; do
  case "$1" in
    --timeout) timeout=${2:-}; shift 2 || { echo "run: --timeout needs seconds" >&2; exit 7; } ;;
    --image) image=${2:-}; shift 2 || { echo "run: --image needs an image file" >&2; exit 7; }
             [ -n "$image" ] || { echo "run: --image needs an image file" >&2; exit 7; } ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run: unknown option $1" >&2; exit 7 ;;
    *) [ -z "$program" ] || { echo "run: one program at a time" >&2; exit 7; }; program=$1; shift ;;
  esac
done
case "$timeout" in ''|*[!0-9.]*|*.*.*) echo "run: --timeout takes seconds" >&2; exit 7 ;; esac
# Above 0: some digit is not a 0 (no Python here, whose start-up would meet a
# Ctrl-C with a traceback).
case "$timeout" in *[1-9]*) ;; *) echo "run: --timeout takes seconds above 0" >&2; exit 7 ;; esac
if [ -n "$image" ]; then
  [ -z "$program" ] || { echo "run: a program or an image, not both" >&2; exit 7; }
  case "$image" in /*) ;; *) image=$here/$image ;; esac
  case "${SYMBOLS:-}" in ''|/*) ;; *) SYMBOLS=$here/$SYMBOLS ;; esac
  bash scripts/install-deps.sh >&2
  status=$?
  stop_if_interrupted "$status"
  [ "$status" -eq 0 ] || exit 13
  # The board's facts, made (and tessel-run beside them, which words a
  # failed run's report) when its folder has none of this board; a .hex or
  # .bin takes its symbols from the board's .elf.
  if ! grep -qs "\"NAME\": \"$board\"" "$TESSEL_FACTS"; then
    build_lock run "$build" || exit 13
    log=$build/run.$$
    : >"$log" || exit 13
    quiet cmake --preset firmware -B "$build" -DTESSEL_BOARD="$board" || exit 13
    quiet cmake --build "$build" --target tessel_facts tessel-run_tool || exit 13
  fi
  [ -n "${SYMBOLS:-}" ] || [ ! -e "$build/tessel_fw.elf" ] || SYMBOLS=$PWD/$build/tessel_fw.elf
  runner --timeout "$timeout" ${SYMBOLS:+--symbols "$SYMBOLS"} "$image"
  exit $?
fi
if [ -n "$program" ]; then
  program=$(program_path "$here" "$program") || exit $?
else
  program=$PWD/qx_lib/builtin.bas
fi

bash scripts/install-deps.sh >&2
status=$?
stop_if_interrupted "$status"
[ "$status" -eq 0 ] || exit 13
build_lock run "$build" || exit 13
log=$build/run.$$
: >"$log" || exit 13
quiet cmake --preset firmware -B "$build" -DTESSEL_BOARD="$board" -DTESSEL_PROGRAM="$program" || exit 13
# The program is checked first, so that a refusal keeps its own status.
quiet cmake --build "$build" --target tessel-bake_tool tessel-run_tool || exit 13
# The runner asks this build's tessel-bake about the image, and its
# tessel-run for the words of a failed run's report.
case "$build" in /*) host_tools=$build/host-tools ;; *) host_tools=$PWD/$build/host-tools ;; esac
export TESSEL_BAKE=$host_tools/tessel-bake TESSEL_RUN=$host_tools/tessel-run
"$TESSEL_BAKE" "$program" "$log.inc"
status=$?
stop_if_interrupted "$status"
[ "$status" -eq 0 ] || exit "$status"
quiet cmake --build "$build" --target tessel_fw tessel_facts || exit 13
# The slot tessel-bake made for the program is what the image must hold.
runner --timeout "$timeout" --expect-slot "$log.inc" "$build/tessel_fw.elf"
exit $?
