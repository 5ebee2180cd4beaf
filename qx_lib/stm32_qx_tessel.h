// Host glue: brings up the console, loads the BASIC program of the image's
// program slot into the program buffer and runs it on the interpreter.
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
// The program slot the glue reads at reset (program_slot.h). What it finds
// there it leaves in tessel_state.slot_status.
extern const volatile unsigned char* qx_program_slot;

// Console up, buffer cleared, the program slot checked and its text copied,
// interpreter initialised on it. ERROR, with nothing run, when the slot is
// not intact (the reason in tessel_state.slot_status) or the program fails its
// pre-pass.
ErrorStatus QX_Tessel_Init(void);
// Runs the program to its end; ERROR when it ended on an error.
ErrorStatus QX_Tessel_Run(void);
}
