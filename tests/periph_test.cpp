// The clock set-up and the peripheral operations on the host's register
// blocks: the very register code the chip runs.
#include <gtest/gtest.h>

#include <string>

#include "periph_host.h"
#include "stm32_qx_uart.h"
#include "system_stm32f4xx.h"

namespace {

// The register blocks outlive a test, so each one starts and ends with a reset. After it no
// crystal is fitted, and the clock registers stand for the 16 MHz internal oscillator.
class PeriphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    periph_host::reset();
    periph_host::set_tx_sink([](const USART_TypeDef*, std::uint16_t) {});
  }
  void TearDown() override { periph_host::reset(); }

  static RCC_ClocksTypeDef clocks() {
    RCC_ClocksTypeDef c{};
    RCC_GetClocksFreq(&c);
    return c;
  }
};

// The 8 MHz crystal feeds the PLL: PLLCFGR holds M = 8, N = 336 and P = 2, so 8 / 8 * 336 / 2 =
// 168 MHz.
TEST_F(PeriphTest, CrystalRunsThePllAt168MHz) {
  periph_host::fit_crystal(true);
  SystemInit();
  const RCC_ClocksTypeDef c = clocks();
  EXPECT_EQ(c.SYSCLK_Frequency, 168000000u);
  EXPECT_EQ(c.HCLK_Frequency, 168000000u);
  EXPECT_EQ(c.PCLK1_Frequency, 42000000u);
  EXPECT_EQ(c.PCLK2_Frequency, 84000000u);
  EXPECT_EQ(RCC->PLLCFGR, 0x07405408u);
  EXPECT_EQ(RCC->CFGR & RCC_CFGR_SW, RCC_CFGR_SW_PLL);
  EXPECT_EQ(FLASH->ACR, 0x605u);
  EXPECT_NE(RCC->APB1ENR & RCC_APB1ENR_PWREN, 0u);
  EXPECT_NE(PWR->CR & PWR_CR_VOS, 0u);
  EXPECT_EQ(SCB->VTOR, 0x08000000u);

  // Has to follow SystemInit, since the divisor comes from the bus clock in force: 42 MHz / (8 *
  // 45.625) is about 115,068 baud, the low digit counting eighths.
  QX_Uart_Init();
  EXPECT_EQ(USART2->BRR, 0x02D5u);  // 45 + 5/8 at 42 MHz
}

TEST_F(PeriphTest, WithoutACrystalTheChipStaysOnTheInternalOscillator) {
  SystemInit();
  // The crystal is polled 1280 times before the fall-back.
  EXPECT_EQ(periph_host::wait_ticks(), 1280u);
  const RCC_ClocksTypeDef c = clocks();
  EXPECT_EQ(c.SYSCLK_Frequency, 16000000u);
  EXPECT_EQ(c.HCLK_Frequency, 16000000u);
  EXPECT_EQ(c.PCLK1_Frequency, 16000000u);
  EXPECT_EQ(c.PCLK2_Frequency, 16000000u);
  // Zero selects the internal oscillator and undivided buses, hence the four equal frequencies
  // above.
  EXPECT_EQ(RCC->CFGR, 0u);
  EXPECT_EQ(RCC->PLLCFGR, 0x24003010u);
  EXPECT_EQ(FLASH->ACR, 0u);
  EXPECT_EQ(SCB->VTOR, 0x08000000u);

  QX_Uart_Init();
  EXPECT_EQ(USART2->BRR, 0x0113u);  // 17 + 3/8 at 16 MHz
}

// With no crystal fitted the PLL stays off, so the end state shows what SystemInit cleared and not
// a new PLL set-up.
TEST_F(PeriphTest, SystemInitFirstResetsTheClockTree) {
  RCC->CFGR = 0xFFFF;
  RCC->PLLCFGR = 0;
  RCC->CIR = 0x00FF0000;
  reg_set(RCC->CR, RCC_CR_HSEBYP | RCC_CR_CSSON);
  SystemInit();
  EXPECT_EQ(RCC->CIR, 0u);
  EXPECT_EQ(RCC->CR & (RCC_CR_HSEBYP | RCC_CR_CSSON | RCC_CR_PLLON), 0u);
  EXPECT_NE(RCC->CR & RCC_CR_HSION, 0u);
}

struct ClockCase {
  const char* name;
  std::uint32_t cfgr;
  std::uint32_t pllcfgr;
  std::uint32_t sysclk, hclk, pclk1, pclk2;
};

// Takes WithParamInterface rather than TestWithParam, which would bring in a second
// ::testing::Test base.
class ClockQuery : public PeriphTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockQuery, ReadsTheRegistersAsTheyStand) {
  const ClockCase& c = GetParam();
  // Written directly, without SystemInit. The rows name the clock source in the SWS status bits
  // and leave the SW request bits 0.
  RCC->CFGR = c.cfgr;
  RCC->PLLCFGR = c.pllcfgr;
  const RCC_ClocksTypeDef got = clocks();
  EXPECT_EQ(got.SYSCLK_Frequency, c.sysclk);
  EXPECT_EQ(got.HCLK_Frequency, c.hclk);
  EXPECT_EQ(got.PCLK1_Frequency, c.pclk1);
  EXPECT_EQ(got.PCLK2_Frequency, c.pclk2);
}

// In pll_from_hsi_p4, M = 16, N = 192 and a P field of 1, meaning 4, give 16 / 16 * 192 / 4 = 48
// MHz. In ahb_div2_apb_div16, HCLK is 8 MHz, PCLK1 that over 16 and PCLK2 that over 8.
INSTANTIATE_TEST_SUITE_P(
    Periph, ClockQuery,
    ::testing::Values(ClockCase{"hsi", 0x0, 0x24003010, 16000000, 16000000, 16000000, 16000000},
                      ClockCase{"hse", RCC_CFGR_SWS_HSE, 0x24003010, 8000000, 8000000, 8000000, 8000000},
                      ClockCase{"pll_168", RCC_CFGR_SWS_PLL | RCC_CFGR_PPRE1_DIV4 | RCC_CFGR_PPRE2_DIV2,
                                0x07405408, 168000000, 168000000, 42000000, 84000000},
                      ClockCase{"pll_from_hsi_p4", RCC_CFGR_SWS_PLL, (16u << 0) | (192u << 6) | (1u << 16),
                                48000000, 48000000, 48000000, 48000000},
                      ClockCase{"ahb_div2_apb_div16", (0x8u << 4) | (0x7u << 10) | (0x6u << 13), 0, 16000000,
                                8000000, 500000, 1000000},
                      ClockCase{"ahb_div512", 0xFu << 4, 0, 16000000, 31250, 31250, 31250},
                      ClockCase{"pll_m_zero_is_no_division_by_zero", RCC_CFGR_SWS_PLL, 0, 0, 0, 0, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PeriphTest, NvicPriorityFollowsTheGrouping) {
  struct Row {
    std::uint32_t prigroup;
    std::uint8_t pre, sub, ip;
  };
  // The four priority bits sit in the upper half of the byte, and the group splits them. Group 5
  // gives two to each part: 1 << 2 | 1 = 5, so 0x50. Group 0 drops the subpriority, group 7 the
  // preemption part.
  const Row rows[] = {{0, 0, 0, 0x00}, {0, 3, 1, 0x30}, {3, 15, 0, 0xF0}, {5, 1, 1, 0x50}, {7, 3, 2, 0x20}};
  for (const Row& row : rows) {
    SCB->AIRCR = row.prigroup << SCB_AIRCR_PRIGROUP_Pos;
    NVIC_InitTypeDef init{USART2_IRQn, row.pre, row.sub, ENABLE};
    NVIC_Init(&init);
    EXPECT_EQ(NVIC->IP[USART2_IRQn], row.ip) << "group " << row.prigroup;
  }
  // USART2_IRQn is 38, so word 1, bit 38 - 32 = 6.
  EXPECT_EQ(NVIC->ISER[1], 1u << 6);
  NVIC_InitTypeDef off{USART6_IRQn, 0, 0, DISABLE};
  NVIC_Init(&off);
  EXPECT_EQ(NVIC->ICER[2], 1u << (USART6_IRQn - 64));
}

TEST_F(PeriphTest, InterruptStatusNeedsEnableAndFlag) {
  EXPECT_EQ(USART_GetITStatus(USART2, USART_IT_RXNE), RESET);
  reg_set(USART2->SR, USART_SR_RXNE);
  EXPECT_EQ(USART_GetITStatus(USART2, USART_IT_RXNE), RESET);
  USART_ITConfig(USART2, USART_IT_RXNE, ENABLE);
  EXPECT_EQ(USART2->CR1, USART_CR1_RXNEIE);
  EXPECT_EQ(USART_GetITStatus(USART2, USART_IT_RXNE), SET);
  EXPECT_EQ(USART_GetFlagStatus(USART2, USART_FLAG_TXE), SET);
  // All nine bits must come back; reading them also clears RXNE, which the last check sees.
  USART2->DR = 0x1FF;
  EXPECT_EQ(USART_ReceiveData(USART2), 0x1FF);
  EXPECT_EQ(USART_GetITStatus(USART2, USART_IT_RXNE), RESET);
}

TEST_F(PeriphTest, UsartInitProgramsTheFrame) {
  // Stale bits that USART_Init must clear. The exact comparison of CR1 below also shows that it
  // leaves the enable bit UE unset.
  USART2->CR1 = USART_CR1_M | USART_CR1_PCE | USART_CR1_PS;
  USART2->CR2 = USART_CR2_STOP;
  USART2->CR3 = USART_CR3_RTSE | USART_CR3_CTSE;
  USART_InitTypeDef init{9600,
                         USART_WordLength_8b,
                         USART_StopBits_1,
                         USART_Parity_No,
                         USART_Mode_Rx | USART_Mode_Tx,
                         USART_HardwareFlowControl_None};
  USART_Init(USART2, &init);
  EXPECT_EQ(USART2->CR1, USART_CR1_RE | USART_CR1_TE);
  EXPECT_EQ(USART2->CR2, 0u);
  EXPECT_EQ(USART2->CR3, 0u);
  // 16-fold oversampling at 16 MHz: 104 + 3/16.
  EXPECT_EQ(USART2->BRR, (104u << 4) | 3u);
}

}  // namespace
