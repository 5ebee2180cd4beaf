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

extern "C" void QX_Uart_SendString(UART_NAME_t uart, const char* ptr, UART_LASTBYTE_t end_cmd) {
  EXPECT_EQ(uart, COM2);
  sent += ptr;
  if (end_cmd == CRLF)
    sent += "\r\n";
  else
    EXPECT_EQ(end_cmd, NONE) << "the interpreter ends lines with CRLF or not at all";
}
