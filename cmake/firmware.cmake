# The firmware image for the STM32F405/407 and the STM32F746 object modules.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Everything of the image is built for the Cortex-M4, optimised for size as
# one program at the link (link-time optimisation in one partition). The link
# writes the per-function stack figures and the call graph of the whole image
# (IMAGE.elf.ltrans0.ltrans.su and .ci) for the worst-case stack report.
set(TESSEL_IMAGE_LINK_OPT -Os CACHE STRING "optimisation of the image at the link")
add_library(tessel_cortex_m4 INTERFACE)
target_compile_options(tessel_cortex_m4 INTERFACE ${TESSEL_CORTEX_M4_OPTIONS} -flto)
target_link_options(tessel_cortex_m4 INTERFACE ${TESSEL_CORTEX_M4_OPTIONS} -flto -flto-partition=one
                    $<$<CONFIG:MinSizeRel>:${TESSEL_IMAGE_LINK_OPT}> -fstack-usage -fcallgraph-info=su)
foreach(lib tessel_tokenizer tessel_printf tessel_interpreter qx_uart_send periph qx_uart qx_tessel system_stm32f4)
  target_link_libraries(${lib} PUBLIC tessel_cortex_m4)
endforeach()

# The few functions that run for every token are built for speed by an
# attribute of their own (tessel/built_for_speed.h), the rest for size.

set(TESSEL_LINKER_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmsis_boot/stm32f405.ld)

# A firmware image NAME.elf (with .bin from the start of flash through the
# program slot, .hex, the slot alone as NAME.slot.bin, and a map) around the
# host glue library glue, which holds its program.
# The footprint budget holds for the image with the built-in program.
set(TESSEL_BUDGET_ARGS)
if(TESSEL_PROGRAM_PATH STREQUAL "${CMAKE_SOURCE_DIR}/qx_lib/builtin.bas")
  set(TESSEL_BUDGET_ARGS --budget ${CMAKE_SOURCE_DIR}/cmake/footprint-budget.txt)
endif()

function(tessel_image name glue)
  cmake_parse_arguments(arg "" "DIR" "" ${ARGN})
  if(NOT arg_DIR)
    set(arg_DIR ${CMAKE_BINARY_DIR})
  endif()
  set(budget)
  if(name STREQUAL "tessel_fw")
    set(budget ${TESSEL_BUDGET_ARGS})
  endif()
  # The link and its conversions write into a staging folder; the files
  # reach DIR together once the image has passed its checks, so that an
  # interrupted or failed build leaves the last image whole.
  set(stage ${arg_DIR}/.staging)
  target_link_libraries(${glue} PUBLIC tessel_cortex_m4)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/main.cpp ${CMAKE_SOURCE_DIR}/cmsis_boot/startup_stm32f4xx.cpp)
  set_target_properties(
    ${name} PROPERTIES SUFFIX ".elf" RUNTIME_OUTPUT_DIRECTORY ${stage}
                       LINK_DEPENDS "${TESSEL_LINKER_SCRIPT};${CMAKE_SOURCE_DIR}/cmake/footprint-budget.txt")
  target_link_libraries(${name} PRIVATE ${glue} system_stm32f4 tessel_cortex_m4)
  # The image checks after the link read the facts and ask tessel-bake.
  add_dependencies(${name} tessel_facts tessel-bake_tool)
  target_link_options(${name} PRIVATE -T${TESSEL_LINKER_SCRIPT} -Wl,-Map=${stage}/${name}.map
                      -Wl,--no-warn-rwx-segments)
  add_custom_command(
    TARGET ${name}
    POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary --gap-fill 0xFF ${stage}/${name}.elf ${stage}/${name}.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex ${stage}/${name}.elf ${stage}/${name}.hex
    COMMAND ${CMAKE_OBJCOPY} -O binary --only-section=.program_slot ${stage}/${name}.elf ${stage}/${name}.slot.bin
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/programs/${glue}/basic_prg.lines ${stage}/${name}.lines
    COMMAND ${TESSEL_PYTHON} ${CMAKE_SOURCE_DIR}/tools/build_gate.py --nm ${CMAKE_NM} --size ${CMAKE_SIZE}
            --readelf arm-none-eabi-readelf ${budget} ${stage}/${name}.elf
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/publish_image.py ${stage} ${arg_DIR} ${name}.elf
            ${name}.bin ${name}.hex ${name}.slot.bin ${name}.lines ${name}.map
    COMMENT "${name}: .bin, .hex, image checks and size"
    VERBATIM)
endfunction()

tessel_image(tessel_fw qx_tessel)

# Test images: the same firmware with another program baked in, one for each
# program of tests/e2e/programs and two of the examples, for the end-to-end
# tests. Each is tessel_fw.elf with its program slot rewritten by tessel-bake
# --image, which checks the result as it checks any image; the flash it
# holds is byte for byte what a link of the glue with that program makes,
# and no link is repeated for it.
file(GLOB TESSEL_TEST_IMAGE_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/programs/*.bas)
# Every program of bench/ is an image too, for make bench's instruction counts.
file(GLOB TESSEL_BENCH_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.bas)
# And the longest program a slot holds, for the reset's cost of a byte.
set(test_images)
foreach(program ${TESSEL_TEST_IMAGE_PROGRAMS} ${CMAKE_SOURCE_DIR}/examples/counting.bas
                ${CMAKE_SOURCE_DIR}/examples/overflow.bas ${TESSEL_BENCH_PROGRAMS}
                ${CMAKE_SOURCE_DIR}/bench/reset/longest.bas)
  get_filename_component(stem ${program} NAME_WE)
  if(program MATCHES "/examples/")
    set(stem example_${stem})
  elseif(program MATCHES "/bench/reset/")
    set(stem reset_${stem})
  elseif(program MATCHES "/bench/")
    set(stem bench_${stem})
  endif()
  set(image ${CMAKE_BINARY_DIR}/test-images/${stem}.elf)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/test-images
    COMMAND ${TESSEL_BAKE} --image $<TARGET_FILE:tessel_fw> ${program} -o ${image}
    DEPENDS tessel_fw ${program} ${TESSEL_BAKE_DEPENDS}
    COMMENT "Test image ${stem}"
    VERBATIM)
  list(APPEND test_images ${image})
endforeach()
add_custom_target(test_images ALL DEPENDS ${test_images})

# ---- STM32F746 variant: the host glue and the entry as object modules ---------------

# The same image as tessel_fw's glue.
add_library(stm32_qx_tessel OBJECT qx_lib/stm32_qx_tessel.cpp ${CMAKE_BINARY_DIR}/programs/qx_tessel/basic_prg.inc)
target_compile_options(stm32_qx_tessel PRIVATE ${TESSEL_CORTEX_M7_OPTIONS})
target_include_directories(stm32_qx_tessel PRIVATE qx_lib board tessel ${CMAKE_BINARY_DIR}/programs/qx_tessel)

add_library(main_f746 OBJECT main.cpp)
target_compile_options(main_f746 PRIVATE ${TESSEL_CORTEX_M7_OPTIONS})
target_compile_definitions(main_f746 PRIVATE TESSEL_BOARD_STM32F746)
target_include_directories(main_f746 PRIVATE qx_lib board tessel)

# Copies under the deliverables' names.
add_custom_target(
  f746_modules ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_OBJECTS:stm32_qx_tessel>
          ${CMAKE_CURRENT_BINARY_DIR}/stm32f746/stm32_qx_tessel.o
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_OBJECTS:main_f746> ${CMAKE_CURRENT_BINARY_DIR}/stm32f746/main.o
  DEPENDS stm32_qx_tessel main_f746
  COMMAND_EXPAND_LISTS
  VERBATIM)

# Link test: the two modules with Cortex-M7 builds of the interpreter and the
# serial driver and a stand-in board set-up, every symbol resolved.
add_library(
  f746_link_parts OBJECT
  ${TESSEL_INTERPRETER_SOURCES} ${TESSEL_SEND_SOURCES} qx_lib/stm32_qx_uart.cpp
  platform/stm32f4xx_periph.cpp tests/f746/qx_system_init_stub.cpp)
target_compile_options(f746_link_parts PRIVATE ${TESSEL_CORTEX_M7_OPTIONS})
target_include_directories(f746_link_parts PRIVATE tessel stdio qx_lib board platform platform/chip)
add_executable(f746_link_test $<TARGET_OBJECTS:stm32_qx_tessel> $<TARGET_OBJECTS:main_f746>
                              $<TARGET_OBJECTS:f746_link_parts>)
set_target_properties(f746_link_test PROPERTIES SUFFIX ".elf" LINKER_LANGUAGE CXX)
target_link_options(f746_link_test PRIVATE ${TESSEL_CORTEX_M7_OPTIONS} -Wl,--entry=main -Wl,--no-undefined
                    -Wl,--no-warn-rwx-segments -Wl,--unresolved-symbols=report-all)

# ---- Stack report and end-to-end tests on the emulator ------------------------------
add_custom_target(
  stack_report ALL
  COMMAND ${TESSEL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tools/stack_report.py $<TARGET_FILE:tessel_fw>
          $<TARGET_FILE:tessel_fw>.ltrans0.ltrans.ci --output ${CMAKE_CURRENT_BINARY_DIR}/tessel_fw.stack
  DEPENDS tessel_fw tessel_facts
  COMMENT "Worst-case stack of tessel_fw"
  VERBATIM)

enable_testing()
add_subdirectory(tests/e2e)
