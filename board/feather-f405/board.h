// Adafruit Feather STM32F405 Express (STM32F405RG). Source: Adafruit's
// schematic of the board (product 4382) and its learning guide's "Pinouts"
// page.
#pragma once

#include "board_facts.h"

#define TESSEL_BOARD_NAME "feather-f405"
inline constexpr const char* BOARD_TITLE = "Adafruit Feather STM32F405 Express";

// The schematic: a 12 MHz crystal on OSC_IN/OSC_OUT.
inline constexpr std::uint32_t BOARD_HSE_HZ = 12000000;

// No USB-serial bridge (the USB-C socket is the chip's own OTG port): the
// console is on the pins the board labels TX and RX, PB10 and PB11, which
// are USART3 (AF7) by the chip's alternate function map. Unconfirmed: the
// guide's pin-to-USART table was not at hand; PB10/PB11 as TX/RX is from the
// silk labels.
inline constexpr board_serial_port BOARD_CONSOLE = {3, 'B', 10, 'B', 11, 115200};

// The program slot: flash sector 1, as on every STM32F405/407 (RM0090).
inline constexpr int BOARD_SLOT_SECTOR = 1;
inline constexpr std::uint32_t BOARD_SLOT_ADDRESS = 0x08004000;
inline constexpr std::uint32_t BOARD_SLOT_SIZE = 16 * 1024;

// Flashed over USB through the chip's DFU loader: the guide's "B0" pad
// joined to 3.3V at reset.
inline constexpr board_flash BOARD_FLASH = {board_flash_method::dfu, "", "", BOARD_DFU_ST_LOADER};
inline constexpr const char* BOARD_PROBE = "USB-C, B0 to 3.3V for the DFU loader";
