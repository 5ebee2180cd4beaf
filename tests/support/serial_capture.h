// The interpreter's tests stand in for the serial driver: QX_Uart_SendString
// appends what PRINT hands it to a string. The interpreter sends on COM2 with
// no line ending or with CRLF only; anything else fails the running test.
#pragma once

#include <string>

namespace serial_capture {
// Everything sent since the last clear().
const std::string& bytes();
void clear();
}  // namespace serial_capture
