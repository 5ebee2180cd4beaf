# The boards: one folder each under board/, with its board.h. TESSEL_BOARD
# picks one (the STM32F4DISCOVERY's chip and crystal by default); every
# target compiles with its header as TESSEL_BOARD_HEADER (board/board.h
# includes it). An unknown name stops the configuration in one line that
# lists the boards.
set(TESSEL_DEFAULT_BOARD f4discovery)
file(GLOB board_headers RELATIVE ${CMAKE_SOURCE_DIR}/board ${CMAKE_SOURCE_DIR}/board/*/board.h)
set(TESSEL_BOARDS)
foreach(header ${board_headers})
  cmake_path(GET header PARENT_PATH name)
  list(APPEND TESSEL_BOARDS ${name})
endforeach()
list(SORT TESSEL_BOARDS)
set(TESSEL_BOARD ${TESSEL_DEFAULT_BOARD} CACHE STRING "The board the firmware is built for (a folder under board/)")
set_property(CACHE TESSEL_BOARD PROPERTY STRINGS ${TESSEL_BOARDS})
if(NOT TESSEL_BOARD IN_LIST TESSEL_BOARDS)
  list(JOIN TESSEL_BOARDS ", " board_list)
  message(FATAL_ERROR "no board '${TESSEL_BOARD}': the boards are ${board_list}")
endif()
add_compile_definitions(TESSEL_BOARD_HEADER="${TESSEL_BOARD}/board.h")
