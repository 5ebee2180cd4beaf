// Inside the serial console driver: the port table, one row a port with the
// board facts (USART, pins, alternate function, baud rate, interrupt number),
// and interrupt-driven reception into a ring per port that the rest of the
// system never reads.
#pragma once

#include "stm32_qx_uart.h"
#include "stm32f4xx_periph.h"

enum UART_RXSTATUS_t : std::uint8_t { RX_EMPTY = 0, RX_READY = 1, RX_FULL = 2 };

inline constexpr std::uint16_t RX_FIRST_CHR = 0x20;  // lowest accepted character
inline constexpr std::uint16_t RX_LAST_CHR = 0x7E;   // highest accepted character
inline constexpr std::uint16_t RX_END_CHR = 0x0D;    // carriage return, also accepted
inline constexpr int RX_BUF_SIZE = 50;

struct UART_RX_t {
  char rx_buffer[RX_BUF_SIZE];
  std::uint16_t wr_ptr;
  std::uint16_t rd_ptr;
  UART_RXSTATUS_t status;
};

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

static_assert(BOARD_CONSOLE.tx_port >= 'A' && BOARD_CONSOLE.tx_port <= 'D' && BOARD_CONSOLE.rx_port >= 'A' &&
                  BOARD_CONSOLE.rx_port <= 'D' && BOARD_CONSOLE.tx_pin < 16 && BOARD_CONSOLE.rx_pin < 16,
              "the console's pins are on ports A to D, pins 0 to 15");

extern "C" {
// The port table, one row a port (stm32_qx_uart.cpp), and a receive ring
// for each row.
extern const UART_t UART[];
extern UART_RX_t UART_RX[];

// Brings up one port (clocks, pins, frame, divider, receive interrupt) and
// empties its ring; QX_Uart_Init runs it for every row of the table.
void P_UART_InitRow(const UART_t* row, UART_RX_t* rx);

// Receive path: the handlers hand each byte to P_UART_RX_INT, which finds the
// row by interrupt number and stores the byte with P_UART_Receive.
void P_UART_RX_INT(std::uint8_t int_nr, std::uint16_t wert);
void P_UART_Receive(UART_NAME_t uart, std::uint16_t wert);

void USART1_IRQHandler(void);
void USART2_IRQHandler(void);
void USART3_IRQHandler(void);
void UART4_IRQHandler(void);
void UART5_IRQHandler(void);
void USART6_IRQHandler(void);
}
