// The fuzz targets' serial line: every byte PRINT sends is read and dropped.
#include "stm32_qx_uart.h"

extern "C" void QX_Uart_SendString(UART_NAME_t, const char* ptr, UART_LASTBYTE_t end_cmd) {
  volatile char last = '\0';
  for (; *ptr != '\0'; ++ptr) last = *ptr;
  (void)last;
  if (end_cmd > CR) __builtin_trap();
}
