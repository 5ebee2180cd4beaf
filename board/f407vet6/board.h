// The common STM32F407VET6 board sold unbranded (often "STM32F4VE" or
// "black board"). Source: the seller's schematic "STM32F4VE V2.0" passed on
// with the board; there is no maker's manual.
#pragma once

#include "board_facts.h"

#define TESSEL_BOARD_NAME "f407vet6"
inline constexpr const char* BOARD_TITLE = "STM32F407VET6 board (STM32F4VE)";

// The schematic: an 8 MHz crystal on OSC_IN/OSC_OUT (and 32.768 kHz for the
// RTC). Unconfirmed: some sellers' copies of the board fit other parts.
inline constexpr std::uint32_t BOARD_HSE_HZ = 8000000;

// No USB-serial bridge: the console is USART1, TX on PA9 and RX on PA10
// (AF7), the pins the header marks TX and RX (and the chip's serial boot
// loader's port). A 3.3 V USB-serial cable goes to them and GND.
inline constexpr board_serial_port BOARD_CONSOLE = {1, 'A', 9, 'A', 10, 115200};

// The program slot: flash sector 1, as on every STM32F405/407 (RM0090).
inline constexpr int BOARD_SLOT_SECTOR = 1;
inline constexpr std::uint32_t BOARD_SLOT_ADDRESS = 0x08004000;
inline constexpr std::uint32_t BOARD_SLOT_SIZE = 16 * 1024;

// The schematic: a 20-pin JTAG/SWD connector, for an ST-LINK on its SWD pins.
inline constexpr board_flash BOARD_FLASH = {board_flash_method::openocd, "interface/stlink.cfg",
                                            "target/stm32f4x.cfg", ""};
inline constexpr const char* BOARD_PROBE = "an ST-LINK on the 20-pin JTAG/SWD connector";
