# The BASIC program baked into an image. tessel-bake, a host tool built from
# the project's loader and tokenizer, refuses a program the board would
# refuse and writes the accepted text as basic_prg.inc, which the host glue
# is compiled with.

set(TESSEL_PROGRAM "${CMAKE_SOURCE_DIR}/qx_lib/builtin.bas" CACHE FILEPATH "BASIC program baked into the image")
get_filename_component(TESSEL_PROGRAM_PATH "${TESSEL_PROGRAM}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")

if(CMAKE_CROSSCOMPILING)
  # The cross build makes its own host copies of the tools.
  find_program(TESSEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  function(tessel_host_tool name)
    set(exe ${CMAKE_BINARY_DIR}/host-tools/${name})
    set(includes)
    foreach(dir tools/host tessel stdio qx_lib platform platform/host_standin)
      list(APPEND includes -I${CMAKE_SOURCE_DIR}/${dir})
    endforeach()
    file(GLOB headers ${CMAKE_SOURCE_DIR}/tools/host/*.h ${CMAKE_SOURCE_DIR}/tessel/*.h ${CMAKE_SOURCE_DIR}/stdio/*.h
         ${CMAKE_SOURCE_DIR}/qx_lib/*.h ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/platform/host_standin/*.h)
    list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/)
    add_custom_command(
      OUTPUT ${exe}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
      COMMAND ${TESSEL_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -Wshadow -Wconversion -Wsign-conversion
              -Wold-style-cast "-DTESSEL_VERSION=\"${PROJECT_VERSION}\"" ${includes} ${ARGN} -o ${exe}
      DEPENDS ${ARGN} ${headers}
      COMMENT "${name} for the host"
      VERBATIM)
    add_custom_target(${name}_tool ALL DEPENDS ${exe})
  endfunction()
  tessel_host_tool(tessel-bake tools/host/tessel_bake.cpp tools/host/program_loader.cpp tools/host/program_file.cpp tools/host/program_check.cpp tools/host/program_image.cpp tools/host/image_file.cpp tools/host/output_file.cpp tessel/tokenizer.cpp)
  # The host runner beside the image, for the tests that compare the two.
  tessel_host_tool(tessel-run tools/host/tessel_run.cpp tools/host/program_loader.cpp tools/host/program_file.cpp tools/host/program_check.cpp tessel/tokenizer.cpp
                   tessel/tessel.cpp stdio/printf.cpp qx_lib/stm32_qx_uart.cpp platform/stm32f4xx_periph.cpp
                   platform/host_standin/stm32f4xx_periph_host.cpp)
  set(TESSEL_BAKE ${CMAKE_BINARY_DIR}/host-tools/tessel-bake)
  set(TESSEL_BAKE_DEPENDS ${TESSEL_BAKE})
else()
  add_executable(tessel-bake tools/host/tessel_bake.cpp tools/host/program_loader.cpp tools/host/program_file.cpp tools/host/program_check.cpp tools/host/program_image.cpp tools/host/image_file.cpp tools/host/output_file.cpp)
  target_include_directories(tessel-bake PRIVATE tools/host qx_lib)
  target_compile_definitions(tessel-bake PRIVATE TESSEL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(tessel-bake PRIVATE tessel_tokenizer)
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
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/qx_lib)
  # The interpreter first: the driver resolves its send calls.
  target_link_libraries(${name} PUBLIC tessel_interpreter qx_uart)
endfunction()
