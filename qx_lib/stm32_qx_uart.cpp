#include "stm32_qx_uart.h"

#include "stm32_qx_uart_internal.h"

namespace {

// The port table: one row a port, made of the board's facts (board.h). The
// console alone on this board. Its facts are worked out as constants first,
// so that the table is static data: only the register blocks' addresses are
// made pointers in it.
constexpr usart_facts console_usart = usart_facts_of(BOARD_CONSOLE.usart);
constexpr std::uintptr_t console_usart_block = console_usart.base;
constexpr std::uintptr_t console_tx_block = gpio_base(BOARD_CONSOLE.tx_port);
constexpr std::uintptr_t console_rx_block = gpio_base(BOARD_CONSOLE.rx_port);
constexpr std::uint32_t console_tx_clock = gpio_clock(BOARD_CONSOLE.tx_port);
constexpr std::uint32_t console_rx_clock = gpio_clock(BOARD_CONSOLE.rx_port);
constexpr std::uint16_t console_tx_pin = gpio_pin(BOARD_CONSOLE.tx_pin);
constexpr std::uint16_t console_rx_pin = gpio_pin(BOARD_CONSOLE.rx_pin);
static_assert(console_usart.base != 0, "the console's USART is one of 1 to 6");
static_assert(BOARD_CONSOLE.tx_port >= 'A' && BOARD_CONSOLE.tx_port <= 'D' && BOARD_CONSOLE.rx_port >= 'A' &&
                  BOARD_CONSOLE.rx_port <= 'D' && BOARD_CONSOLE.tx_pin < 16 && BOARD_CONSOLE.rx_pin < 16,
              "the console's pins are on ports A to D, pins 0 to 15");

}  // namespace

extern "C" {

const UART_t UART[] = {
    {COM2,
     console_usart.clock,
     console_usart.af,
     PERIPH_BLOCK(USART_TypeDef, console_usart_block),
     BOARD_CONSOLE.baud,
     console_usart.irq,
     {PERIPH_BLOCK(GPIO_TypeDef, console_tx_block), console_tx_pin, console_tx_clock,
      static_cast<std::uint8_t>(BOARD_CONSOLE.tx_pin)},
     {PERIPH_BLOCK(GPIO_TypeDef, console_rx_block), console_rx_pin, console_rx_clock,
      static_cast<std::uint8_t>(BOARD_CONSOLE.rx_pin)}},
};

}  // extern "C"

namespace {
constexpr int UART_COUNT = static_cast<int>(sizeof UART / sizeof UART[0]);
}  // namespace

extern "C" {

UART_RX_t UART_RX[UART_COUNT];

void QX_Uart_Init(void) {
  for (int nr = 0; nr < UART_COUNT; ++nr) P_UART_InitRow(&UART[nr], &UART_RX[nr]);
}

void P_UART_InitRow(const UART_t* row, UART_RX_t* rx) {
  const UART_t& port = *row;
  RCC_AHB1PeriphClockCmd(port.TX.CLK, ENABLE);
  RCC_AHB1PeriphClockCmd(port.RX.CLK, ENABLE);
  if (usart_on_apb2(port.UART))
    RCC_APB2PeriphClockCmd(port.CLK, ENABLE);
  else
    RCC_APB1PeriphClockCmd(port.CLK, ENABLE);

  // The alternate function is selected before the pins switch to it.
  GPIO_PinAFConfig(port.TX.PORT, port.TX.SOURCE, port.AF);
  GPIO_PinAFConfig(port.RX.PORT, port.RX.SOURCE, port.AF);
  GPIO_InitTypeDef gpio{};
  gpio.GPIO_Mode = GPIO_Mode_AF;
  gpio.GPIO_Speed = GPIO_Speed_100MHz;
  gpio.GPIO_OType = GPIO_OType_PP;
  gpio.GPIO_PuPd = GPIO_PuPd_UP;
  gpio.GPIO_Pin = port.TX.PIN;
  GPIO_Init(port.TX.PORT, &gpio);
  gpio.GPIO_Pin = port.RX.PIN;
  GPIO_Init(port.RX.PORT, &gpio);

  // USART_Init reads the oversampling setting when it computes the divider.
  USART_OverSampling8Cmd(port.UART, ENABLE);
  USART_InitTypeDef usart{};
  usart.USART_BaudRate = port.BAUD;
  usart.USART_WordLength = USART_WordLength_8b;
  usart.USART_StopBits = USART_StopBits_1;
  usart.USART_Parity = USART_Parity_No;
  usart.USART_HardwareFlowControl = USART_HardwareFlowControl_None;
  usart.USART_Mode = USART_Mode_Rx | USART_Mode_Tx;
  USART_Init(port.UART, &usart);
  USART_Cmd(port.UART, ENABLE);
  USART_ITConfig(port.UART, USART_IT_RXNE, ENABLE);

  NVIC_InitTypeDef nvic{};
  nvic.NVIC_IRQChannel = port.INT;
  nvic.NVIC_IRQChannelPreemptionPriority = 0;
  nvic.NVIC_IRQChannelSubPriority = 0;
  nvic.NVIC_IRQChannelCmd = ENABLE;
  NVIC_Init(&nvic);

  // A byte that arrived since the line was enabled is wiped here.
  rx->rx_buffer[0] = static_cast<char>(RX_END_CHR);
  rx->wr_ptr = 0;
  rx->rd_ptr = 0;
  rx->status = RX_EMPTY;
}

void QX_Uart_SendByte(UART_NAME_t uart, std::uint16_t wert) {
  if (uart >= UART_COUNT) return;
  while (USART_GetFlagStatus(UART[uart].UART, USART_FLAG_TXE) != SET) {
  }
  USART_SendData(UART[uart].UART, wert);
}

void P_UART_RX_INT(std::uint8_t int_nr, std::uint16_t wert) {
  for (int nr = 0; nr < UART_COUNT; ++nr) {
    if (UART[nr].INT == int_nr) {
      P_UART_Receive(static_cast<UART_NAME_t>(nr), wert);
      return;
    }
  }
}

void P_UART_Receive(UART_NAME_t uart, std::uint16_t wert) {
  if (uart >= UART_COUNT) return;
  UART_RX_t& rx = UART_RX[uart];
  std::uint16_t wr_pos = rx.wr_ptr;
  if (!((wert >= RX_FIRST_CHR && wert <= RX_LAST_CHR) || wert == RX_END_CHR)) return;
  // wr_ptr is kept in range, but the store must stay inside the ring whatever it holds.
  if (wr_pos >= RX_BUF_SIZE) wr_pos = 0;
  rx.rx_buffer[wr_pos] = static_cast<char>(wert & 0xFF);
  ++wr_pos;
  if (wr_pos >= RX_BUF_SIZE) wr_pos = 0;
  rx.wr_ptr = wr_pos;
  if (rx.wr_ptr == rx.rd_ptr) rx.status = RX_FULL;
}

}  // extern "C"

namespace {

void serve(USART_TypeDef* usart, std::uint8_t int_nr) {
  if (USART_GetITStatus(usart, USART_IT_RXNE) != SET) return;
  const std::uint16_t wert = USART_ReceiveData(usart);
  P_UART_RX_INT(int_nr, wert);
}

}  // namespace

extern "C" {
void USART1_IRQHandler(void) { serve(USART1, USART1_IRQn); }
void USART2_IRQHandler(void) { serve(USART2, USART2_IRQn); }
void USART3_IRQHandler(void) { serve(USART3, USART3_IRQn); }
void UART4_IRQHandler(void) { serve(UART4, UART4_IRQn); }
void UART5_IRQHandler(void) { serve(UART5, UART5_IRQn); }
void USART6_IRQHandler(void) { serve(USART6, USART6_IRQn); }
}
