/*
 * Runs the UART driver on the host, where periph_host stands in for the hardware. The tests
 * observe it in three ways: the log of peripheral calls, the register values left behind, and the
 * bytes that reach the transmit sink. Received bytes go in either through deliver_rx, which runs
 * the interrupt handler, or straight into P_UART_RX_INT. Host registers, the call log and the
 * UART_RX ring are shared state, so most tests call QX_Uart_Init first and start recording only
 * when the calls they compare are about to be made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "periph_host.h"
#include "stm32_qx_uart.h"
#include "stm32_qx_uart_internal.h"
#include "support/escape.h"

namespace {

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    periph_host::reset();
    // The sink captures this fixture, so it may be called only while the fixture lives. It keeps
    // the low eight bits of each data word.
    periph_host::set_tx_sink([this](const USART_TypeDef* usart, std::uint16_t data) {
      sent_by.push_back(periph_host::block_name(usart));
      sent += static_cast<char>(data & 0xFF);
    });
  }
  void TearDown() override { periph_host::reset(); }

  // Grows in step with sent_by, one entry for each byte, until a test clears it; sent_by then
  // still holds the senders of the earlier bytes.
  std::string sent;
  std::vector<std::string> sent_by;
};

// The calls init makes, with their arguments, and the orders among them that
// the hardware needs; InitLeavesThePortAsTheTableAsks checks what they leave.
TEST_F(UartTest, InitMakesItsCallsInTheOrdersTheHardwareNeeds) {
  periph_host::record_calls(true);
  QX_Uart_Init();
  std::vector<std::string> made = periph_host::calls();
  // Gives the index of the first call equal to the text, so for the GPIO clock, which is switched
  // on twice, the earlier one counts. A call that was not made fails the test without stopping it
  // and yields made.size(), an index past all real ones.
  const auto at = [&made](const std::string& call) {
    const auto it = std::find(made.begin(), made.end(), call);
    EXPECT_NE(it, made.end()) << call << " not made";
    return it - made.begin();
  };
  const std::string gpio_clock = "RCC_AHB1PeriphClockCmd(0x00000001, ENABLE)";
  const std::string usart_clock = "RCC_APB1PeriphClockCmd(0x00020000, ENABLE)";
  // GPIO_PinAFConfig takes the pin's number, 2, while GPIO_Init takes a bit mask, 1 << 2 = 0x0004.
  const std::string af_tx = "GPIO_PinAFConfig(GPIOA, 2, 7)";
  const std::string af_rx = "GPIO_PinAFConfig(GPIOA, 3, 7)";
  const std::string mode_tx = "GPIO_Init(GPIOA, pin=0x0004 mode=2 speed=3 otype=0 pupd=1)";
  const std::string mode_rx = "GPIO_Init(GPIOA, pin=0x0008 mode=2 speed=3 otype=0 pupd=1)";
  const std::string over8 = "USART_OverSampling8Cmd(USART2, ENABLE)";
  const std::string init =
      "USART_Init(USART2, baud=115200 word=0x0000 stop=0x0000 parity=0x0000 mode=0x000C flow=0x0000)";
  const std::string enable = "USART_Cmd(USART2, ENABLE)";
  const std::string rx_interrupt = "USART_ITConfig(USART2, 0x0525, ENABLE)";
  const std::string nvic = "NVIC_Init(channel=38 pre=0 sub=0 cmd=ENABLE)";

  // A block's clock runs before its registers are written.
  for (const std::string& pin_op : {af_tx, af_rx, mode_tx, mode_rx})
    EXPECT_LT(at(gpio_clock), at(pin_op)) << pin_op;
  for (const std::string& usart_op : {over8, init, enable, rx_interrupt})
    EXPECT_LT(at(usart_clock), at(usart_op)) << usart_op;
  // A pin's alternate function is chosen before the pin becomes an
  // alternate-function pin, so it never drives the line as something else.
  EXPECT_LT(at(af_tx), at(mode_tx));
  EXPECT_LT(at(af_rx), at(mode_rx));
  // USART_Init computes the divider for the oversampling already selected.
  EXPECT_LT(at(over8), at(init));
  EXPECT_LT(at(init), at(enable));
  // The interrupt line opens last, once the USART asks for it.
  EXPECT_LT(at(rx_interrupt), at(nvic));
  EXPECT_EQ(at(nvic), static_cast<long>(made.size()) - 1);

  // Nothing else is called but the clock query that USART_Init makes for
  // the divider; the GPIO clock is switched on once for each pin.
  std::vector<std::string> expected = {gpio_clock, gpio_clock,   usart_clock, af_tx, af_rx,
                                       mode_tx,    mode_rx,      over8,       init,  "RCC_GetClocksFreq()",
                                       enable,     rx_interrupt, nvic};
  // Sorting makes the comparison ignore order but still count repeats, so a missing or an
  // additional call fails. It has to come after the order checks, because at() searches this same
  // vector.
  std::sort(made.begin(), made.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(made, expected);
}

TEST_F(UartTest, InitEmptiesTheRingAndKeepsTheRest) {
  // The whole entry, indexes and status included, is filled with a non-zero pattern, so a field
  // that init resets can be told from one it leaves alone.
  std::memset(&UART_RX[COM2], 'z', sizeof UART_RX[COM2]);
  QX_Uart_Init();
  const UART_RX_t& rx = UART_RX[COM2];
  EXPECT_EQ(rx.rx_buffer[0], 0x0D);
  EXPECT_EQ(rx.wr_ptr, 0);
  EXPECT_EQ(rx.rd_ptr, 0);
  EXPECT_EQ(rx.status, RX_EMPTY);
  EXPECT_EQ(std::string(rx.rx_buffer + 1, RX_BUF_SIZE - 1), std::string(RX_BUF_SIZE - 1, 'z'));
}

TEST_F(UartTest, InitLeavesThePortAsTheTableAsks) {
  QX_Uart_Init();
  // 0x8000 oversampling by 8, 0x2000 USART enable, 0x0020 receive interrupt, 0x0008 transmitter
  // and 0x0004 receiver add up to 0xA02C.
  EXPECT_EQ(USART2->CR1, 0xA02Cu);
  // 16000000 / (8 * 115200) = 17.36: the whole part 17 is 0x11, and the fraction in eighths, 0.36
  // * 8 = 2.9, rounds to 3, giving 0x0113.
  EXPECT_EQ(USART2->BRR, 0x0113u);  // the host's clock controller is at its reset state: 16 MHz
  EXPECT_EQ(USART2->CR2 & USART_CR2_STOP, 0u);
  EXPECT_EQ(USART2->CR3 & (USART_CR3_RTSE | USART_CR3_CTSE), 0u);
  EXPECT_EQ(NVIC->ISER[1], 1u << (38 - 32));
  EXPECT_EQ(NVIC->IP[38], 0u);
  // The clock registers are compared whole, so a clock switched on for another block fails here.
  EXPECT_EQ(RCC->AHB1ENR, RCC_AHB1Periph_GPIOA);
  EXPECT_EQ(RCC->APB1ENR, RCC_APB1Periph_USART2);
  EXPECT_EQ(RCC->APB2ENR, 0u);
  // PA2 and PA3: alternate function 7, push-pull, 100 MHz, pull-up.
  EXPECT_EQ(GPIOA->MODER, 0x000000A0u);
  EXPECT_EQ(GPIOA->OTYPER, 0u);
  EXPECT_EQ(GPIOA->OSPEEDR, 0x000000F0u);
  EXPECT_EQ(GPIOA->PUPDR, 0x00000050u);
  EXPECT_EQ(GPIOA->AFR[0], 0x00007700u);
}

struct RowCase {
  const char* name;
  // The block's address as a number; PERIPH_BLOCK makes the register pointer from it when the test
  // runs.
  std::uintptr_t usart;
  std::uint32_t clk;
  int irq;
  const char* clock_call;
};

class UartRow : public UartTest, public ::testing::WithParamInterface<RowCase> {};

// The clock bus follows from the register block: USART1 and USART6 hang on
// APB2, the others on APB1.
TEST_P(UartRow, ClockBusFollowsTheUsart) {
  const RowCase& c = GetParam();
  const UART_t row{COM2,
                   c.clk,
                   7,
                   PERIPH_BLOCK(USART_TypeDef, c.usart),
                   115200,
                   static_cast<std::uint8_t>(c.irq),
                   {GPIOA, 0x0200, RCC_AHB1Periph_GPIOA, 9},
                   {GPIOA, 0x0400, RCC_AHB1Periph_GPIOA, 10}};
  UART_RX_t rx{};
  periph_host::record_calls(true);
  P_UART_InitRow(&row, &rx);
  // Guards the index below. The two pins' GPIO clocks are calls 0 and 1, so the USART clock is
  // call 2.
  ASSERT_GE(periph_host::calls().size(), 3u);
  char expected[64];
  // For usart3 this gives RCC_APB1PeriphClockCmd(0x00040000, ENABLE), as 1 << 18 is 0x00040000.
  std::snprintf(expected, sizeof expected, "%s(0x%08X, ENABLE)", c.clock_call, c.clk);
  EXPECT_EQ(periph_host::calls()[2], expected);
  // Each pin has four bits and the high register starts at pin 8, so pins 9 and 10 fill the second
  // and third hex digits.
  EXPECT_EQ(GPIOA->AFR[1], 0x00000770u);  // pins 9 and 10 select in the high register
}

// The lambda turns each row's name into the test's suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Uart, UartRow,
    ::testing::Values(
        RowCase{"usart1", USART1_BASE, RCC_APB2Periph_USART1, USART1_IRQn, "RCC_APB2PeriphClockCmd"},
        RowCase{"usart6", USART6_BASE, RCC_APB2Periph_USART6, USART6_IRQn, "RCC_APB2PeriphClockCmd"},
        RowCase{"usart3", USART3_BASE, 1u << 18, USART3_IRQn, "RCC_APB1PeriphClockCmd"},
        RowCase{"uart5", UART5_BASE, 1u << 20, UART5_IRQn, "RCC_APB1PeriphClockCmd"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(UartTest, LineEndings) {
  QX_Uart_Init();
  // The last two rows pass 5 and 255, which select no ending: the text goes out alone, as with
  // NONE.
  const struct {
    int end_cmd;
    const char* bytes;
  } rows[] = {{NONE, "AB"}, {LFCR, "AB\n\r"}, {CRLF, "AB\r\n"}, {LF, "AB\n"},
              {CR, "AB\r"}, {5, "AB"},        {255, "AB"}};
  for (const auto& row : rows) {
    sent.clear();
    QX_Uart_SendString(COM2, "AB", static_cast<UART_LASTBYTE_t>(row.end_cmd));
    EXPECT_EQ(escaped(sent), escaped(row.bytes)) << "end_cmd " << row.end_cmd;
  }
  sent.clear();
  QX_Uart_SendString(COM2, "", CRLF);
  EXPECT_EQ(sent, "\r\n");
  sent.clear();
  QX_Uart_SendString(COM2, "", NONE);
  EXPECT_EQ(sent, "");
  // sent_by was not cleared between rows, so this covers the bytes of every send above.
  for (const std::string& who : sent_by) EXPECT_EQ(who, "USART2");
}

TEST_F(UartTest, HighBytesGoOutUnchangedAndTheNulEndsTheString) {
  QX_Uart_Init();
  std::string text;
  for (int b = 0x80; b <= 0xFF; ++b) text += static_cast<char>(b);
  // The length 5 is needed: without it the string would end at its leading NUL and "tail" would
  // never be in the buffer.
  const std::string with_nul = text + std::string("\0tail", 5);
  QX_Uart_SendString(COM2, with_nul.c_str(), NONE);
  EXPECT_EQ(sent, text);
}

TEST_F(UartTest, SendWaitsForTheTransmitterBeforeEachByte) {
  QX_Uart_Init();
  periph_host::record_calls(true);
  QX_Uart_SendString(COM2, "A", CR);
  // 0x0080 is the transmit-register-empty flag. One poll for each byte is enough here because the
  // host reports it set; the line ending waits just as the text does.
  const std::vector<std::string> expected = {
      "USART_GetFlagStatus(USART2, 0x0080)", "USART_SendData(USART2, 0x0041)",
      "USART_GetFlagStatus(USART2, 0x0080)", "USART_SendData(USART2, 0x000D)"};
  EXPECT_EQ(periph_host::calls(), expected);
}

TEST_F(UartTest, ReceivePathAcceptsPrintableAndCarriageReturn) {
  QX_Uart_Init();
  struct Row {
    std::uint16_t byte;
    bool stored;
  };
  // The rows sit on both sides of each limit: 0x1F and 0x20, 0x7E and 0x7F. Cut to eight bits,
  // 0x120 would be a space and be stored.
  const Row rows[] = {{0x20, true},  {0x41, true},  {0x7E, true},  {0x0D, true},  {0x0A, false},
                      {0x09, false}, {0x1F, false}, {0x7F, false}, {0x80, false}, {0xFF, false},
                      {0x00, false}, {0x120, false}};  // a 9-bit value is compared whole
  for (const Row& row : rows) {
    // A copy, since the delivery changes the ring in place. Only four rows are stored, so wr_ptr
    // stays far from the wrap and a plain + 1 holds.
    const UART_RX_t before = UART_RX[COM2];
    ASSERT_TRUE(periph_host::deliver_rx(USART2, row.byte)) << row.byte;
    const UART_RX_t& after = UART_RX[COM2];
    if (row.stored) {
      EXPECT_EQ(after.wr_ptr, before.wr_ptr + 1) << row.byte;
      EXPECT_EQ(static_cast<unsigned char>(after.rx_buffer[before.wr_ptr]), row.byte) << row.byte;
    } else {
      EXPECT_EQ(after.wr_ptr, before.wr_ptr) << row.byte;
      EXPECT_EQ(std::memcmp(after.rx_buffer, before.rx_buffer, RX_BUF_SIZE), 0) << row.byte;
    }
    // Storing a byte does not change the status; it turns to RX_FULL when the write index wraps.
    EXPECT_EQ(after.status, RX_EMPTY) << row.byte;
    // The handler read the data register, which clears its flag.
    EXPECT_EQ(USART2->SR & USART_SR_RXNE, 0u);
  }
}

TEST_F(UartTest, RingWrapsAndStaysFull) {
  QX_Uart_Init();
  // Fills slots 0 to 48, leaving slot 49, the last one, for the byte that makes the index wrap.
  for (int i = 0; i < 49; ++i) P_UART_RX_INT(USART2_IRQn, static_cast<std::uint16_t>('a' + i % 26));
  EXPECT_EQ(UART_RX[COM2].wr_ptr, 49);
  EXPECT_EQ(UART_RX[COM2].status, RX_EMPTY);
  P_UART_RX_INT(USART2_IRQn, 'X');
  EXPECT_EQ(UART_RX[COM2].wr_ptr, 0);
  EXPECT_EQ(UART_RX[COM2].status, RX_FULL);
  EXPECT_EQ(UART_RX[COM2].rx_buffer[49], 'X');
  P_UART_RX_INT(USART2_IRQn, 'Y');  // overwrites the oldest
  EXPECT_EQ(UART_RX[COM2].wr_ptr, 1);
  EXPECT_EQ(UART_RX[COM2].rx_buffer[0], 'Y');
  EXPECT_EQ(UART_RX[COM2].status, RX_FULL);
  // Receiving never moves the read index, even when the byte at it is overwritten.
  EXPECT_EQ(UART_RX[COM2].rd_ptr, 0);
}

TEST_F(UartTest, ByteOnAnotherInterruptIsReadAndDropped) {
  QX_Uart_Init();
  const UART_RX_t before = UART_RX[COM2];
  P_UART_RX_INT(USART3_IRQn, 'A');
  // Through USART3's handler, as its interrupt would: read, then dropped.
  reg_set(USART3->CR1, USART_CR1_RXNEIE);
  // Each ISER word covers 32 interrupts: number 39 is word 39 >> 5 = 1, bit 39 & 0x1F = 7. Init
  // opened only USART2's line, so this one is opened by hand.
  NVIC->ISER[USART3_IRQn >> 5] = 1u << (USART3_IRQn & 0x1F);
  periph_host::record_calls(true);
  ASSERT_TRUE(periph_host::deliver_rx(USART3, 'B'));
  EXPECT_EQ(USART3->SR & USART_SR_RXNE, 0u);
  EXPECT_EQ(periph_host::calls(),
            (std::vector<std::string>{"USART_GetITStatus(USART3, 0x0525)", "USART_ReceiveData(USART3)"}));
  EXPECT_EQ(std::memcmp(&UART_RX[COM2], &before, sizeof before), 0);
}

TEST_F(UartTest, HandlerWithoutAWaitingByteLeavesTheDataRegister) {
  QX_Uart_Init();
  periph_host::record_calls(true);
  USART2_IRQHandler();
  EXPECT_EQ(periph_host::calls(), (std::vector<std::string>{"USART_GetITStatus(USART2, 0x0525)"}));
  // Without the interrupt enabled a waiting byte is not served either.
  USART_ITConfig(USART2, USART_IT_RXNE, DISABLE);
  // The false result means the handler did not run, so the write index is still the 0 that init
  // left.
  EXPECT_FALSE(periph_host::deliver_rx(USART2, 'Q'));
  EXPECT_EQ(UART_RX[COM2].wr_ptr, 0);
}

}  // namespace
