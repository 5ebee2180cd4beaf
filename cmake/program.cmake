# The BASIC program baked into an image. tessel-bake, a host tool built from
# the project's loader and tokenizer, refuses a program the board would
# refuse and writes the accepted text as basic_prg.inc, which the host glue
# is compiled with.

set(TESSEL_PROGRAM "${CMAKE_SOURCE_DIR}/qx_lib/builtin.bas" CACHE FILEPATH "BASIC program baked into the image")
get_filename_component(TESSEL_PROGRAM_PATH "${TESSEL_PROGRAM}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")

if(CMAKE_CROSSCOMPILING)
  # The cross build makes its own host copies of the tools.
  include(${CMAKE_SOURCE_DIR}/cmake/host_tool.cmake)
  tessel_host_tool(tessel-bake)
  # The host runner beside the image, for the tests that compare the two.
  tessel_host_tool(tessel-run)
  set(TESSEL_BAKE ${CMAKE_BINARY_DIR}/host-tools/tessel-bake)
  set(TESSEL_BAKE_DEPENDS ${TESSEL_BAKE} tessel-bake_tool)
else()
  add_executable(tessel-bake tools/host/tessel_bake.cpp)
  target_link_libraries(tessel-bake PRIVATE tessel_tools)
  set(TESSEL_BAKE $<TARGET_FILE:tessel-bake>)
  set(TESSEL_BAKE_DEPENDS tessel-bake)
endif()

# ${dir}/basic_prg.inc from program.
function(tessel_bake_program dir program)
  add_custom_command(
    OUTPUT ${dir}/basic_prg.inc ${dir}/basic_prg.lines
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${TESSEL_BAKE} ${program} ${dir}/basic_prg.inc ${dir}/basic_prg.lines
    DEPENDS ${program} ${TESSEL_BAKE_DEPENDS}
    COMMENT "Baking ${program}"
    VERBATIM)
endfunction()

# The host glue as the static library name, with program baked in.
function(tessel_glue name program)
  set(dir ${CMAKE_BINARY_DIR}/programs/${name})
  tessel_bake_program(${dir} ${program})
  add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/qx_lib/stm32_qx_tessel.cpp ${dir}/basic_prg.inc)
  target_include_directories(${name} PRIVATE ${dir})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/qx_lib ${CMAKE_SOURCE_DIR}/board)
  # The interpreter first: the driver resolves its send calls.
  target_link_libraries(${name} PUBLIC tessel_interpreter qx_uart)
endfunction()
