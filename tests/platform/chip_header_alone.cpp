// The chip's platform header compiles on its own, ahead of the peripheral
// layer's header (a build failure, not a test run, reports it).
#include "chip/periph_platform.h"

void chip_platform_header_alone() {
  periph_on_call(PeriphCall::NVIC_Init, nullptr, 0, 0, nullptr);
  periph_wait_tick();
}
