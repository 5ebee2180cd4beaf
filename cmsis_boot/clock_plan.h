// The clock tree worked out from the board's crystal (board.h) at compile
// time: PLL M, N, P and Q for a 168 MHz system clock and 48 MHz for USB, the
// bus prescalers and the flash wait states, each proven against the chip's
// ranges (RM0090, "Reset and clock control" and "Embedded flash memory").
// A crystal that cannot give them stops the build with the board's name and
// the range it misses.
#pragma once

#include <cstdint>

#include "stm32f4xx_periph.h"

namespace clock_plan {

inline constexpr std::uint32_t MHZ = 1000000;
inline constexpr std::uint32_t SYSCLK_HZ = 168 * MHZ;
inline constexpr std::uint32_t USB_HZ = 48 * MHZ;  // PLL48CK, for USB OTG FS, SDIO and the RNG

// RM0090, "RCC PLL configuration register": the ranges of each field and of
// the frequencies between them.
inline constexpr std::uint32_t PLLM_MIN = 2, PLLM_MAX = 63;
inline constexpr std::uint32_t PLLN_MIN = 50, PLLN_MAX = 432;
inline constexpr std::uint32_t PLLQ_MIN = 2, PLLQ_MAX = 15;
inline constexpr std::uint32_t VCO_IN_MIN = 1 * MHZ, VCO_IN_MAX = 2 * MHZ;
inline constexpr std::uint32_t VCO_OUT_MIN = 100 * MHZ, VCO_OUT_MAX = 432 * MHZ;
// RM0090, "Clock tree" and the datasheet's operating conditions.
inline constexpr std::uint32_t HCLK_MAX = 168 * MHZ;
inline constexpr std::uint32_t PCLK1_MAX = 42 * MHZ;
inline constexpr std::uint32_t PCLK2_MAX = 84 * MHZ;
// RM0090, "Number of wait states according to CPU clock frequency", at 2.7
// to 3.6 V: one wait state more for every 30 MHz of HCLK.
inline constexpr std::uint32_t FLASH_WS_STEP_HZ = 30 * MHZ;

struct pll {
  std::uint32_t m, n, p, q;
};

// The largest M whose VCO input lies in 1-2 MHz (the lowest input, which
// gives today's M = 8 from 8 MHz), or 0.
constexpr std::uint32_t pll_m_for(std::uint32_t hse) {
  for (std::uint32_t m = PLLM_MAX; m >= PLLM_MIN; --m) {
    const std::uint64_t in_times_m = hse;  // VCO input = hse / m
    if (in_times_m >= std::uint64_t{VCO_IN_MIN} * m && in_times_m <= std::uint64_t{VCO_IN_MAX} * m) return m;
  }
  return 0;
}

// The smallest P (2, 4, 6 or 8) and the whole N that make 168 MHz from the
// VCO input hse / m with the VCO in range, or {m, 0, 0, 0}.
constexpr pll pll_np_for(std::uint32_t hse, std::uint32_t m) {
  for (std::uint32_t p = 2; p <= 8; p += 2) {
    const std::uint64_t vco_out = std::uint64_t{SYSCLK_HZ} * p;
    if (vco_out < VCO_OUT_MIN || vco_out > VCO_OUT_MAX) continue;
    if (m == 0 || (vco_out * m) % hse != 0) continue;
    const std::uint64_t n = vco_out * m / hse;
    if (n >= PLLN_MIN && n <= PLLN_MAX) return {m, static_cast<std::uint32_t>(n), p, 0};
  }
  return {m, 0, 0, 0};
}

// Q for exactly 48 MHz from the VCO, or 0.
constexpr std::uint32_t pll_q_for(std::uint32_t vco_out) {
  if (vco_out % USB_HZ != 0) return 0;
  const std::uint32_t q = vco_out / USB_HZ;
  return q >= PLLQ_MIN && q <= PLLQ_MAX ? q : 0;
}

constexpr pll pll_for(std::uint32_t hse) {
  pll plan = pll_np_for(hse, pll_m_for(hse));
  if (plan.n != 0) plan.q = pll_q_for(SYSCLK_HZ * plan.p);
  return plan;
}

// Flash wait states for an HCLK in the 2.7-3.6 V range.
constexpr std::uint32_t wait_states_for(std::uint32_t hclk) { return (hclk - 1) / FLASH_WS_STEP_HZ; }

inline constexpr pll PLL = pll_for(BOARD_HSE_HZ);

static_assert(pll_m_for(BOARD_HSE_HZ) != 0,
              "board " TESSEL_BOARD_NAME
              ": no PLLM of 2 to 63 brings the crystal to a VCO input of 1 to 2 MHz");
static_assert(pll_m_for(BOARD_HSE_HZ) == 0 || PLL.n != 0,
              "board " TESSEL_BOARD_NAME
              ": no whole PLLN of 50 to 432 makes 168 MHz (VCO output 100 to 432 MHz) from the crystal");
static_assert(PLL.n == 0 || PLL.q != 0,
              "board " TESSEL_BOARD_NAME ": no PLLQ of 2 to 15 gives 48 MHz from the VCO");

// The plan checked again, range by range, as a reader of RM0090 would (once
// there is one: without, the message above says what is missing).
inline constexpr bool FOUND = PLL.q != 0;
inline constexpr std::uint64_t VCO_IN_TIMES_M = BOARD_HSE_HZ;
inline constexpr std::uint64_t VCO_OUT_HZ = (FOUND ? std::uint64_t{BOARD_HSE_HZ} * PLL.n / PLL.m : 0);
static_assert(!FOUND || (PLL.m >= PLLM_MIN && PLL.m <= PLLM_MAX));
static_assert(!FOUND || (VCO_IN_TIMES_M >= std::uint64_t{VCO_IN_MIN} * PLL.m &&
                         VCO_IN_TIMES_M <= std::uint64_t{VCO_IN_MAX} * PLL.m),
              "VCO input 1 to 2 MHz");
static_assert(!FOUND || (PLL.n >= PLLN_MIN && PLL.n <= PLLN_MAX));
static_assert(!FOUND || (std::uint64_t{BOARD_HSE_HZ} * PLL.n % PLL.m == 0), "a whole VCO output");
static_assert(!FOUND || (VCO_OUT_HZ >= VCO_OUT_MIN && VCO_OUT_HZ <= VCO_OUT_MAX),
              "VCO output 100 to 432 MHz");
static_assert(!FOUND || (PLL.p == 2 || PLL.p == 4 || PLL.p == 6 || PLL.p == 8));
static_assert(!FOUND || (VCO_OUT_HZ / PLL.p == SYSCLK_HZ && VCO_OUT_HZ % PLL.p == 0), "system clock 168 MHz");
static_assert(!FOUND || (PLL.q >= PLLQ_MIN && PLL.q <= PLLQ_MAX));
static_assert(!FOUND || (VCO_OUT_HZ / PLL.q == USB_HZ && VCO_OUT_HZ % PLL.q == 0), "48 MHz at Q");

// The buses: AHB at the system clock, APB1 a quarter, APB2 a half.
inline constexpr std::uint32_t AHB_DIV = 1, APB1_DIV = 4, APB2_DIV = 2;
static_assert(SYSCLK_HZ / AHB_DIV <= HCLK_MAX, "AHB at most 168 MHz");
static_assert(SYSCLK_HZ / AHB_DIV / APB1_DIV <= PCLK1_MAX, "APB1 at most 42 MHz");
static_assert(SYSCLK_HZ / AHB_DIV / APB2_DIV <= PCLK2_MAX, "APB2 at most 84 MHz");
// The register fields say the same dividers (PPRE: 0b100 = /2, 0b101 = /4).
static_assert(RCC_CFGR_PPRE1_DIV4 >> RCC_CFGR_PPRE1_Pos == 0x5 &&
              RCC_CFGR_PPRE2_DIV2 >> RCC_CFGR_PPRE2_Pos == 0x4);

inline constexpr std::uint32_t PLLCFGR = (PLL.m << RCC_PLLCFGR_PLLM_Pos) | (PLL.n << RCC_PLLCFGR_PLLN_Pos) |
                                         (((PLL.p >> 1) - 1) << RCC_PLLCFGR_PLLP_Pos) |
                                         RCC_PLLCFGR_PLLSRC_HSE | (PLL.q << RCC_PLLCFGR_PLLQ_Pos);

inline constexpr std::uint32_t WAIT_STATES = wait_states_for(SYSCLK_HZ / AHB_DIV);
static_assert(WAIT_STATES == FLASH_ACR_LATENCY_5WS, "5 wait states at 150 to 168 MHz, 2.7 to 3.6 V");
inline constexpr std::uint32_t FLASH_ACR = FLASH_ACR_ICEN | FLASH_ACR_DCEN | WAIT_STATES;

}  // namespace clock_plan
