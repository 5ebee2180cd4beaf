// The console's string send, written once over the byte a port supplies
// (stm32_qx_uart.h), for the chip, the page and every stand-in alike.
#include "stm32_qx_uart.h"

extern "C" void QX_Uart_SendString(UART_NAME_t uart, const char* ptr, UART_LASTBYTE_t end_cmd) {
  for (; *ptr != '\0'; ++ptr) QX_Uart_SendByte(uart, static_cast<unsigned char>(*ptr));
  switch (end_cmd) {
    case LFCR:
      QX_Uart_SendByte(uart, 0x0A);
      QX_Uart_SendByte(uart, 0x0D);
      break;
    case CRLF:
      QX_Uart_SendByte(uart, 0x0D);
      QX_Uart_SendByte(uart, 0x0A);
      break;
    case LF: QX_Uart_SendByte(uart, 0x0A); break;
    case CR: QX_Uart_SendByte(uart, 0x0D); break;
    default: break;
  }
}
