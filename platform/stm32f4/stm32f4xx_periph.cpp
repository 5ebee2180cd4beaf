// Peripheral operations on the chip's registers.
#include "periph_logic.h"

extern "C" {

// The chip ignores writes to an unclocked port, so open its gate here before GPIO_Init or
// GPIO_PinAFConfig.
void RCC_AHB1PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  periph_logic::clock_cmd(RCC->AHB1ENR, mask, state);
}
void RCC_APB1PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  periph_logic::clock_cmd(RCC->APB1ENR, mask, state);
}
void RCC_APB2PeriphClockCmd(std::uint32_t mask, FunctionalState state) {
  periph_logic::clock_cmd(RCC->APB2ENR, mask, state);
}
void RCC_GetClocksFreq(RCC_ClocksTypeDef* clocks) { periph_logic::get_clocks_freq(clocks); }
void GPIO_Init(GPIO_TypeDef* port, GPIO_InitTypeDef* init) { periph_logic::gpio_init(port, init); }
void GPIO_PinAFConfig(GPIO_TypeDef* port, std::uint16_t source, std::uint8_t af) {
  periph_logic::gpio_pin_af_config(port, source, af);
}
void USART_Init(USART_TypeDef* usart, USART_InitTypeDef* init) { periph_logic::usart_init(usart, init); }
// Call before USART_Init, since the baud divider depends on OVER8: 115200 baud from 42 MHz takes
// BRR 0x16C with 16-fold oversampling but 0x2D5 with 8-fold.
void USART_OverSampling8Cmd(USART_TypeDef* usart, FunctionalState state) {
  periph_logic::usart_cr1_bit(usart, USART_CR1_OVER8, state);
}
void USART_Cmd(USART_TypeDef* usart, FunctionalState state) {
  periph_logic::usart_cr1_bit(usart, USART_CR1_UE, state);
}
// The selector packs its target: USART_IT_RXNE, 0x0525, has 1 in [7:5] for CR1 and 5 in [4:0] for
// the RXNEIE bit.
void USART_ITConfig(USART_TypeDef* usart, std::uint16_t it, FunctionalState state) {
  periph_logic::usart_it_config(usart, it, state);
}
FlagStatus USART_GetFlagStatus(USART_TypeDef* usart, std::uint16_t flag) {
  return periph_logic::usart_get_flag_status(usart, flag);
}
// Wait for TXE first; a write while it is clear overwrites the byte still waiting in DR.
void USART_SendData(USART_TypeDef* usart, std::uint16_t data) { periph_logic::usart_send_data(usart, data); }
ITStatus USART_GetITStatus(USART_TypeDef* usart, std::uint16_t it) {
  return periph_logic::usart_get_it_status(usart, it);
}
// Reading DR also clears RXNE, without which the receive interrupt would fire again at once.
std::uint16_t USART_ReceiveData(USART_TypeDef* usart) { return periph_logic::usart_receive_data(usart); }
void NVIC_Init(NVIC_InitTypeDef* init) { periph_logic::nvic_init(init); }
void periph_wait_tick(void) {}

}  // extern "C"
