#include "stm32_qx_tessel.h"

#include "stm32_qx_uart.h"
#include "tessel.h"

extern "C" {
char basic_ram[BASIC_RAM_SIZE];
}

namespace {

// The program built into the image, basic_prg: each line ended by a line
// feed, then the NUL. It is qx_lib/builtin.bas, or the file the build was
// given, checked and written out by tessel-bake.
#include "basic_prg.inc"

static_assert(sizeof basic_prg <= BASIC_RAM_SIZE, "the program image does not fit the program buffer");

constinit std::uint32_t BASIC_ROM_SIZE = sizeof basic_prg;

void p_init_Hardware() { QX_Uart_Init(); }

void p_clear_basic_ram() {
  for (std::uint32_t n = 0; n < BASIC_RAM_SIZE; ++n) basic_ram[n] = 0;
}

// The length is a variable; the copy still never writes past the buffer.
void p_copy_basic_prg() {
  for (std::uint32_t n = 0; n < BASIC_ROM_SIZE && n < BASIC_RAM_SIZE && n < sizeof basic_prg; ++n)
    basic_ram[n] = basic_prg[n];
}

}  // namespace

extern "C" {

ErrorStatus QX_Tessel_Init(void) {
  ErrorStatus result = SUCCESS;
  p_init_Hardware();
  p_clear_basic_ram();
  p_copy_basic_prg();
  tessel_init(basic_ram, 0);
  if (tessel_failed() > 0) result = ERROR;
  return result;
}

ErrorStatus QX_Tessel_Run(void) {
  ErrorStatus result = SUCCESS;
  do {
    tessel_run();
  } while (tessel_finished() == 0);
  if (tessel_failed() > 0) result = ERROR;
  return result;
}

}  // extern "C"
