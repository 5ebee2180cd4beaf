/*
 * Defines the UART send function itself, gathering output in one process-wide string.
 */
#include "support/serial_capture.h"

#include <gtest/gtest.h>

#include "stm32_qx_uart.h"

namespace {
std::string sent;
}

namespace serial_capture {
const std::string& bytes() { return sent; }
void clear() { sent.clear(); }
}  // namespace serial_capture

extern "C" void QX_Uart_SendByte(UART_NAME_t uart, std::uint16_t wert) {
  EXPECT_EQ(uart, COM2);
  EXPECT_LE(wert, 0xFF) << "a byte is sent, never a wider value";
  // Reached even after a failed check above; 0x141 would be stored as 0x41.
  sent += static_cast<char>(wert);
}
