#!/usr/bin/env bash
# make test: each preset's workflow (configure, build, test), in two lanes
# that run side by side, so that one lane's waits (the emulator's and the
# browser's tests, the static analysis' last file) leave the cores to the
# other's builds:
#   host, then firmware, then web: the firmware and the page take the host
#     build's tools (TESSEL_HOST_TOOLS_DIR, which the firmware's tests hand
#     on to their own builds) rather than building their own, and the page's
#     tests take the host's tools and the firmware's image;
#   host-asan, then fuzz, which need nothing of the others.
# Each preset's output goes to build/test-logs/PRESET.log and is shown whole
# once its workflow has ended; a failure in one preset does not keep the
# others from running. A signal ends both lanes, with everything they run.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 13
logs=build/test-logs
mkdir -p "$logs" || { echo "make test: cannot make $logs" >&2; exit 13; }
rm -f "$logs"/failed.*
root=$PWD

# PRESET [CONFIGURE ARGUMENT...]: its three steps, the log shown at the end.
# Returns the step that failed: 1 configure, 2 build, 3 test (0: none).
workflow() {
  local preset=$1 log=$logs/$1.log failed=0 step took=()
  shift
  echo "make test: $preset: begins" >&2
  local steps=("" "cmake --build --preset $preset" "ctest --preset $preset") names=(configure build test)
  {
    for step in 0 1 2; do
      local start=$SECONDS
      # The configure step's arguments are words of their own.
      if [ "$step" -eq 0 ]; then cmake --preset "$preset" "$@"; else ${steps[$step]}; fi || failed=$((step + 1))
      took+=("${names[$step]} $((SECONDS - start)) s")
      [ "$failed" -eq 0 ] || break
    done
  } >"$log" 2>&1 </dev/null
  local said=(passed "failed to configure" "failed to build" "failed its tests")
  # One preset's log at a time on standard output.
  {
    flock 8
    cat "$log"
    local IFS=,
    echo "make test: $preset: ${said[$failed]} (${took[*]}; its log is $log)"
  } 8<"$logs"
  return "$failed"
}

# Each lane writes the presets that failed into a file of its own.
lane_host() {
  workflow host
  local host=$?
  [ "$host" -eq 0 ] || echo host >>"$logs/failed.host"
  # The tools the host build has made, whatever its tests said; without
  # them the firmware and the page build their own.
  local tools=
  [ "$host" -ne 0 ] && [ "$host" -ne 3 ] || tools=$root/build/host
  workflow firmware -DTESSEL_HOST_TOOLS_DIR="$tools" || echo firmware >>"$logs/failed.host"
  workflow web -DTESSEL_HOST_TOOLS_DIR="$tools" || echo web >>"$logs/failed.host"
}
lane_sanitized() {
  workflow host-asan || echo host-asan >>"$logs/failed.sanitized"
  workflow fuzz || echo fuzz >>"$logs/failed.sanitized"
}

# Each lane in a process group of its own, which a signal here ends whole
# (a terminal's Ctrl-C reaches this script alone). SIGTERM, as a lane, run
# in the background, ignores SIGINT.
lanes=()
stop() {
  for pid in "${lanes[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done
  wait
  echo "make test: interrupted" >&2
  exit 130
}
trap stop INT TERM HUP
export -f workflow lane_host lane_sanitized
export logs root
setsid bash -c lane_host &
lanes+=($!)
setsid bash -c lane_sanitized &
lanes+=($!)
wait "${lanes[@]}"

failed=$(cat "$logs"/failed.* 2>/dev/null | tr '\n' ' ')
if [ -n "$failed" ]; then
  echo "make test: failures in: $failed" >&2
  exit 1
fi
echo "make test: every preset passed" >&2
