// The entry on the host: the boards' sequence, the serial bytes on standard
// output. The host has no idle loop: once the program's bytes are out, it
// exits, 0 when the program ended cleanly.
#include "stm32_qx_tessel.h"
#include "system_stm32f4xx.h"

int main() {
  SystemInit();
  if (QX_Tessel_Init() != SUCCESS) return 1;
  return QX_Tessel_Run() == SUCCESS ? 0 : 1;
}
