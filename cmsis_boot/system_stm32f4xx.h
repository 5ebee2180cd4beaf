// Clock set-up of the STM32F405/407: crystal and PLL to 168 MHz, or the
// internal 16 MHz oscillator when the crystal does not start.
#pragma once

extern "C" void SystemInit(void);
