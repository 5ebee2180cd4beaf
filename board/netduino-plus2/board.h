// Netduino Plus 2 (STM32F405RG), the board the emulator's machine models.
// Source: the maker's (Secret Labs / Wilderness Labs) schematic of the
// Netduino Plus 2.
#pragma once

#include "board_facts.h"

#define TESSEL_BOARD_NAME "netduino-plus2"
inline constexpr const char* BOARD_TITLE = "Netduino Plus 2 (STM32F405RG)";

// The schematic: a 25 MHz crystal on the chip's OSC_IN/OSC_OUT.
// Unconfirmed: read from memory of the schematic, not from a copy here.
inline constexpr std::uint32_t BOARD_HSE_HZ = 25000000;

// No USB-serial bridge: the console is the Arduino header's D1 (TX) and D0
// (RX), which the maker's pinout gives as COM1 on USART6, PC6 and PC7 (AF8).
// Unconfirmed: the D0/D1 to PC7/PC6 mapping was not checked against the
// schematic here.
inline constexpr board_serial_port BOARD_CONSOLE = {6, 'C', 6, 'C', 7, 115200};

// The program slot: flash sector 1, as on every STM32F405/407 (RM0090).
inline constexpr int BOARD_SLOT_SECTOR = 1;
inline constexpr std::uint32_t BOARD_SLOT_ADDRESS = 0x08004000;
inline constexpr std::uint32_t BOARD_SLOT_SIZE = 16 * 1024;

// The maker's firmware updates go over USB through the chip's DFU loader,
// entered by holding the on-board button while plugging the cable in.
// Unconfirmed: that the button drives BOOT0 on every revision.
inline constexpr board_flash BOARD_FLASH = {board_flash_method::dfu, "", "", BOARD_DFU_ST_LOADER};
inline constexpr const char* BOARD_PROBE = "USB (micro-B), the button held at power-up for the DFU loader";
