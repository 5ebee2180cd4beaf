# The BASIC program baked into an image. tessel-bake, a host tool built from
# the project's loader and tokenizer, refuses a program the board would
# refuse and writes the accepted text as basic_prg.inc, which the host glue
# is compiled with.

set(TESSEL_PROGRAM "${CMAKE_SOURCE_DIR}/qx_lib/builtin.bas" CACHE FILEPATH "BASIC program baked into the image")
get_filename_component(TESSEL_PROGRAM_PATH "${TESSEL_PROGRAM}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")

set(TESSEL_BAKE_SOURCES ${CMAKE_SOURCE_DIR}/tools/host/tessel_bake.cpp ${CMAKE_SOURCE_DIR}/tools/host/program_loader.cpp
                        ${CMAKE_SOURCE_DIR}/tessel/tokenizer.cpp)
set(TESSEL_BAKE_HEADERS ${CMAKE_SOURCE_DIR}/tools/host/program_loader.h ${CMAKE_SOURCE_DIR}/tools/host/exit_status.h
                        ${CMAKE_SOURCE_DIR}/tessel/tokenizer.h)

if(CMAKE_CROSSCOMPILING)
  # The cross build makes its own host copy of the tool.
  find_program(TESSEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  set(TESSEL_BAKE ${CMAKE_BINARY_DIR}/host-tools/tessel-bake)
  add_custom_command(
    OUTPUT ${TESSEL_BAKE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
    COMMAND ${TESSEL_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -I${CMAKE_SOURCE_DIR}/tools/host
            -I${CMAKE_SOURCE_DIR}/tessel ${TESSEL_BAKE_SOURCES} -o ${TESSEL_BAKE}
    DEPENDS ${TESSEL_BAKE_SOURCES} ${TESSEL_BAKE_HEADERS}
    COMMENT "tessel-bake for the host"
    VERBATIM)
  add_custom_target(tessel_bake_tool DEPENDS ${TESSEL_BAKE})
  set(TESSEL_BAKE_DEPENDS ${TESSEL_BAKE})
else()
  add_executable(tessel-bake tools/host/tessel_bake.cpp tools/host/program_loader.cpp)
  target_include_directories(tessel-bake PRIVATE tools/host)
  target_link_libraries(tessel-bake PRIVATE tessel_tokenizer)
  set(TESSEL_BAKE $<TARGET_FILE:tessel-bake>)
  set(TESSEL_BAKE_DEPENDS tessel-bake)
endif()

# ${dir}/basic_prg.inc from program.
function(tessel_bake_program dir program)
  add_custom_command(
    OUTPUT ${dir}/basic_prg.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${TESSEL_BAKE} ${program} ${dir}/basic_prg.inc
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
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/qx_lib)
  # The interpreter first: the driver resolves its send calls.
  target_link_libraries(${name} PUBLIC tessel_interpreter qx_uart)
endfunction()
