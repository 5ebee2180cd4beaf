#include "stm32_qx_tessel.h"

#include "program_slot.h"
#include "stm32_qx_uart.h"
#include "tessel.h"

namespace {

// The image's program slot, program_slot_image: the header and the text of
// qx_lib/builtin.bas, or of the file the build was given, checked and
// written out by tessel-bake. The linker places it at the start of the
// slot's flash sector and fills the rest of the sector with 0xFF; a program
// written there later (tessel-bake --image, make flash-program) replaces it.
#include "basic_prg.inc"

}  // namespace

extern "C" {
char basic_ram[BASIC_RAM_SIZE];

// Where the glue reads the slot: on the chip the slot's sector. Read through
// a pointer to volatile, so that the build's own copy of the program is never
// taken for what the flash holds. A host test may point it elsewhere.
const volatile unsigned char* qx_program_slot = program_slot_image;
}

// The status record's initial slot status, which the interpreter's file
// gives as a bare number.
static_assert(PROGRAM_SLOT_NOT_CHECKED == -1, "tessel_state starts with the slot not checked");

namespace {

void p_init_Hardware() { QX_Uart_Init(); }

// Four bytes a turn: a third of the instructions of one a turn.
static_assert(BASIC_RAM_SIZE % 4 == 0, "the buffer is cleared four bytes a turn");
void p_clear_basic_ram() {
  for (std::uint32_t n = 0; n < BASIC_RAM_SIZE; n += 4) {
    basic_ram[n] = 0;
    basic_ram[n + 1] = 0;
    basic_ram[n + 2] = 0;
    basic_ram[n + 3] = 0;
  }
}

// The text, whose NUL the cleared buffer already holds. BASIC_ROM_SIZE, the
// copy length with that NUL, is the checked slot's; the copy still never
// writes past the buffer. The count is worked out once, before the loop.
void p_copy_basic_prg(std::uint32_t BASIC_ROM_SIZE) {
  const volatile unsigned char* text = qx_program_slot + PROGRAM_SLOT_HEADER_SIZE;
  std::uint32_t count = BASIC_ROM_SIZE > 0 ? BASIC_ROM_SIZE - 1 : 0;
  if (count > BASIC_RAM_SIZE - 1) count = BASIC_RAM_SIZE - 1;
  char* to = basic_ram;
  for (; count != 0; --count) *to++ = static_cast<char>(*text++);
}

}  // namespace

extern "C" {

ErrorStatus QX_Tessel_Init(void) {
  ErrorStatus result = SUCCESS;
  p_init_Hardware();
  p_clear_basic_ram();
  // A slot that is erased, of another format, too long, not matching its
  // CRC or holding a byte no text may hold runs nothing; the reason stays
  // in the status record for the tools. The record is initialised data, so
  // a board stopped before this check reads as "not checked yet", never as
  // intact.
  tessel_state.slot_status = program_slot_check(qx_program_slot);
  if (tessel_state.slot_status != PROGRAM_SLOT_INTACT) return ERROR;
  p_copy_basic_prg(program_slot_word(qx_program_slot, 1) + 1);
  tessel_init(basic_ram, 0);
  if (tessel_failed() > 0) result = ERROR;
  return result;
}

ErrorStatus QX_Tessel_Run(void) {
  ErrorStatus result = SUCCESS;
  do {
    tessel_run();
  } while (tessel_finished() == 0);
  if (tessel_failed() > 0) result = ERROR;
  return result;
}

}  // extern "C"
