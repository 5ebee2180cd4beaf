#!/bin/sh
# The fuzz build's launcher for what it builds for clang's warnings alone
# (cmake/fuzz_warnings.cmake). CMake hands it the command it would run.
#   warnings_only.sh compile COMPILER ARGS... -o OBJECT ...: the compiler
#     checks the source with -fsyntax-only (its warnings, and its dependency
#     file for Ninja); then OBJECT is left empty, for Ninja to hold it done.
#     A precompiled header's build (-emit-pch) runs as it is: the checks of
#     the target's sources read it.
#   warnings_only.sh link LINKER ARGS... -o OUTPUT ...: nothing is linked;
#     OUTPUT is left empty and not executable, so that nothing can run it.
set -eu
usage="usage: warnings_only.sh compile|link COMMAND... -o OUTPUT ..."
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
mode=$1
shift
output=
previous=
for argument in "$@"; do
  [ "$previous" != -o ] || output=$argument
  [ "$mode:$argument" != compile:-emit-pch ] || exec "$@"
  previous=$argument
done
[ -n "$output" ] || { echo "warnings_only.sh: no -o OUTPUT in: $*" >&2; exit 2; }
case $mode in
  compile) "$@" -fsyntax-only ;;
  link) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
rm -f -- "$output"
: >"$output"
