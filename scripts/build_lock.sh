# build_lock WHO DIR: one build at a time in the build folder DIR (made if
# need be). Holds a lock on the folder itself (flock(1) on fd 9, so no lock
# file is left behind) until the script ends; when another build or run
# holds it, says so on standard error and waits. A script that already holds
# DIR's lock (TESSEL_BUILD_LOCKS, inherited) does not wait for itself.
# Returns 13 when the folder cannot be made or locked.
#
# The wait is a background flock and a `wait`, so that a signal the script
# traps is taken at once, not when the lock comes; build_lock_stop ends that
# wait (for the script's own handler).
build_lock_waiter=""
build_lock() {
  local who=$1 dir=$2 real
  mkdir -p "$dir" 2>/dev/null || { echo "$who: cannot make the build folder $dir" >&2; return 13; }
  real=$(cd "$dir" && pwd -P) || { echo "$who: cannot enter the build folder $dir" >&2; return 13; }
  case $'\n'"${TESSEL_BUILD_LOCKS:-}"$'\n' in *$'\n'"$real"$'\n'*) return 0 ;; esac
  exec 9<"$real" || { echo "$who: cannot open the build folder $dir to lock it" >&2; return 13; }
  if ! flock -n 9; then
    echo "$who: another build or run is using $dir: waiting for it to end" >&2
    flock 9 &
    build_lock_waiter=$!
    wait "$build_lock_waiter"
    local status=$?
    build_lock_waiter=""
    [ "$status" -eq 0 ] || { echo "$who: cannot lock the build folder $dir" >&2; return 13; }
  fi
  export TESSEL_BUILD_LOCKS="${TESSEL_BUILD_LOCKS:+$TESSEL_BUILD_LOCKS$'\n'}$real"
}

# Ends a wait for the lock that a signal cut short.
build_lock_stop() {
  [ -z "$build_lock_waiter" ] || kill "$build_lock_waiter" 2>/dev/null
}
