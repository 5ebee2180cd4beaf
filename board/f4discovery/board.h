// The STM32F4DISCOVERY's chip and crystal (ST board MB997, STM32F407VG), the
// firmware's first board and the default. Source: ST's user manual UM1472,
// "Discovery kit with STM32F407VG MCU".
#pragma once

#include "board_facts.h"

#define TESSEL_BOARD_NAME "f4discovery"
inline constexpr const char* BOARD_TITLE = "STM32F4DISCOVERY (STM32F407VG)";

// UM1472, "OSC clock": the 8 MHz crystal X2 on OSC_IN/OSC_OUT (PH0/PH1).
inline constexpr std::uint32_t BOARD_HSE_HZ = 8000000;

// The console: USART2, TX on PA2, RX on PA3 (AF7), both on header P1 (UM1472,
// "Extension connectors"). The kit's ST-LINK/V2 carries no serial bridge on
// the boards UM1472 describes, so a 3.3 V USB-serial cable goes to PA2/PA3
// and GND. Unconfirmed: whether the later ST-LINK/V2-A revision's virtual
// COM port reaches these pins without a solder bridge.
inline constexpr board_serial_port BOARD_CONSOLE = {2, 'A', 2, 'A', 3, 115200};

// The program slot: flash sector 1, the 16 KiB after the code's sector 0
// (the sector map of RM0090, "Embedded flash memory", the same on every
// STM32F405/407).
inline constexpr int BOARD_SLOT_SECTOR = 1;
inline constexpr std::uint32_t BOARD_SLOT_ADDRESS = 0x08004000;
inline constexpr std::uint32_t BOARD_SLOT_SIZE = 16 * 1024;

// UM1472, "Embedded ST-LINK/V2": the on-board probe on the mini-USB socket
// CN1, with both CN3 jumpers on.
inline constexpr board_flash BOARD_FLASH = {board_flash_method::openocd, "interface/stlink.cfg",
                                            "target/stm32f4x.cfg", ""};
inline constexpr const char* BOARD_PROBE = "the on-board ST-LINK/V2 (USB CN1)";
