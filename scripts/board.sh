# The board a script builds for, runs or flashes (sourced):
#   board_choose WHO   checks TESSEL_BOARD (make's BOARD=; empty for the
#                      default) against the folders under board/, and sets
#                      board (its name) and board_build (its firmware build
#                      folder: build/firmware for the default board,
#                      build/firmware-NAME for another, TESSEL_FIRMWARE_BUILD
#                      when given). An unknown name is refused in one line
#                      that lists the boards, with status 7.
# The default board is the one cmake/boards.cmake names.
board_names() {
  local header names=()
  for header in board/*/board.h; do
    [ -e "$header" ] || continue
    header=${header#board/}
    names+=("${header%/board.h}")
  done
  printf '%s\n' "${names[@]}"
}

board_default() {
  sed -n 's/^set(TESSEL_DEFAULT_BOARD \([A-Za-z0-9_-]*\))$/\1/p' cmake/boards.cmake
}

board_choose() {
  local who=$1 name
  board=${TESSEL_BOARD:-$(board_default)}
  local known=0 list=""
  while read -r name; do
    [ "$name" != "$board" ] || known=1
    list=${list:+$list, }$name
  done < <(board_names)
  if [ "$known" -ne 1 ]; then
    echo "$who: no board '$board': the boards are $list" >&2
    return 7
  fi
  if [ -n "${TESSEL_FIRMWARE_BUILD:-}" ]; then
    board_build=$TESSEL_FIRMWARE_BUILD
  elif [ "$board" = "$(board_default)" ]; then
    board_build=build/firmware
  else
    board_build=build/firmware-$board
  fi
}
