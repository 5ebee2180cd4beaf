// The porting contract of the peripheral layer: what each platform folder
// (platform/chip for the chip, platform/host_standin for the host stand-in)
// supplies through its periph_platform.h, which the build finds on its
// include path.
// - PERIPH_BLOCK(type, address): the one place where an address becomes a
//   register block;
// - periph_on_call: told of every operation before its register work, with
//   its block, its two number arguments and its initialisation record;
// - periph_wait_tick: called once per poll by code that busy-waits on a
//   hardware flag.
#pragma once

#include <cstdint>

// The operations, as each tells the platform of its call.
enum class PeriphCall : std::uint8_t {
  RCC_AHB1PeriphClockCmd,
  RCC_APB1PeriphClockCmd,
  RCC_APB2PeriphClockCmd,
  RCC_GetClocksFreq,
  GPIO_Init,
  GPIO_PinAFConfig,
  USART_Init,
  USART_OverSampling8Cmd,
  USART_Cmd,
  USART_ITConfig,
  USART_GetFlagStatus,
  USART_SendData,
  USART_GetITStatus,
  USART_ReceiveData,
  NVIC_Init,
};

extern "C" {
void periph_on_call(PeriphCall call, const void* block, std::uint32_t a = 0, std::uint32_t b = 0,
                    const void* init = nullptr);
void periph_wait_tick(void);
}
