// Serial console driver, as the rest of the system calls it: bring the ports
// up, send a string with a chosen line ending. Reception lives in the
// driver's own header (stm32_qx_uart_internal.h).
#pragma once

#include <cstdint>

// Names of the ports; the value is the row in the driver's port table.
enum UART_NAME_t : std::uint8_t { COM2 = 0 };

enum UART_LASTBYTE_t : std::uint8_t { NONE = 0, LFCR = 1, CRLF = 2, LF = 3, CR = 4 };

extern "C" {
void QX_Uart_Init(void);
void QX_Uart_SendByte(UART_NAME_t uart, std::uint16_t wert);
void QX_Uart_SendString(UART_NAME_t uart, const char* ptr, UART_LASTBYTE_t end_cmd);
}
