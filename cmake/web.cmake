# make web: the page in build/web/, a static folder any static host serves.
# The interpreter is the firmware's and tessel-run's own sources, built for
# wasm32 with the project's warnings; the glue is web/wasm.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_compile_options(-Wall -Wextra -Werror -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)

# The debugger's core is tessel-dap's own file, so that a stop on the page is
# the stop tessel-dap makes.
add_executable(tessel_wasm ${TESSEL_INTERPRETER_SOURCES} ${TESSEL_SEND_SOURCES} tools/host/debug_core.cpp
                           web/wasm/tessel_web.cpp)
target_include_directories(tessel_wasm PRIVATE web/wasm/include tessel stdio qx_lib board tools/host)
# The glue for size (the first visit's weight is bounded); the interpreter
# and the debugger's run of its lines for speed, linked as one (the run's
# per-line calls into the interpreter inline: about 650 bytes gzipped for a
# third more lines a second).
set_source_files_properties(web/wasm/tessel_web.cpp TARGET_DIRECTORY tessel_wasm PROPERTIES COMPILE_OPTIONS -Oz)
# No names section: the page ships what runs, nothing for a debugger of wasm.
target_compile_options(tessel_wasm PRIVATE -flto)
target_link_options(tessel_wasm PRIVATE -nostdlib -flto -Wl,--strip-all)
set_target_properties(tessel_wasm PROPERTIES OUTPUT_NAME tessel SUFFIX ".wasm")

# The check (and the runner's report of a failure) for the page: the host
# tools' library, what of it reads no file, which needs the C++ library:
# wasm32-wasi, as a reactor module whose few system calls the page answers
# itself; for size, as the page loads it before the first run.
add_library(tessel_tools STATIC ${TESSEL_TOOLS_PORTABLE_SOURCES} ${TESSEL_TOKENIZER_SOURCES})
target_include_directories(tessel_tools PUBLIC tools/host tessel qx_lib board)
target_compile_options(tessel_tools PUBLIC --target=wasm32-wasi -Oz -flto -ffunction-sections -fdata-sections)
# Its glue builds three times: check.wasm; report.wasm (a failed run's
# report and renumbering), which the page fetches at the first failure or
# Format; and bake.wasm (tessel-bake --image's part), which it fetches at the
# first firmware download.
foreach(module check report bake)
  add_executable(${module}_wasm web/wasm/check_web.cpp)
  target_link_options(${module}_wasm PRIVATE --target=wasm32-wasi -mexec-model=reactor -flto -Wl,--strip-all
                      -Wl,--gc-sections -Wl,--lto-O2)
  target_link_libraries(${module}_wasm PRIVATE tessel_tools c++ c++abi)
  set_target_properties(${module}_wasm PROPERTIES OUTPUT_NAME ${module} SUFFIX ".wasm")
endforeach()
target_compile_definitions(bake_wasm PRIVATE TESSEL_WEB_BAKE)
target_compile_definitions(report_wasm PRIVATE TESSEL_WEB_REPORT)

set(TESSEL_WEB_OUT ${CMAKE_SOURCE_DIR}/build/web)
set(TESSEL_WEB_BUNDLE_LIST ${CMAKE_BINARY_DIR}/page-bundle.json)

# The highlighter's words, written from the tokenizer's keyword table by a
# tool of the host's; the bundle takes it as the module "tessel-language".
include(${CMAKE_SOURCE_DIR}/cmake/host_tool.cmake)
tessel_host_tool(tessel-words)
set(TESSEL_WEB_LANGUAGE ${CMAKE_BINARY_DIR}/generated/language.js)
set(TESSEL_WEB_KEYWORDS ${CMAKE_BINARY_DIR}/generated/keywords.json)
add_custom_command(
  OUTPUT ${TESSEL_WEB_LANGUAGE} ${TESSEL_WEB_KEYWORDS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_BINARY_DIR}/host-tools/tessel-words --js ${TESSEL_WEB_LANGUAGE} --json ${TESSEL_WEB_KEYWORDS}
  DEPENDS ${CMAKE_BINARY_DIR}/host-tools/tessel-words tessel-words_tool
  COMMENT "The language's words for the page"
  VERBATIM)

# The boards the page offers: each board's facts as JSON, from its own
# header, compiled for the machine the build runs on (as make boards does),
# so a board's crystal and console are written in one place. Each board's
# image is taken from the firmware builds that have made one: the default
# board's from build/firmware, another's from build/firmware-NAME (make image
# BOARD=NAME) or else from the firmware suite's build of it.
find_program(TESSEL_HOST_CXX NAMES c++ clang++ g++ REQUIRED)
set(TESSEL_WEB_BOARD_ARGS)
set(TESSEL_WEB_BOARD_FACTS)
foreach(board ${TESSEL_BOARDS})
  set(line ${CMAKE_BINARY_DIR}/boards/${board}/board_line)
  set(facts ${CMAKE_BINARY_DIR}/boards/${board}.json)
  add_custom_command(
    OUTPUT ${facts}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/boards/${board}
    COMMAND ${TESSEL_HOST_CXX} -std=c++20 -Wall -Wextra -Werror -DTESSEL_BOARD_HEADER="${board}/board.h"
            -I${CMAKE_SOURCE_DIR}/board -I${CMAKE_SOURCE_DIR}/platform -I${CMAKE_SOURCE_DIR}/platform/host_standin
            -I${CMAKE_SOURCE_DIR}/cmsis_boot ${CMAKE_SOURCE_DIR}/tools/host/board_line.cpp -o ${line}
    COMMAND ${line} --json > ${facts}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/host/board_line.cpp ${CMAKE_SOURCE_DIR}/board/${board}/board.h
            ${CMAKE_SOURCE_DIR}/board/board_facts.h ${CMAKE_SOURCE_DIR}/cmsis_boot/clock_plan.h
    COMMENT "The facts of the board ${board} for the page"
    VERBATIM)
  list(APPEND TESSEL_WEB_BOARD_FACTS ${facts})
  list(APPEND TESSEL_WEB_BOARD_ARGS --board ${board}=${facts})
  if(board STREQUAL TESSEL_DEFAULT_BOARD)
    list(APPEND TESSEL_WEB_BOARD_ARGS --board-firmware ${board}=${CMAKE_SOURCE_DIR}/build/firmware/tessel_fw)
  else()
    list(APPEND TESSEL_WEB_BOARD_ARGS --board-firmware ${board}=${CMAKE_SOURCE_DIR}/build/firmware-${board}/tessel_fw
         --board-firmware ${board}=${CMAKE_SOURCE_DIR}/build/firmware/boards/${board}/tessel_fw)
  endif()
endforeach()

# The page's npm packages, as the lock file pins them: the editor and the
# bundler (and, for the tests, the browser driver).
find_program(NPM npm REQUIRED)
set(TESSEL_NPM_STAMP ${CMAKE_SOURCE_DIR}/web/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${TESSEL_NPM_STAMP}
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
  DEPENDS ${CMAKE_SOURCE_DIR}/web/package.json ${CMAKE_SOURCE_DIR}/web/package-lock.json
  COMMENT "The page's npm packages"
  VERBATIM)

file(GLOB TESSEL_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.js
     ${CMAKE_SOURCE_DIR}/web/*.css ${CMAKE_SOURCE_DIR}/web/manifest.json)
# The page's script and its worker are bundled, each with the modules it
# imports; the service worker and the style sheet are made small alike. The
# page's script is split: what it imports only when first asked for (search,
# the debugger) is a chunk of its own, and what that shares with the page
# another, which the page loads; esbuild's list of the chunks tells
# assemble.py their names, and minify.mjs, which makes them smaller again
# with terser.
set(TESSEL_WEB_MODULES app.js worker.js sw.js style.css tessel.js check.js editor.js editing.js search.js output.js
                       no-language.js debugger.js)
list(TRANSFORM TESSEL_WEB_MODULES PREPEND ${CMAKE_SOURCE_DIR}/web/)
list(REMOVE_ITEM TESSEL_WEB_FILES ${TESSEL_WEB_MODULES})
file(GLOB TESSEL_WEB_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.bas)
add_custom_target(
  web ALL
  COMMAND ${CMAKE_SOURCE_DIR}/web/node_modules/.bin/esbuild ${CMAKE_SOURCE_DIR}/web/worker.js
          ${CMAKE_SOURCE_DIR}/web/sw.js ${CMAKE_SOURCE_DIR}/web/style.css --bundle --format=esm --minify --log-level=warning
          --outdir=${TESSEL_WEB_OUT}
  COMMAND ${CMAKE_SOURCE_DIR}/web/node_modules/.bin/esbuild ${CMAKE_SOURCE_DIR}/web/app.js --bundle --splitting
          --format=esm --minify --log-level=warning --metafile=${TESSEL_WEB_BUNDLE_LIST}
          --alias:tessel-language=${TESSEL_WEB_LANGUAGE} --alias:@codemirror/language=${CMAKE_SOURCE_DIR}/web/no-language.js
          --alias:@lezer/common=${CMAKE_SOURCE_DIR}/web/no-language.js --outdir=${TESSEL_WEB_OUT}
  COMMAND node ${CMAKE_SOURCE_DIR}/web/minify.mjs ${TESSEL_WEB_BUNDLE_LIST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSEL_WEB_OUT}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/reference_hints.py ${CMAKE_SOURCE_DIR}/docs/language.md
          --words ${TESSEL_WEB_KEYWORDS} --json ${TESSEL_WEB_OUT}/hints.json
  COMMAND node ${CMAKE_SOURCE_DIR}/web/reference.mjs ${CMAKE_SOURCE_DIR}/docs/language.md ${TESSEL_WEB_OUT}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/web/assemble.py --out ${TESSEL_WEB_OUT} --wasm
          $<TARGET_FILE:tessel_wasm> --wasm $<TARGET_FILE:check_wasm> --wasm $<TARGET_FILE:report_wasm>
          --wasm $<TARGET_FILE:bake_wasm>
          --bundle-list ${TESSEL_WEB_BUNDLE_LIST} --default-board ${TESSEL_DEFAULT_BOARD}
          ${TESSEL_WEB_BOARD_ARGS} --examples ${CMAKE_SOURCE_DIR}/examples ${TESSEL_WEB_FILES}
  DEPENDS tessel_wasm check_wasm report_wasm bake_wasm ${TESSEL_NPM_STAMP} ${TESSEL_WEB_BOARD_FACTS} ${TESSEL_WEB_LANGUAGE} ${TESSEL_WEB_KEYWORDS} ${TESSEL_WEB_MODULES} ${TESSEL_WEB_FILES} ${TESSEL_WEB_EXAMPLES}
          ${CMAKE_SOURCE_DIR}/web/assemble.py ${CMAKE_SOURCE_DIR}/web/minify.mjs ${CMAKE_SOURCE_DIR}/web/reference.mjs ${CMAKE_SOURCE_DIR}/docs/language.md
          ${CMAKE_SOURCE_DIR}/tools/reference_hints.py
  COMMENT "The page in ${TESSEL_WEB_OUT}"
  VERBATIM)

# The tests: the wasm against the host tools (Node's test runner), and the
# page in headless Chromium. They take the host build's tools and the
# firmware build's image, which make test builds first.
enable_testing()
set(TESSEL_WEB_TEST_ENV
    "WEB_DIR=${TESSEL_WEB_OUT};SOURCE_DIR=${CMAKE_SOURCE_DIR};TESSEL_RUN=${CMAKE_SOURCE_DIR}/build/host/tessel-run;TESSEL_BAKE=${CMAKE_SOURCE_DIR}/build/host/tessel-bake;TESSEL_RENUMBER=${CMAKE_SOURCE_DIR}/build/host/tessel-renumber;FIRMWARE=${CMAKE_SOURCE_DIR}/build/firmware/tessel_fw"
)
add_test(NAME web.wasm_against_the_host COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/web/wasm_test.mjs)
add_test(NAME web.page_in_chromium COMMAND node --test ${CMAKE_SOURCE_DIR}/tests/web/page_test.mjs)
set_tests_properties(web.wasm_against_the_host web.page_in_chromium PROPERTIES ENVIRONMENT "${TESSEL_WEB_TEST_ENV}")
# A bound far past any machine's need: only a fault reaches it.
set_tests_properties(web.wasm_against_the_host web.page_in_chromium PROPERTIES TIMEOUT 1800)
