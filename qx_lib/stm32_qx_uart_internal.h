// The serial driver's port table: one row a port, with the board facts
// (USART, pins, alternate function, baud rate, interrupt number).
#pragma once

#include "stm32_qx_uart.h"
#include "stm32f4xx_periph.h"

struct UART_PIN_t {
  GPIO_TypeDef* PORT;
  const std::uint16_t PIN;    // pin mask
  const std::uint32_t CLK;    // the port's bit in the AHB1 clock-enable register
  const std::uint8_t SOURCE;  // pin number, for the alternate-function selector
};

struct UART_t {
  UART_NAME_t UART_NAME;
  const std::uint32_t CLK;  // the USART's bit in the APB1 or APB2 clock-enable register
  const std::uint8_t AF;    // alternate function that connects both pins
  USART_TypeDef* UART;
  const std::uint32_t BAUD;
  const std::uint8_t INT;  // interrupt number
  UART_PIN_t TX;
  UART_PIN_t RX;
};

extern "C" {
extern const UART_t UART[UART_COUNT];
// Brings up one port, steps 1 to 15 of QX_Uart_Init, and empties its ring.
void P_UART_InitRow(const UART_t* row, UART_RX_t* rx);
}
