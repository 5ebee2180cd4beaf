// The board's facts, kept here once: the crystal, the serial console, the
// flash sector that holds the program, and how the board tools reach the
// chip. Everything that differs between two STM32F4 boards of this design
// stands here (and in the linker script's memory map, which repeats the
// slot's place for the link). The peripheral layer, the serial driver, the
// slot's format and the tools' facts file read it; it reads nothing.
#pragma once

#include <cstdint>

// The crystal on the oscillator pins. The clock set-up makes 168 MHz of it.
inline constexpr std::uint32_t BOARD_HSE_HZ = 8000000;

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

// The console, where PRINT's bytes go: USART2, TX on PA2, RX on PA3.
inline constexpr board_serial_port BOARD_CONSOLE = {2, 'A', 2, 'A', 3, 115200};

// The program slot: flash sector 1, the 16 KiB after the code's sector 0.
inline constexpr int BOARD_SLOT_SECTOR = 1;
inline constexpr std::uint32_t BOARD_SLOT_ADDRESS = 0x08004000;
inline constexpr std::uint32_t BOARD_SLOT_SIZE = 16 * 1024;

// The openocd configuration the board tools (flash, status, debug) use: the
// debug probe, then the chip.
inline constexpr const char* BOARD_OPENOCD_INTERFACE = "interface/stlink.cfg";
inline constexpr const char* BOARD_OPENOCD_TARGET = "target/stm32f4x.cfg";
