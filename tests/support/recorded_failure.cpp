// recorded_failure PROGRAM: runs the file's bytes as the host glue runs its
// image and prints what the board's status record holds once the run is
// over, the error code and the line, as "CODE LINE" (0 for a run that ended
// without an error, or that still went on after 100000 lines): what the
// board tools read, for the tests of the reports they make of it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "periph_host.h"
#include "stm32_qx_tessel.h"
#include "stm32_qx_uart.h"
#include "tessel.h"

namespace {
char program_buffer[BASIC_RAM_SIZE];
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: recorded_failure PROGRAM\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || in.bad() || text.size() > BASIC_TEXT_MAX) {
    std::fprintf(stderr, "recorded_failure: %s: cannot be read, or is over %u bytes\n", argv[1],
                 static_cast<unsigned>(BASIC_TEXT_MAX));
    return 2;
  }
  QX_Uart_Init();
  periph_host::set_tx_sink([](const USART_TypeDef*, std::uint16_t) {});
  text.copy(program_buffer, text.size());
  tessel_init(program_buffer, 0);
  for (int lines = 0; tessel_failed() == 0 && tessel_finished() == 0 && lines < 100000; ++lines) tessel_run();
  const int code = tessel_failed();
  std::printf("%d %d\n", code, code != 0 ? tessel_linenum() : 0);
  return 0;
}
