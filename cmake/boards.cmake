# The boards: one folder each under board/, with its board.h. TESSEL_BOARD
# picks one (the STM32F4DISCOVERY's chip and crystal by default); every
# target compiles with its header as TESSEL_BOARD_HEADER (board/board.h
# includes it), but a target whose property TESSEL_TARGET_BOARD names
# another board, which compiles with that board's header (the host tools'
# copies for other boards, tessel_board_tools). An unknown name stops the
# configuration in one line that lists the boards.
set(TESSEL_DEFAULT_BOARD f4discovery)
# A board folder added later reaches a host build that serves the firmware
# builds of every board at its next build.
file(GLOB board_headers RELATIVE ${CMAKE_SOURCE_DIR}/board CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/board/*/board.h)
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
set(target_board $<TARGET_PROPERTY:TESSEL_TARGET_BOARD>)
add_compile_definitions(TESSEL_BOARD_HEADER="$<IF:$<BOOL:${target_board}>,${target_board},${TESSEL_BOARD}>/board.h")

# tessel_board_tools(): in a host build, the host tools a firmware build for
# another board asks this folder for (cmake/host_tool.cmake), for each board
# but its own, as the targets TOOL.BOARD, in board-tools/BOARD/TOOL. They are
# excluded from ALL and built only when asked. Of each tool and of each
# library it links that holds one of TESSEL_BOARD_SOURCES, the files that
# read the board's header, the copy compiles only those for the board and
# takes the rest of its objects from the folder's own target.
set(TESSEL_BOARD_TOOLS tessel-bake tessel-facts tessel-run tessel-dap)
set(TESSEL_BOARD_LIBRARIES periph qx_uart tessel_tools tessel_dap_server)
set(TESSEL_BOARD_SOURCES
    platform/stm32f4xx_periph.cpp
    platform/host_standin/stm32f4xx_periph_host.cpp
    qx_lib/stm32_qx_uart.cpp
    qx_lib/stm32_qx_tessel.cpp
    cmsis_boot/system_stm32f4xx.cpp
    tools/host/tessel_bake.cpp
    tools/host/tool_facts.cpp
    tools/host/tessel_run.cpp
    tools/host/gdb_engine.cpp
    tools/host/image_patcher.cpp)
function(tessel_board_tools)
  foreach(board ${TESSEL_BOARDS})
    if(board STREQUAL TESSEL_BOARD)
      continue()
    endif()
    foreach(target ${TESSEL_BOARD_LIBRARIES} ${TESSEL_BOARD_TOOLS})
      tessel_board_copy(${target} ${board})
    endforeach()
    foreach(tool ${TESSEL_BOARD_TOOLS})
      set_target_properties(${tool}.${board} PROPERTIES OUTPUT_NAME ${tool} RUNTIME_OUTPUT_DIRECTORY
                                                        ${CMAKE_BINARY_DIR}/board-tools/${board})
    endforeach()
  endforeach()
endfunction()

# target's copy for board, target.board: its definitions, options and
# libraries (the board's copies of TESSEL_BOARD_LIBRARIES), its sources of
# TESSEL_BOARD_SOURCES compiled with the board's header, and the target's
# own objects of the others.
function(tessel_board_copy target board)
  set(copy ${target}.${board})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    add_executable(${copy} EXCLUDE_FROM_ALL)
  else()
    add_library(${copy} STATIC EXCLUDE_FROM_ALL)
  endif()
  get_target_property(sources ${target} SOURCES)
  set(own)
  set(theirs)
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
    if(path IN_LIST TESSEL_BOARD_SOURCES)
      list(APPEND own ${source})
      string(REPLACE "." "\\." pattern "/${path}.o")
      list(APPEND theirs "${pattern}")
    endif()
  endforeach()
  set(objects $<TARGET_OBJECTS:${target}>)
  if(theirs)
    list(JOIN theirs "|" theirs)
    set(objects "$<FILTER:${objects},EXCLUDE,(${theirs})$>")
  endif()
  target_sources(${copy} PRIVATE ${own} ${objects})
  set(libraries ${TESSEL_BOARD_LIBRARIES})
  list(JOIN libraries "|" libraries)
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES LINK_OPTIONS
                   INTERPROCEDURAL_OPTIMIZATION INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                   INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(value)
      list(TRANSFORM value REPLACE "^(${libraries})$" "\\1.${board}")
      list(TRANSFORM value REPLACE "^[$]<LINK_ONLY:(${libraries})>$" "$<LINK_ONLY:\\1.${board}>")
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  # The static analysis reads the default board's commands.
  set_target_properties(${copy} PROPERTIES TESSEL_TARGET_BOARD ${board} EXPORT_COMPILE_COMMANDS OFF)
endfunction()
