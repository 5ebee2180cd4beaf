#!/usr/bin/env bash
# Static analysis: cppcheck and clang-tidy over the system's sources, with the
# configuration kept in .cppcheck-suppressions and .clang-tidy, and the
# layout check of clang-format. Any finding fails.
# Usage: analyse.sh [BUILD_DIR [cppcheck|clang-tidy|clang-format|all]]; BUILD_DIR
# is a host build's folder, for its compile_commands.json.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/host}
tool=${2:-all}
sources=(tessel/tokenizer.cpp tessel/tessel.cpp stdio/printf.cpp qx_lib/qx_uart_send.cpp qx_lib/stm32_qx_uart.cpp
         qx_lib/stm32_qx_tessel.cpp cmsis_boot/system_stm32f4xx.cpp platform/stm32f4xx_periph.cpp
         platform/host_standin/stm32f4xx_periph_host.cpp host_main.cpp)
status=0
if [ "$tool" = all ] || [ "$tool" = cppcheck ]; then
  # Every source folder, the chip-only files included.
  cppcheck --enable=warning,style,performance,portability --std=c++20 --language=c++ --quiet \
    --error-exitcode=1 --inline-suppr --suppressions-list=.cppcheck-suppressions \
    -I tessel -I stdio -I qx_lib -I board -I platform -I platform/host_standin -I cmsis_boot -I tools/host \
    tessel stdio qx_lib board platform cmsis_boot tools/host web/wasm main.cpp host_main.cpp || status=1
fi
if [ "$tool" = all ] || [ "$tool" = clang-tidy ]; then
  # One file a process, side by side. A source the host tools also build with
  # GCC's link-time optimisation carries flags clang does not know.
  printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet \
    --extra-arg=-Wno-ignored-optimization-argument 2>/dev/null || status=1
fi
if [ "$tool" = all ] || [ "$tool" = clang-format ]; then
  # The house layout (.clang-format) on every C++ file of the project.
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror || status=1
fi
exit $status
