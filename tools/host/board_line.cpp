// One line of `make boards`: the board this is compiled for (its header as
// TESSEL_BOARD_HEADER), with the clock plan the firmware works out of its
// crystal; a board whose crystal cannot make the clocks stops the compile
// (clock_plan.h) instead. With --json, the same facts as one JSON object,
// for the page's board select.
#include <cstdio>
#include <cstring>

#include "board.h"
#include "clock_plan.h"

namespace {

const char* usart_name(int usart) {
  static const char* const names[] = {"USART1", "USART2", "USART3", "UART4", "UART5", "USART6"};
  return usart >= 1 && usart <= 6 ? names[usart - 1] : "no USART";
}

// The headers' texts are plain, but a quote or a backslash in a title must
// not end the page's JSON early.
void json_string(const char* text) {
  std::putchar('"');
  for (const char* c = text; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\')
      std::printf("\\%c", *c);
    else if (byte < 0x20)
      std::printf("\\u%04x", byte);
    else
      std::putchar(*c);
  }
  std::putchar('"');
}

void print_json() {
  std::printf("{\"name\": ");
  json_string(TESSEL_BOARD_NAME);
  std::printf(", \"title\": ");
  json_string(BOARD_TITLE);
  std::printf(", \"crystal_hz\": %u, \"sysclk_hz\": %u, \"console\": {\"usart\": ",
              static_cast<unsigned>(BOARD_HSE_HZ), static_cast<unsigned>(clock_plan::SYSCLK_HZ));
  json_string(usart_name(BOARD_CONSOLE.usart));
  std::printf(", \"tx\": \"P%c%u\", \"rx\": \"P%c%u\", \"baud\": %u}, \"flash\": {\"method\": ",
              BOARD_CONSOLE.tx_port, BOARD_CONSOLE.tx_pin, BOARD_CONSOLE.rx_port, BOARD_CONSOLE.rx_pin,
              static_cast<unsigned>(BOARD_CONSOLE.baud));
  if (BOARD_FLASH.method == board_flash_method::dfu) {
    std::printf("\"dfu\", \"device\": ");
    json_string(BOARD_FLASH.dfu_device);
  } else {
    std::printf("\"openocd\", \"interface\": ");
    json_string(BOARD_FLASH.openocd_interface);
    std::printf(", \"target\": ");
    json_string(BOARD_FLASH.openocd_target);
  }
  std::printf(", \"probe\": ");
  json_string(BOARD_PROBE);
  std::printf("}}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--json") == 0) {
    print_json();
    return 0;
  }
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
