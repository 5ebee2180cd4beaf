// Host stand-in of the peripheral layer: register blocks in ordinary memory,
// a record of the operations called, a sink for transmitted bytes and a way
// to deliver a received byte through the USART's interrupt handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stm32f4xx_periph.h"

namespace periph_host {

// Registers to their reset values, no crystal, recording off and emptied,
// transmitted bytes to standard output.
void reset();

// While on, every operation appends one line, such as
// "RCC_AHB1PeriphClockCmd(0x00000001, ENABLE)", to the record.
void record_calls(bool on);
const std::vector<std::string>& calls();
void clear_calls();

// Receives every byte written to a USART's data register.
using TxSink = std::function<void(const USART_TypeDef* usart, std::uint16_t data)>;
void set_tx_sink(TxSink sink);

// With a crystal fitted the clock controller reports the oscillator ready
// once it is switched on; without one it never does.
void fit_crystal(bool fitted);

// How often code has polled a hardware flag (periph_wait_tick) since reset.
unsigned long wait_ticks();

// A byte arrives on a USART: it lands in the data register, and if the
// USART's receive interrupt and its NVIC line are enabled the line's handler
// runs, as the interrupt would. Returns whether a handler ran.
bool deliver_rx(USART_TypeDef* usart, std::uint16_t data);

// Name of a register block, such as "USART2", or its address in hex.
std::string block_name(const void* block);

}  // namespace periph_host
