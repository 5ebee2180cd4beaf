// recorded_failure PROGRAM...: runs each file's bytes as the host glue runs
// its image and prints what the board's status record holds once the run is
// over, the error code and the line, as "CODE LINE" a program (0 0 for a run
// that ended without an error, or that still went on after 100000 lines):
// what the board tools read, for the tests of the reports they make of it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
  if (argc < 2) {
    std::fputs("usage: recorded_failure PROGRAM...\n", stderr);
    return 2;
  }
  QX_Uart_Init();
  periph_host::set_tx_sink([](const USART_TypeDef*, std::uint16_t) {});
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad() || text.size() > BASIC_TEXT_MAX) {
      std::fprintf(stderr, "recorded_failure: %s: cannot be read, or is over %u bytes\n", argv[i],
                   static_cast<unsigned>(BASIC_TEXT_MAX));
      return 2;
    }
    // Each run in a process of its own, forked before any run: the board
    // runs one program a reset, from the zeroed state, and some of the
    // interpreter's state outlives tessel_init.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      std::memset(program_buffer, 0, sizeof program_buffer);
      text.copy(program_buffer, text.size());
      tessel_init(program_buffer, 0);
      for (int lines = 0; tessel_failed() == 0 && tessel_finished() == 0 && lines < 100000; ++lines)
        tessel_run();
      const int code = tessel_failed();
      std::printf("%d %d\n", code, code != 0 ? tessel_linenum() : 0);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "recorded_failure: %s: the run's process failed\n", argv[i]);
      return 2;
    }
  }
  return 0;
}
