// The fuzz targets' console port: every byte PRINT sends is read and dropped.
#include "stm32_qx_uart.h"

extern "C" void QX_Uart_SendByte(UART_NAME_t, std::uint16_t wert) {
  volatile std::uint16_t last = wert;
  (void)last;
  if (wert > 0xFF) __builtin_trap();
}
