// The board the build is for: one folder a board (board/<name>/board.h),
// chosen at build time (cmake -DTESSEL_BOARD=name, which hands the folder's
// header on as TESSEL_BOARD_HEADER). Without a choice, the STM32F4DISCOVERY's
// chip and crystal. The peripheral layer, the serial driver, the clock
// set-up, the slot's format and the tools' facts file read it; the interpreter
// never does.
#pragma once

#include "board_facts.h"

#ifdef TESSEL_BOARD_HEADER
// cppcheck-suppress preprocessorErrorDirective ; the analysis names no board: it takes the default
#include TESSEL_BOARD_HEADER
#else
#include "f4discovery/board.h"
#endif
