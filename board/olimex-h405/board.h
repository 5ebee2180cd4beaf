// Olimex STM32-H405 (STM32F405RG). Source: Olimex's "STM32-H405 user's
// manual" and the board's schematic.
#pragma once

#include "board_facts.h"

#define TESSEL_BOARD_NAME "olimex-h405"
inline constexpr const char* BOARD_TITLE = "Olimex STM32-H405";

// The user's manual, "Processor": an 8 MHz crystal (Q1) on OSC_IN/OSC_OUT.
inline constexpr std::uint32_t BOARD_HSE_HZ = 8000000;

// No USB-serial bridge and no pins labelled TX/RX: the headers carry the
// chip's ports by name. The console is USART2 on PA2 (TX) and PA3 (RX), AF7,
// as on the default board. Unconfirmed: which header pins the manual's
// table places PA2/PA3 on.
inline constexpr board_serial_port BOARD_CONSOLE = {2, 'A', 2, 'A', 3, 115200};

// The program slot: flash sector 1, as on every STM32F405/407 (RM0090).
inline constexpr int BOARD_SLOT_SECTOR = 1;
inline constexpr std::uint32_t BOARD_SLOT_ADDRESS = 0x08004000;
inline constexpr std::uint32_t BOARD_SLOT_SIZE = 16 * 1024;

// The user's manual, "JTAG": the 20-pin JTAG connector, for Olimex's
// ARM-USB-TINY-H (openocd's file for that probe).
inline constexpr board_flash BOARD_FLASH = {
    board_flash_method::openocd, "interface/ftdi/olimex-arm-usb-tiny-h.cfg", "target/stm32f4x.cfg", ""};
inline constexpr const char* BOARD_PROBE = "Olimex ARM-USB-TINY-H on the 20-pin JTAG connector";
