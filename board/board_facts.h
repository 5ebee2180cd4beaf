// What a board's folder states (board/<name>/board.h), each fact once:
//   TESSEL_BOARD_NAME         the folder's name, a string literal, for the
//                             build's messages (static_assert texts)
//   BOARD_TITLE               what the maker calls it
//   BOARD_HSE_HZ              the crystal on the oscillator pins; the clock
//                             set-up works out its PLL for 168 MHz from it
//   BOARD_CONSOLE             the serial port a user reaches without
//                             soldering, where PRINT's bytes go
//   BOARD_SLOT_SECTOR, BOARD_SLOT_ADDRESS, BOARD_SLOT_SIZE
//                             the program slot's flash sector
//   BOARD_FLASH               how an image is written to it: an openocd
//                             probe and target, or the chip's USB DFU loader
//   BOARD_PROBE               the probe or cable, in words, for the tools'
//                             messages and the README's table
#pragma once

#include <cstdint>

// A serial port of the board: the USART by its number (1 to 6; 4 and 5 are
// the UARTs), its pins by port letter and number, and the baud rate (8N1).
struct board_serial_port {
  int usart;
  char tx_port;
  unsigned tx_pin;
  char rx_port;
  unsigned rx_pin;
  std::uint32_t baud;
};

enum class board_flash_method : std::uint8_t { openocd, dfu };

// How the board tools reach the chip. openocd: its interface (the probe) and
// target files. dfu: the USB vendor:product of the chip's built-in loader,
// which the board enters with BOOT0 high at reset; openocd's fields are
// empty then.
struct board_flash {
  board_flash_method method;
  const char* openocd_interface;
  const char* openocd_target;
  const char* dfu_device;
};

// The STM32F405/407's own DFU loader enumerates as ST's 0483:df11 (ST's
// application note on the system memory boot mode, AN2606).
inline constexpr const char* BOARD_DFU_ST_LOADER = "0483:df11";
