#include "system_stm32f4xx.h"

#include "stm32f4xx_periph.h"

namespace {

constexpr std::uint32_t HSE_STARTUP_TIMEOUT = 0x500;  // polls, not time
constexpr std::uint32_t VECT_TAB_OFFSET = 0x00;
// PLL from the 8 MHz crystal: M = 8, N = 336, P = 2, Q = 7.
// The PLL's input divided down to 1 MHz from the board's crystal.
constexpr std::uint32_t PLL_M = BOARD_HSE_HZ / 1000000;
static_assert(BOARD_HSE_HZ % 1000000 == 0 && PLL_M >= 2 && PLL_M <= 63, "a crystal of 2 to 63 whole MHz");
constexpr std::uint32_t PLL_N = 336;
constexpr std::uint32_t PLL_P = 2;
constexpr std::uint32_t PLL_Q = 7;
constexpr std::uint32_t PLLCFGR_168MHZ = (PLL_M << RCC_PLLCFGR_PLLM_Pos) | (PLL_N << RCC_PLLCFGR_PLLN_Pos) |
                                         (((PLL_P >> 1) - 1) << RCC_PLLCFGR_PLLP_Pos) |
                                         RCC_PLLCFGR_PLLSRC_HSE | (PLL_Q << RCC_PLLCFGR_PLLQ_Pos);
static_assert(PLLCFGR_168MHZ == 0x07405408);
constexpr std::uint32_t FLASH_ACR_168MHZ = FLASH_ACR_ICEN | FLASH_ACR_DCEN | FLASH_ACR_LATENCY_5WS;
static_assert(FLASH_ACR_168MHZ == 0x605);

void SetSysClock() {
  volatile std::uint32_t StartUpCounter = 0;
  volatile std::uint32_t HSEStatus = 0;

  reg_set(RCC->CR, RCC_CR_HSEON);
  do {
    periph_wait_tick();
    HSEStatus = RCC->CR & RCC_CR_HSERDY;
    StartUpCounter = StartUpCounter + 1;
  } while (HSEStatus == 0 && StartUpCounter < HSE_STARTUP_TIMEOUT);
  HSEStatus = (RCC->CR & RCC_CR_HSERDY) != 0 ? 1 : 0;
  if (HSEStatus != 1) return;  // stay on the internal oscillator, every prescaler 1

  reg_set(RCC->APB1ENR, RCC_APB1ENR_PWREN);
  reg_set(PWR->CR, PWR_CR_VOS);
  reg_set(RCC->CFGR, RCC_CFGR_HPRE_DIV1);
  reg_set(RCC->CFGR, RCC_CFGR_PPRE2_DIV2);
  reg_set(RCC->CFGR, RCC_CFGR_PPRE1_DIV4);
  RCC->PLLCFGR = PLLCFGR_168MHZ;
  reg_set(RCC->CR, RCC_CR_PLLON);
  while ((RCC->CR & RCC_CR_PLLRDY) == 0) periph_wait_tick();
  // Wait states and caches before the core runs at 168 MHz.
  FLASH->ACR = FLASH_ACR_168MHZ;
  RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW) | RCC_CFGR_SW_PLL;
  while ((RCC->CFGR & RCC_CFGR_SWS) != RCC_CFGR_SWS_PLL) periph_wait_tick();
}

}  // namespace

extern "C" void SystemInit(void) {
  reg_set(RCC->CR, RCC_CR_HSION);
  RCC->CFGR = 0;
  reg_clear(RCC->CR, RCC_CR_HSEON | RCC_CR_CSSON | RCC_CR_PLLON);
  RCC->PLLCFGR = RCC_PLLCFGR_RESET;
  reg_clear(RCC->CR, RCC_CR_HSEBYP);
  RCC->CIR = 0;
  SetSysClock();
  SCB->VTOR = FLASH_BASE | VECT_TAB_OFFSET;
}
