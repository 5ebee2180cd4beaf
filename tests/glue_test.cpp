#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "periph_host.h"
#include "program_slot.h"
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

// The slot's CRC is zlib's crc32: its check value, and every byte value
// against the bit-by-bit definition.
TEST(SlotCrc, IsTheIeeeCrc32) {
  const auto crc = [](const std::string& s) {
    return program_slot_crc32(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_EQ(crc(""), 0x00000000u);
  EXPECT_EQ(crc("a"), 0xE8B7BE43u);
  EXPECT_EQ(crc("123456789"), 0xCBF43926u);
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  std::uint32_t bitwise = 0xFFFFFFFFu;
  for (const char c : every) {
    bitwise ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) bitwise = (bitwise >> 1) ^ (0xEDB88320u & (0u - (bitwise & 1u)));
  }
  EXPECT_EQ(crc(every), ~bitwise);
}

// A slot of the test's own, for the glue to read instead of the image's.
class SlotTest : public GlueTest {
 public:
  void SetUp() override {
    GlueTest::SetUp();
    saved_ = qx_program_slot;
    std::memset(slot_, 0xFF, sizeof slot_);
    qx_program_slot = slot_;
  }
  void TearDown() override {
    qx_program_slot = saved_;
    GlueTest::TearDown();
  }
  void write(const std::string& text, std::uint32_t magic = PROGRAM_SLOT_MAGIC) {
    const program_slot_header h{
        magic, static_cast<std::uint32_t>(text.size()),
        program_slot_crc32(reinterpret_cast<const unsigned char*>(text.data()), text.size())};
    std::memcpy(slot_, &h, sizeof h);
    std::memcpy(slot_ + sizeof h, text.data(), text.size());
  }
  void set_length(std::uint32_t n) { std::memcpy(slot_ + 4, &n, 4); }

  alignas(4) unsigned char slot_[PROGRAM_SLOT_SIZE];

 private:
  const volatile unsigned char* saved_ = nullptr;
};

TEST_F(SlotTest, RunsTheProgramTheSlotHolds) {
  write("10 print \"slot\"\n");
  ASSERT_EQ(QX_Tessel_Init(), SUCCESS);
  EXPECT_EQ(tessel_state.slot_status, PROGRAM_SLOT_INTACT);
  EXPECT_EQ(QX_Tessel_Run(), SUCCESS);
  EXPECT_EQ(sent, "slot\r\n");
}

TEST_F(SlotTest, LongestTextFillsTheBuffer) {
  const std::string text = "10 rem " + std::string(PROGRAM_SLOT_TEXT_MAX - 8, 'x') + "\n";
  ASSERT_EQ(text.size(), PROGRAM_SLOT_TEXT_MAX);
  write(text);
  std::memset(basic_ram, 0x55, BASIC_RAM_SIZE);
  ASSERT_EQ(QX_Tessel_Init(), SUCCESS);
  EXPECT_EQ(basic_ram[BASIC_RAM_SIZE - 1], 0);
  EXPECT_EQ(std::string(basic_ram + 8, 10), std::string(10, 'x'));
}

// Whatever is wrong with the slot, nothing runs and nothing is sent; the
// reason stays for the tools, the interpreter's code is untouched.
TEST_F(SlotTest, ASlotThatIsNotIntactRunsNothing) {
  struct Case {
    const char* name;
    void (*spoil)(SlotTest&);
    std::int32_t status;
  };
  const Case cases[] = {
      {"erased", [](SlotTest&) {}, PROGRAM_SLOT_ERASED},
      {"another_format", [](SlotTest& t) { t.write("10 print 1\n", PROGRAM_SLOT_MAGIC + 0x01000000); },
       PROGRAM_SLOT_WRONG_FORMAT},
      {"too_long",
       [](SlotTest& t) {
         t.write("10 print 1\n");
         t.set_length(PROGRAM_SLOT_TEXT_MAX + 1);
       },
       PROGRAM_SLOT_TOO_LONG},
      {"one_byte_changed",
       [](SlotTest& t) {
         t.write("10 print 1\n");
         t.slot_[PROGRAM_SLOT_HEADER_SIZE + 9] = '2';
       },
       PROGRAM_SLOT_BAD_CRC},
      // Under a CRC that matches: the host loader refuses such a text, and
      // the board must not run it cut short.
      {"a_nul_in_the_text",
       [](SlotTest& t) {
         t.write(
             std::string("10 print 1\n\0"
                         "20 print 2\n",
                         22));
       },
       PROGRAM_SLOT_BAD_BYTE},
      {"a_0x01_in_the_text",
       [](SlotTest& t) {
         t.write(
             "10 print 1\n\x01"
             "20 print 2\n");
       },
       PROGRAM_SLOT_BAD_BYTE},
  };
  for (const Case& c : cases) {
    std::memset(slot_, 0xFF, sizeof slot_);
    c.spoil(*this);
    static char before[] = "10 print 7\n";
    tessel_init(before, 0);
    sent.clear();
    EXPECT_EQ(QX_Tessel_Init(), ERROR) << c.name;
    EXPECT_EQ(tessel_state.slot_status, c.status) << c.name;
    EXPECT_EQ(sent, "") << c.name;
    EXPECT_EQ(tessel_failed(), 0) << c.name;
    for (std::uint32_t n = 0; n < BASIC_RAM_SIZE; ++n) ASSERT_EQ(basic_ram[n], 0) << c.name;
  }
}

}  // namespace
