// The peripheral operations, written once on the register blocks of
// stm32f4xx_periph.h: on the chip they reach its registers, in the host build
// the stand-in's blocks in ordinary memory, so the host tests check this code.
// Each operation first tells the platform (periph_on_call), which on the chip
// is nothing at all.
#include "stm32f4xx_periph.h"

namespace {

void clock_cmd(volatile std::uint32_t& enable_register, std::uint32_t mask, FunctionalState state) {
  if (state != DISABLE)
    reg_set(enable_register, mask);
  else
    reg_clear(enable_register, mask);
}

// Shift of the AHB prescaler field values 0..15 and, in the first eight
// entries, of the APB prescaler field values 0..7.
constexpr std::uint8_t prescaler_shift[16] = {0, 0, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4, 6, 7, 8, 9};

void get_clocks_freq(RCC_ClocksTypeDef* clocks) {
  const std::uint32_t cfgr = RCC->CFGR;
  std::uint32_t sysclk = HSI_VALUE;
  switch (cfgr & RCC_CFGR_SWS) {
    case RCC_CFGR_SWS_HSE: sysclk = HSE_VALUE; break;
    case RCC_CFGR_SWS_PLL: {
      const std::uint32_t pllcfgr = RCC->PLLCFGR;
      const std::uint32_t source = (pllcfgr & RCC_PLLCFGR_PLLSRC_HSE) != 0 ? HSE_VALUE : HSI_VALUE;
      const std::uint32_t m = (pllcfgr & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos;
      const std::uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos;
      const std::uint32_t p = (((pllcfgr & RCC_PLLCFGR_PLLP) >> RCC_PLLCFGR_PLLP_Pos) + 1) * 2;
      // M = 0 is a forbidden setting; keep the division defined.
      sysclk = m == 0 ? 0 : (source / m) * n / p;
      break;
    }
    default: break;
  }
  clocks->SYSCLK_Frequency = sysclk;
  clocks->HCLK_Frequency = sysclk >> prescaler_shift[(cfgr & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
  clocks->PCLK1_Frequency =
      clocks->HCLK_Frequency >> prescaler_shift[(cfgr & RCC_CFGR_PPRE1) >> RCC_CFGR_PPRE1_Pos];
  clocks->PCLK2_Frequency =
      clocks->HCLK_Frequency >> prescaler_shift[(cfgr & RCC_CFGR_PPRE2) >> RCC_CFGR_PPRE2_Pos];
}

void gpio_init(GPIO_TypeDef* port, const GPIO_InitTypeDef* init) {
  for (std::uint32_t pin = 0; pin < 16; ++pin) {
    if ((init->GPIO_Pin & (1u << pin)) == 0) continue;
    const std::uint32_t two = pin * 2;
    if (init->GPIO_Mode == GPIO_Mode_OUT || init->GPIO_Mode == GPIO_Mode_AF) {
      port->OSPEEDR = (port->OSPEEDR & ~(0x3u << two)) | (std::uint32_t{init->GPIO_Speed} << two);
      port->OTYPER = (port->OTYPER & ~(1u << pin)) | (std::uint32_t{init->GPIO_OType} << pin);
    }
    port->MODER = (port->MODER & ~(0x3u << two)) | (std::uint32_t{init->GPIO_Mode} << two);
    port->PUPDR = (port->PUPDR & ~(0x3u << two)) | (std::uint32_t{init->GPIO_PuPd} << two);
  }
}

void gpio_pin_af_config(GPIO_TypeDef* port, std::uint16_t source, std::uint8_t af) {
  const std::uint32_t shift = (source & 0x7u) * 4;
  volatile std::uint32_t& afr = port->AFR[(source >> 3) & 0x1u];
  afr = (afr & ~(0xFu << shift)) | (std::uint32_t{af & 0xFu} << shift);
}

// Baud-rate register for a bus clock: 100 times the divider, truncated, then
// the mantissa in [15:4] and the rounded fraction in [2:0] (8-fold
// oversampling) or [3:0] (16-fold). 25 * fck stays within 32 bits for every
// bus clock of the chip (at most 84 MHz).
std::uint32_t baud_register(std::uint32_t fck, std::uint32_t baud, bool over8) {
  if (baud == 0) return 0;
  const std::uint32_t d = (25u * fck) / ((over8 ? 2u : 4u) * baud);
  const std::uint32_t mantissa = d / 100;
  const std::uint32_t hundredths = d - 100 * mantissa;
  const std::uint32_t fraction =
      over8 ? ((hundredths * 8 + 50) / 100) & 0x07u : ((hundredths * 16 + 50) / 100) & 0x0Fu;
  return (mantissa << USART_BRR_DIV_Mantissa_Pos) | fraction;
}

void usart_init(USART_TypeDef* usart, const USART_InitTypeDef* init) {
  usart->CR2 = (usart->CR2 & ~USART_CR2_STOP) | init->USART_StopBits;
  usart->CR1 = (usart->CR1 & ~(USART_CR1_M | USART_CR1_PCE | USART_CR1_PS | USART_CR1_TE | USART_CR1_RE)) |
               init->USART_WordLength | init->USART_Parity | init->USART_Mode;
  usart->CR3 = (usart->CR3 & ~(USART_CR3_RTSE | USART_CR3_CTSE)) | init->USART_HardwareFlowControl;
  RCC_ClocksTypeDef clocks;
  RCC_GetClocksFreq(&clocks);
  const std::uint32_t fck = usart_on_apb2(usart) ? clocks.PCLK2_Frequency : clocks.PCLK1_Frequency;
  usart->BRR = baud_register(fck, init->USART_BaudRate, (usart->CR1 & USART_CR1_OVER8) != 0);
}

void usart_cr1_bit(USART_TypeDef* usart, std::uint32_t bit, FunctionalState state) {
  if (state != DISABLE)
    reg_set(usart->CR1, bit);
  else
    reg_clear(usart->CR1, bit);
}

volatile std::uint32_t* usart_it_register(USART_TypeDef* usart, std::uint16_t it) {
  switch ((it >> 5) & 0x7u) {
    case 1: return &usart->CR1;
    case 2: return &usart->CR2;
    case 3: return &usart->CR3;
    default: return nullptr;
  }
}

void usart_it_config(USART_TypeDef* usart, std::uint16_t it, FunctionalState state) {
  volatile std::uint32_t* reg = usart_it_register(usart, it);
  if (reg == nullptr) return;
  const std::uint32_t mask = 1u << (it & 0x1Fu);
  if (state != DISABLE)
    reg_set(*reg, mask);
  else
    reg_clear(*reg, mask);
}

// Pre-emption and sub-priority share the implemented priority bits as the
// priority grouping in AIRCR divides them; the result sits in the top bits of
// the line's priority byte.
void nvic_init(const NVIC_InitTypeDef* init) {
  const std::uint32_t line = init->NVIC_IRQChannel;
  if (line >= sizeof NVIC->IP) return;
  if (init->NVIC_IRQChannelCmd != DISABLE) {
    const std::uint32_t group = (SCB->AIRCR & SCB_AIRCR_PRIGROUP) >> SCB_AIRCR_PRIGROUP_Pos;
    // PRIGROUP g puts the priority byte's bits [g:0] into the sub-priority;
    // with four implemented bits [7:4], g up to 3 leaves all four to
    // pre-emption and each step above moves one to the sub-priority.
    const std::uint32_t sub_bits = group > 3 ? group - 3 : 0;
    const std::uint32_t pre_bits = NVIC_PRIO_BITS - (sub_bits > NVIC_PRIO_BITS ? NVIC_PRIO_BITS : sub_bits);
    const std::uint32_t pre = init->NVIC_IRQChannelPreemptionPriority & ((1u << pre_bits) - 1);
    const std::uint32_t sub = init->NVIC_IRQChannelSubPriority & ((1u << sub_bits) - 1);
    NVIC->IP[line] = static_cast<std::uint8_t>(((pre << sub_bits) | sub) << (8 - NVIC_PRIO_BITS));
    NVIC->ISER[line >> 5] = 1u << (line & 0x1Fu);
  } else {
    NVIC->ICER[line >> 5] = 1u << (line & 0x1Fu);
  }
}

}  // namespace

extern "C" {

void RCC_AHB1PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  periph_on_call(PeriphCall::RCC_AHB1PeriphClockCmd, nullptr, mask, state);
  clock_cmd(RCC->AHB1ENR, mask, state);
}

void RCC_APB1PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  periph_on_call(PeriphCall::RCC_APB1PeriphClockCmd, nullptr, mask, state);
  clock_cmd(RCC->APB1ENR, mask, state);
}

void RCC_APB2PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  periph_on_call(PeriphCall::RCC_APB2PeriphClockCmd, nullptr, mask, state);
  clock_cmd(RCC->APB2ENR, mask, state);
}

void RCC_GetClocksFreq(RCC_ClocksTypeDef* clocks) {
  periph_on_call(PeriphCall::RCC_GetClocksFreq, nullptr);
  get_clocks_freq(clocks);
}

void GPIO_Init(GPIO_TypeDef* port, GPIO_InitTypeDef* init) {
  periph_on_call(PeriphCall::GPIO_Init, port, 0, 0, init);
  gpio_init(port, init);
}

void GPIO_PinAFConfig(GPIO_TypeDef* port, std::uint16_t source, std::uint8_t af) {
  periph_on_call(PeriphCall::GPIO_PinAFConfig, port, source, af);
  gpio_pin_af_config(port, source, af);
}

void USART_Init(USART_TypeDef* usart, USART_InitTypeDef* init) {
  periph_on_call(PeriphCall::USART_Init, usart, 0, 0, init);
  usart_init(usart, init);
}

void USART_OverSampling8Cmd(USART_TypeDef* usart, FunctionalState state) {
  periph_on_call(PeriphCall::USART_OverSampling8Cmd, usart, state);
  usart_cr1_bit(usart, USART_CR1_OVER8, state);
}

void USART_Cmd(USART_TypeDef* usart, FunctionalState state) {
  periph_on_call(PeriphCall::USART_Cmd, usart, state);
  usart_cr1_bit(usart, USART_CR1_UE, state);
}

void USART_ITConfig(USART_TypeDef* usart, std::uint16_t it, FunctionalState state) {
  periph_on_call(PeriphCall::USART_ITConfig, usart, it, state);
  usart_it_config(usart, it, state);
}

FlagStatus USART_GetFlagStatus(USART_TypeDef* usart, std::uint16_t flag) {
  periph_on_call(PeriphCall::USART_GetFlagStatus, usart, flag);
  return (usart->SR & flag) != 0 ? SET : RESET;
}

void USART_SendData(USART_TypeDef* usart, std::uint16_t data) {
  periph_on_call(PeriphCall::USART_SendData, usart, data);
  usart->DR = data & USART_DR_MASK;
}

ITStatus USART_GetITStatus(USART_TypeDef* usart, std::uint16_t it) {
  periph_on_call(PeriphCall::USART_GetITStatus, usart, it);
  const volatile std::uint32_t* reg = usart_it_register(usart, it);
  if (reg == nullptr) return RESET;
  const bool enabled = (*reg & (1u << (it & 0x1Fu))) != 0;
  const bool pending = (usart->SR & (1u << ((it >> 8) & 0x1Fu))) != 0;
  return enabled && pending ? SET : RESET;
}

std::uint16_t USART_ReceiveData(USART_TypeDef* usart) {
  periph_on_call(PeriphCall::USART_ReceiveData, usart);
  return static_cast<std::uint16_t>(usart->DR & USART_DR_MASK);
}

void NVIC_Init(NVIC_InitTypeDef* init) {
  periph_on_call(PeriphCall::NVIC_Init, nullptr, 0, 0, init);
  nvic_init(init);
}

}  // extern "C"
