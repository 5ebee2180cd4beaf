// The program slot: the BASIC program of an image in a flash sector of its
// own (sector 1 of the STM32F405/407, 16 KiB at 0x08004000), apart from the
// code in sector 0, so that a program can be written to a board, or into a
// prebuilt image, without building the firmware. The slot holds a header and
// the program's text; the rest of the sector stays erased (0xFF).
//
// The format is shared by the host glue, which checks the slot at every
// reset, and by the host tools that write it (tessel-bake) or read it back
// from a board (the Python tools, through the facts file the build writes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "board.h"

// The slot's place is the board's (board.h).
inline constexpr std::uint32_t PROGRAM_SLOT_ADDRESS = BOARD_SLOT_ADDRESS;
inline constexpr std::uint32_t PROGRAM_SLOT_SIZE = BOARD_SLOT_SIZE;

// "TSL" and the format version 1, the word's bytes in memory order (the
// chip is little-endian): 54 53 4C 01.
inline constexpr std::uint32_t PROGRAM_SLOT_MAGIC = 0x014C5354u;

// The slot's first 12 bytes, little-endian words; the text follows.
struct program_slot_header {
  std::uint32_t magic;   // PROGRAM_SLOT_MAGIC
  std::uint32_t length;  // bytes of text, its NUL not stored: at most 1023
  std::uint32_t crc;     // CRC-32 of the text (the IEEE 802.3 one, as zlib's crc32)
};
inline constexpr std::uint32_t PROGRAM_SLOT_HEADER_SIZE = 12;
static_assert(sizeof(program_slot_header) == PROGRAM_SLOT_HEADER_SIZE, "the header is three words");

// The longest text a slot may hold: what the program buffer takes with its NUL.
inline constexpr std::uint32_t PROGRAM_SLOT_TEXT_MAX = 1023;

// What the glue found in the slot at reset, the value it leaves in RAM for
// the tools (tessel_state.slot_status).
enum program_slot_status : std::int32_t {
  PROGRAM_SLOT_NOT_CHECKED = -1,  // reset has not reached the check yet
  PROGRAM_SLOT_INTACT = 0,
  PROGRAM_SLOT_ERASED = 1,        // the header is all 0xFF: nothing was ever written
  PROGRAM_SLOT_WRONG_FORMAT = 2,  // the magic word or its format version is another
  PROGRAM_SLOT_TOO_LONG = 3,      // the length is over PROGRAM_SLOT_TEXT_MAX
  PROGRAM_SLOT_BAD_CRC = 4,       // the text does not match its CRC
  PROGRAM_SLOT_BAD_BYTE = 5,      // the text holds a NUL or a 0x01, which no program text may
};

// CRC-32 (reflected, polynomial 0xEDB88320), four bits at a time from a
// table of 16 words worked out at compile time: 64 bytes of flash for a
// reset that checks a 1,023-byte slot in about a third of the instructions
// that one bit at a time takes. A running value starts at 0xFFFFFFFF and is
// inverted at the end.
inline constexpr std::uint32_t program_slot_crc_nibble(std::uint32_t n) {
  std::uint32_t c = n;
  for (int bit = 0; bit < 4; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  return c;
}

struct program_slot_crc_table {
  std::uint32_t entry[16];
};

inline constexpr program_slot_crc_table program_slot_crc_nibbles = [] {
  program_slot_crc_table t{};
  for (std::uint32_t n = 0; n < 16; ++n) t.entry[n] = program_slot_crc_nibble(n);
  return t;
}();

inline std::uint32_t program_slot_crc32_step(std::uint32_t crc, unsigned char byte) {
  crc ^= byte;
  crc = (crc >> 4) ^ program_slot_crc_nibbles.entry[crc & 15u];
  return (crc >> 4) ^ program_slot_crc_nibbles.entry[crc & 15u];
}

// CRC-32 of n bytes.
inline std::uint32_t program_slot_crc32(const volatile unsigned char* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) crc = program_slot_crc32_step(crc, p[i]);
  return ~crc;
}

// A word of the slot's header: the slot starts on a word boundary (on the
// chip a flash sector; elsewhere an array aligned to 4), so the header is
// read as words, in the chip's little-endian order.
inline std::uint32_t program_slot_word(const volatile unsigned char* slot, int index) {
  return reinterpret_cast<const volatile std::uint32_t*>(slot)[index];
}

// The slot's status; its text, when intact, is the length bytes after the header.
inline program_slot_status program_slot_check(const volatile unsigned char* slot) {
  const std::uint32_t magic = program_slot_word(slot, 0);
  const std::uint32_t length = program_slot_word(slot, 1);
  const std::uint32_t crc = program_slot_word(slot, 2);
  if (magic == 0xFFFFFFFFu && length == 0xFFFFFFFFu && crc == 0xFFFFFFFFu) return PROGRAM_SLOT_ERASED;
  if (magic != PROGRAM_SLOT_MAGIC) return PROGRAM_SLOT_WRONG_FORMAT;
  if (length > PROGRAM_SLOT_TEXT_MAX) return PROGRAM_SLOT_TOO_LONG;
  // One pass: the CRC, and whether a byte is a NUL (which would end the
  // text early) or a 0x01 (which opens a keyword marker): the loader refuses
  // both, and so does the board.
  const volatile unsigned char* text = slot + PROGRAM_SLOT_HEADER_SIZE;
  std::uint32_t sum = 0xFFFFFFFFu;
  bool bad_byte = false;
  for (const volatile unsigned char* end = text + length; text != end; ++text) {
    const unsigned char b = *text;
    bad_byte |= b <= 1;
    sum = program_slot_crc32_step(sum, b);
  }
  if (~sum != crc) return PROGRAM_SLOT_BAD_CRC;
  if (bad_byte) return PROGRAM_SLOT_BAD_BYTE;
  return PROGRAM_SLOT_INTACT;
}
