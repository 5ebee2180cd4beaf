// Entry of the boards: clocks, then the host glue loads and runs the built-in
// program, then the firmware idles for ever. (The host build's entry is
// host_main.cpp.)
#include "stm32_qx_tessel.h"

#if defined(TESSEL_BOARD_STM32F746)
// The STM32F746 board's own system set-up, outside this firmware.
extern "C" void QX_System_Init(void);
#define TESSEL_SYSTEM_INIT QX_System_Init
#else
#include "system_stm32f4xx.h"
#define TESSEL_SYSTEM_INIT SystemInit
#endif

namespace {
// Kept out of line so that a debugger or emulator can tell the idle loop by
// its address.
[[noreturn]] __attribute__((noinline)) void idle_forever() {
  for (;;) {
    __asm__ volatile("");
  }
}
}  // namespace

// Out of line, so that a debugger can stop at it.
[[gnu::noinline, gnu::noclone]] int main() {
  TESSEL_SYSTEM_INIT();
  const ErrorStatus init = QX_Tessel_Init();
  ErrorStatus run = ERROR;
  if (init == SUCCESS) run = QX_Tessel_Run();
  (void)run;
  idle_forever();
}
