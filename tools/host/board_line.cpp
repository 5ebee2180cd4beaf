// One line of `make boards`: the board this is compiled for (its header as
// TESSEL_BOARD_HEADER), with the clock plan the firmware works out of its
// crystal; a board whose crystal cannot make the clocks stops the compile
// (clock_plan.h) instead.
#include <cstdio>

#include "board.h"
#include "clock_plan.h"

namespace {

const char* usart_name(int usart) {
  static const char* const names[] = {"USART1", "USART2", "USART3", "UART4", "UART5", "USART6"};
  return usart >= 1 && usart <= 6 ? names[usart - 1] : "no USART";
}

}  // namespace

int main() {
  const clock_plan::pll& pll = clock_plan::PLL;
  std::printf(
      "%-15s %-36s crystal %g MHz, %u MHz (PLL M %u N %u P %u Q %u); console %s TX P%c%u RX P%c%u %u baud; ",
      TESSEL_BOARD_NAME, BOARD_TITLE, BOARD_HSE_HZ / 1e6, clock_plan::SYSCLK_HZ / clock_plan::MHZ, pll.m,
      pll.n, pll.p, pll.q, usart_name(BOARD_CONSOLE.usart), BOARD_CONSOLE.tx_port, BOARD_CONSOLE.tx_pin,
      BOARD_CONSOLE.rx_port, BOARD_CONSOLE.rx_pin, static_cast<unsigned>(BOARD_CONSOLE.baud));
  if (BOARD_FLASH.method == board_flash_method::dfu)
    std::printf("flashed over USB DFU (dfu-util, %s): %s\n", BOARD_FLASH.dfu_device, BOARD_PROBE);
  else
    std::printf("flashed with openocd (%s, %s): %s\n", BOARD_FLASH.openocd_interface,
                BOARD_FLASH.openocd_target, BOARD_PROBE);
  return 0;
}
