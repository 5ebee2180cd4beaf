#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "periph_host.h"
#include "stm32_qx_tessel.h"
#include "stm32_qx_uart.h"
#include "support/builtin_program.h"
#include "support/escape.h"
#include "support/program_files.h"
#include "tessel.h"
#include "tokenizer.h"

namespace {

class GlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    periph_host::reset();
    periph_host::set_tx_sink([this](const USART_TypeDef*, std::uint16_t d) { sent += static_cast<char>(d); });
  }
  void TearDown() override { periph_host::reset(); }
  std::string sent;
};

TEST_F(GlueTest, RunsTheBuiltInProgram) {
  std::memset(basic_ram, 0x55, BASIC_RAM_SIZE);
  ASSERT_EQ(QX_Tessel_Init(), SUCCESS);
  EXPECT_EQ(sent, "");  // nothing is sent before the run
  EXPECT_EQ(USART2->CR1, 0xA02Cu);
  EXPECT_EQ(QX_Tessel_Run(), SUCCESS);
  EXPECT_EQ(escaped(sent), escaped(read_program_file("builtin.expected")));
  EXPECT_EQ(sent.size(), 48u);
  EXPECT_EQ(tessel_failed(), 0);

  // The buffer holds the image with its NUL, pre-parsed in place, and zeros
  // after it.
  ASSERT_EQ(read_builtin_program().size(), 109u);
  EXPECT_EQ(escaped(std::string(basic_ram, 109)), builtin_program_marked);
  for (std::uint32_t n = 109; n < BASIC_RAM_SIZE; ++n) ASSERT_EQ(basic_ram[n], 0) << n;
}

TEST_F(GlueTest, RunReportsAnErrorOfTheProgram) {
  ASSERT_EQ(QX_Tessel_Init(), SUCCESS);
  // The interpreter restarted on a failing text: QX_Tessel_Run says ERROR.
  static char failing[] = "10 return\n";
  tessel_init(failing, 0);
  EXPECT_EQ(QX_Tessel_Run(), ERROR);
  EXPECT_EQ(tessel_failed(), TESSEL_UNEXPECTED_TOKEN);
}

TEST_F(GlueTest, RunCallsTheInterpreterBeforeAskingIfItFinished) {
  ASSERT_EQ(QX_Tessel_Init(), SUCCESS);
  // On a finished text the one call does nothing and the result is SUCCESS.
  static char empty[] = "";
  tessel_init(empty, 0);
  EXPECT_EQ(QX_Tessel_Run(), SUCCESS);
}

}  // namespace
