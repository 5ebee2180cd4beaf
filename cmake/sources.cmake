# Source lists that several builds share: each list is kept here once.

# The interpreter: its tokenizer (which the host tools' loader and check
# build alone), its formatter and the interpreter proper. Every build of it
# takes its files from here: the host libraries and the host tools' one-program
# build, the cross builds' host copies of the tools, the image, the page, the
# Cortex-M7 link test and the fuzzers' unsigned-char copy.
set(TESSEL_TOKENIZER_SOURCES ${CMAKE_SOURCE_DIR}/tessel/tokenizer.cpp)
set(TESSEL_PRINTF_SOURCES ${CMAKE_SOURCE_DIR}/stdio/printf.cpp)
set(TESSEL_INTERPRETER_CORE_SOURCES ${CMAKE_SOURCE_DIR}/tessel/tessel.cpp)
set(TESSEL_INTERPRETER_SOURCES ${TESSEL_INTERPRETER_CORE_SOURCES} ${TESSEL_TOKENIZER_SOURCES} ${TESSEL_PRINTF_SOURCES})

# The console's string send over the byte a port supplies (qx_lib/stm32_qx_uart.h):
# every build of the interpreter or of the chip's driver takes it from here.
set(TESSEL_SEND_SOURCES ${CMAKE_SOURCE_DIR}/qx_lib/qx_uart_send.cpp)

# The host tools' library, tessel_tools: each tool's main and the tests link
# it, and each build compiles it once. The page's check module builds the
# first list alone (for wasm32-wasi); the second reads and writes files, and
# writes the check's JSON and SARIF.
set(TESSEL_TOOLS_PORTABLE_SOURCES
    ${CMAKE_SOURCE_DIR}/tools/host/program_text.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/program_loader.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/program_check.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/wording.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/program_model.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/walk.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/passes.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check/output.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/run_report.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/image_patcher.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/renumber.cpp)
set(TESSEL_TOOLS_SOURCES
    ${TESSEL_TOOLS_PORTABLE_SOURCES}
    ${CMAKE_SOURCE_DIR}/tools/host/load_program_file.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/read_image_file.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/atomic_write.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/check_report.cpp)
