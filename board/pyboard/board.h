// The pyboard v1.1 (STM32F405RG). Source: the maker's schematic
// "PYBv11.pdf" and its pinout card, as published with the board.
#pragma once

#include "board_facts.h"

#define TESSEL_BOARD_NAME "pyboard"
inline constexpr const char* BOARD_TITLE = "pyboard v1.1 (STM32F405RG)";

// PYBv11 schematic: the 12 MHz crystal on OSC_IN/OSC_OUT.
inline constexpr std::uint32_t BOARD_HSE_HZ = 12000000;

// The board has no USB-serial bridge (its USB socket is the chip's own OTG
// port), so the console is on header pins: USART1, TX on X9 (PB6), RX on
// X10 (PB7), AF7, which the pinout card marks as UART 1's TX and RX.
// Unconfirmed: the card's exact labels were not checked against a printed
// copy here; the pins are the chip's own USART1 alternates (STM32F405
// datasheet, alternate function map).
inline constexpr board_serial_port BOARD_CONSOLE = {1, 'B', 6, 'B', 7, 115200};

// The program slot: flash sector 1, as on every STM32F405/407 (RM0090).
inline constexpr int BOARD_SLOT_SECTOR = 1;
inline constexpr std::uint32_t BOARD_SLOT_ADDRESS = 0x08004000;
inline constexpr std::uint32_t BOARD_SLOT_SIZE = 16 * 1024;

// Flashed over its USB socket through the chip's DFU loader: the schematic's
// BOOT0 pin, on the header pad marked "P1/DFU" (unconfirmed: pad's name),
// joined to 3V3 at reset.
inline constexpr board_flash BOARD_FLASH = {board_flash_method::dfu, "", "", BOARD_DFU_ST_LOADER};
inline constexpr const char* BOARD_PROBE = "USB (micro-B), BOOT0 to 3V3 for the DFU loader";
