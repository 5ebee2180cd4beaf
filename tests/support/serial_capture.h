// The interpreter's tests stand in for the console's port: each byte sent
// (stm32_qx_uart.h) is appended to a string. The interpreter sends on COM2
// only; a byte for another port fails the running test.
#pragma once

#include <string>

namespace serial_capture {
// Everything sent since the last clear().
const std::string& bytes();
void clear();
}  // namespace serial_capture
