/*
 * Puts the clock tree back on the internal oscillator, then tries to raise it through crystal and
 * PLL, in that order because SetSysClock ORs its prescalers into the CFGR that SystemInit has
 * zeroed.
 */
#include "system_stm32f4xx.h"

#include "clock_plan.h"
#include "stm32f4xx_periph.h"

namespace {

constexpr std::uint32_t HSE_STARTUP_TIMEOUT = 0x500;  // polls, not time
constexpr std::uint32_t VECT_TAB_OFFSET = 0x00;

void SetSysClock() {
  volatile std::uint32_t StartUpCounter = 0;
  volatile std::uint32_t HSEStatus = 0;

  reg_set(RCC->CR, RCC_CR_HSEON);
  do {
    periph_wait_tick();
    HSEStatus = RCC->CR & RCC_CR_HSERDY;
    StartUpCounter = StartUpCounter + 1;
  } while (HSEStatus == 0 && StartUpCounter < HSE_STARTUP_TIMEOUT);
  // Reads the flag afresh, so a crystal that becomes ready just as the polls run out still counts.
  HSEStatus = (RCC->CR & RCC_CR_HSERDY) != 0 ? 1 : 0;
  if (HSEStatus != 1) return;  // stay on the internal oscillator, every prescaler 1

  reg_set(RCC->APB1ENR, RCC_APB1ENR_PWREN);
  reg_set(PWR->CR, PWR_CR_VOS);
  reg_set(RCC->CFGR, RCC_CFGR_HPRE_DIV1);
  // With the PLL at 168 MHz, APB2 gets 84 MHz and APB1 below gets 42 MHz, set before the switch.
  reg_set(RCC->CFGR, RCC_CFGR_PPRE2_DIV2);
  reg_set(RCC->CFGR, RCC_CFGR_PPRE1_DIV4);
  RCC->PLLCFGR = clock_plan::PLLCFGR;
  reg_set(RCC->CR, RCC_CR_PLLON);
  while ((RCC->CR & RCC_CR_PLLRDY) == 0) periph_wait_tick();
  // Wait states and caches before the core runs at 168 MHz.
  FLASH->ACR = clock_plan::FLASH_ACR;
  RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW) | RCC_CFGR_SW_PLL;
  while ((RCC->CFGR & RCC_CFGR_SWS) != RCC_CFGR_SWS_PLL) periph_wait_tick();
}

}  // namespace

extern "C" void SystemInit(void) {
  reg_set(RCC->CR, RCC_CR_HSION);
  // Moves the core off the crystal or PLL before the next line stops them.
  RCC->CFGR = 0;
  reg_clear(RCC->CR, RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLLON);
  RCC->PLLCFGR = RCC_PLLCFGR_RESET;
  reg_clear(RCC->CR, RCC_CR_HSEBYP);
  RCC->CIR = 0;
  SetSysClock();
  SCB->VTOR = FLASH_BASE | VECT_TAB_OFFSET;
}
