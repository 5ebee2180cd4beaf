// Every board's registers as the stand-in records them: after SystemInit
// with the crystal fitted (and without one), and after QX_Uart_Init. One
// table, a row a board; the build makes one binary a board folder, each
// compiled with that board's header, and each runs its own row. A board
// folder without a row fails here until its row is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "board.h"
#include "periph_host.h"
#include "stm32_qx_uart.h"
#include "stm32_qx_uart_internal.h"
#include "system_stm32f4xx.h"

namespace {

struct BoardRow {
  const char* name;
  std::uint32_t pllcfgr;  // PLLM [5:0], PLLN [14:6], PLLP [17:16], PLLSRC, PLLQ [27:24]
  std::uint32_t acr;
  const char* usart;  // the console's register block
  std::uint32_t brr;  // at 168 MHz: APB1 42 MHz, APB2 84 MHz
  std::uint32_t brr_hsi;
  char port;  // both console pins are on one port on every board here
  unsigned tx, rx;
  unsigned af;
  unsigned irq;
};

// The default board's PLLCFGR and ACR are the firmware's golden values since
// its first build: M = 8, N = 336, P = 2, Q = 7 from 8 MHz; 5 wait states,
// both caches on. 12 MHz gives M = 12 and 25 MHz M = 25 at the same N, P, Q.
// BRR at 8-fold oversampling for 115200 baud: 45 + 5/8 at 42 MHz (0x2D5),
// 91 + 1/8 at 84 MHz (0x5B1), 17 + 3/8 at 16 MHz (0x113).
constexpr BoardRow BOARDS[] = {
    {"f4discovery", 0x07405408, 0x605, "USART2", 0x02D5, 0x0113, 'A', 2, 3, 7, 38},
    {"pyboard", 0x0740540C, 0x605, "USART1", 0x05B1, 0x0113, 'B', 6, 7, 7, 37},
    {"feather-f405", 0x0740540C, 0x605, "USART3", 0x02D5, 0x0113, 'B', 10, 11, 7, 39},
    {"netduino-plus2", 0x07405419, 0x605, "USART6", 0x05B1, 0x0113, 'C', 6, 7, 8, 71},
    {"olimex-h405", 0x07405408, 0x605, "USART2", 0x02D5, 0x0113, 'A', 2, 3, 7, 38},
    {"f407vet6", 0x07405408, 0x605, "USART1", 0x05B1, 0x0113, 'A', 9, 10, 7, 37},
};

const BoardRow* this_board() {
  for (const BoardRow& row : BOARDS)
    if (std::strcmp(row.name, TESSEL_BOARD_NAME) == 0) return &row;
  return nullptr;
}

USART_TypeDef* console_usart() { return UART[COM2].UART; }

GPIO_TypeDef* gpio(char port) { return PERIPH_BLOCK(GPIO_TypeDef, gpio_base(port)); }

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    periph_host::reset();
    periph_host::set_tx_sink([this](const USART_TypeDef* usart, std::uint16_t data) {
      sent_by += periph_host::block_name(usart) + " ";
      sent += static_cast<char>(data & 0xFF);
    });
    row = this_board();
    ASSERT_NE(row, nullptr) << "board " TESSEL_BOARD_NAME " has no row in the table of boards";
  }
  void TearDown() override { periph_host::reset(); }

  // A priority that is not 0, so that the init is seen to write it.
  void init_console() {
    NVIC->IP[row->irq] = 0xF0;
    QX_Uart_Init();
  }

  void expect_console_pins() {
    GPIO_TypeDef* port = gpio(row->port);
    for (const unsigned pin : {row->tx, row->rx}) {
      EXPECT_EQ((port->MODER >> (2 * pin)) & 0x3u, 0x2u)
          << "P" << row->port << pin << " in alternate-function mode";
      EXPECT_EQ((port->AFR[pin / 8] >> (4 * (pin % 8))) & 0xFu, row->af) << "P" << row->port << pin;
    }
    EXPECT_EQ(NVIC->ISER[row->irq / 32], 1u << (row->irq % 32));
    EXPECT_EQ(NVIC->IP[row->irq], 0u);
  }

  const BoardRow* row = nullptr;
  std::string sent;
  std::string sent_by;
};

TEST_F(BoardTest, WithTheCrystalTheClocksAndTheConsoleAreTheRowsValues) {
  periph_host::fit_crystal(true);
  SystemInit();
  EXPECT_EQ(RCC->PLLCFGR, row->pllcfgr);
  EXPECT_EQ(FLASH->ACR, row->acr);
  EXPECT_EQ(RCC->CFGR & (RCC_CFGR_HPRE | RCC_CFGR_PPRE1 | RCC_CFGR_PPRE2),
            RCC_CFGR_HPRE_DIV1 | RCC_CFGR_PPRE1_DIV4 | RCC_CFGR_PPRE2_DIV2);
  EXPECT_EQ(RCC->CFGR & RCC_CFGR_SW, RCC_CFGR_SW_PLL);
  RCC_ClocksTypeDef clocks{};
  RCC_GetClocksFreq(&clocks);
  EXPECT_EQ(clocks.SYSCLK_Frequency, 168000000u);
  EXPECT_EQ(clocks.PCLK1_Frequency, 42000000u);
  EXPECT_EQ(clocks.PCLK2_Frequency, 84000000u);

  init_console();
  EXPECT_EQ(periph_host::block_name(console_usart()), row->usart);
  EXPECT_EQ(console_usart()->BRR, row->brr);
  expect_console_pins();
}

TEST_F(BoardTest, WithoutTheCrystalTheConsoleRunsOnTheInternalOscillator) {
  SystemInit();
  EXPECT_EQ(RCC->PLLCFGR, RCC_PLLCFGR_RESET);
  EXPECT_EQ(RCC->CFGR, 0u);
  EXPECT_EQ(FLASH->ACR, 0u);
  init_console();
  EXPECT_EQ(console_usart()->BRR, row->brr_hsi);
  expect_console_pins();
}

// PRINT's bytes leave on the board's USART, and what arrives there reaches
// the ring through that USART's own interrupt.
TEST_F(BoardTest, TheConsoleSendsAndReceivesOnTheBoardsUsart) {
  periph_host::fit_crystal(true);
  SystemInit();
  init_console();
  QX_Uart_SendString(COM2, "ok", CRLF);
  EXPECT_EQ(sent, "ok\r\n");
  const std::string usart = std::string(row->usart) + " ";
  EXPECT_EQ(sent_by, usart + usart + usart + usart);
  EXPECT_TRUE(periph_host::deliver_rx(console_usart(), 'A'));
  EXPECT_EQ(UART_RX[COM2].rx_buffer[0], 'A');
  EXPECT_EQ(UART_RX[COM2].wr_ptr, 1u);
}

}  // namespace
