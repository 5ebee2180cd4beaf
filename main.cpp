// Entry: clocks, then the host glue loads and runs the built-in program.
#include "stm32_qx_tessel.h"

#if defined(TESSEL_BOARD_STM32F746)
// The STM32F746 board's own system set-up, outside this firmware.
extern "C" void QX_System_Init(void);
#define TESSEL_SYSTEM_INIT QX_System_Init
#else
#include "system_stm32f4xx.h"
#define TESSEL_SYSTEM_INIT SystemInit
#endif

#if !defined(TESSEL_HOST_ENTRY)
namespace {
// Kept out of line so that a debugger or emulator can tell the idle loop by
// its address.
[[noreturn]] __attribute__((noinline)) void idle_forever() {
  for (;;) {
    __asm__ volatile("");
  }
}
}  // namespace
#endif

int main() {
  TESSEL_SYSTEM_INIT();
  const ErrorStatus init = QX_Tessel_Init();
  ErrorStatus run = ERROR;
  if (init == SUCCESS) run = QX_Tessel_Run();
#if defined(TESSEL_HOST_ENTRY)
  // The host has no idle loop: the program's serial bytes are out, so exit.
  return run == SUCCESS ? 0 : 1;
#else
  (void)run;
  idle_forever();
#endif
}
