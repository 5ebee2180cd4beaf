// The serial console: the ports' names and line endings, and the porting
// contract between a port, which puts single bytes on a line, and the core
// (qx_uart_send.cpp), which builds what the rest of the system calls on
// those bytes and touches no hardware. The ports are the chip's driver
// (stm32_qx_uart.cpp), the page's interpreter module and the stand-ins of the
// tests, the fuzzers and the benchmarks; whoever links the interpreter links
// the core and exactly one port. Reception is the chip driver's alone
// (stm32_qx_uart_internal.h).
#pragma once

#include <cstdint>

// Names of the ports; the value is the row in the driver's port table.
enum UART_NAME_t : std::uint8_t { COM2 = 0 };

enum UART_LASTBYTE_t : std::uint8_t { NONE = 0, LFCR = 1, CRLF = 2, LF = 3, CR = 4 };

extern "C" {

// ---- The port supplies ------------------------------------------------------

// Brings every port up; the glue calls it once at reset, before anything is
// sent. A port with nothing to set up leaves it empty.
void QX_Uart_Init(void);
// Puts the low 8 bits of wert on uart's line, as they are. It returns once
// the port has taken the byte, and never fails: the chip waits for its
// transmitter as long as that takes.
void QX_Uart_SendByte(UART_NAME_t uart, std::uint16_t wert);

// ---- The core gives ---------------------------------------------------------

// Every byte of the text up to its NUL, unchanged, then the line ending
// end_cmd names (nothing for a value outside UART_LASTBYTE_t), each through
// QX_Uart_SendByte. PRINT's one way out.
void QX_Uart_SendString(UART_NAME_t uart, const char* ptr, UART_LASTBYTE_t end_cmd);

}  // extern "C"
