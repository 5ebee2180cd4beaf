# program_path HERE PATH: PATH (relative to HERE, where the user stands) as an
# absolute path the build can take, on standard output; else a message and
# the status: 8 when it cannot be read, 7 when the build cannot name it (a
# ";" splits a CMake list, a line feed ends a line of the build's files).
program_path() {
  local here=$1 path=$2
  case "$path" in /*) ;; *) path=$here/$path ;; esac
  case "$path" in
    *';'* | *$'\n'*)
      echo "program: $path: a path with \";\" or a line feed cannot be given to the build; rename or move the file" >&2
      return 7 ;;
  esac
  [ -f "$path" ] && [ -r "$path" ] || { echo "program: $path: cannot be read" >&2; return 8; }
  printf '%s\n' "$path"
}
