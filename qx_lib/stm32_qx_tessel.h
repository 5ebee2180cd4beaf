// Host glue: brings up the console, loads the built-in BASIC program into
// the program buffer and runs it on the interpreter.
#pragma once

#include <cstdint>

// The interpreter's configuration, USE_UART_AT_PRINT among it.
#include "tessel.h"

// Size of the program buffer; the image with its NUL must fit.
inline constexpr std::uint32_t BASIC_RAM_SIZE = 1024;
// The longest program text the buffer holds, its NUL not counted: the
// loaders, the fuzz targets and the tests all take the limit from here.
inline constexpr std::uint32_t BASIC_TEXT_MAX = BASIC_RAM_SIZE - 1;

enum ErrorStatus : std::uint8_t { ERROR = 0, SUCCESS = 1 };

extern "C" {
extern char basic_ram[BASIC_RAM_SIZE];

// Console up, buffer cleared, image copied, interpreter initialised on it.
// ERROR when the program fails its pre-pass.
ErrorStatus QX_Tessel_Init(void);
// Runs the program to its end; ERROR when it ended on an error.
ErrorStatus QX_Tessel_Run(void);
}
