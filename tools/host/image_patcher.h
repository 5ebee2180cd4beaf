// Program slots and the images that carry them: the slot's bytes for a
// program text, and a prebuilt firmware image (.elf, .hex or .bin) with its
// slot rewritten and every other byte left as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel_tools {

// The whole slot for a loaded program text: the header, the text, and 0xFF
// to the end of the slot's sector. The text must fit (PROGRAM_SLOT_TEXT_MAX).
std::vector<unsigned char> slot_contents(const std::string& text);
// The header and the text alone: what the build places at the slot's start.
std::vector<unsigned char> slot_program(const std::string& text);

enum class ImageFormat { elf, hex, bin, unknown };
// By the file name's extension, in either case (.hex or .HEX).
ImageFormat image_format(const std::string& path);

struct PatchedImage {
  bool ok = false;
  std::string bytes;  // the image with the new slot, in its own format
  std::string error;  // why the image was refused
};

// An image file read whole, or why not: a path that is no regular file, or
// cannot be read, is refused with EXIT_UNREADABLE; a file larger than any
// image of the chip's 1 MiB of flash can be in its format (a .bin 1 MiB, a
// .hex 4 MiB of text, an .elf 16 MiB with its symbols) with EXIT_BAD_IMAGE,
// before it is read.
struct ImageFile {
  bool ok = false;
  int status = 0;
  std::string bytes;
  std::string error;
};
ImageFile read_image_file(const std::string& path, ImageFormat format);

// What an image gives the chip, when it is one of this firmware (the rules
// below, at patch_image), or why it is none. Besides the rules of its format,
// every byte it gives lies in the chip's flash (0x08000000 to 0x080FFFFF),
// none is given twice, no segment's zero fill (memsz past filesz) reaches
// the slot, and sector 0 begins with this firmware's kind of vector table (a
// stack pointer in SRAM, a reset handler in the code sector), except in the
// slot's .bin alone.
struct ImageCheck {
  bool ok = false;
  std::string error;                            // why the image was refused
  bool slot_only = false;                       // a .bin of the slot alone: no code
  std::uint32_t code_first = 0, code_last = 0;  // the lowest and highest address it gives in sector 0
  std::uint32_t code_crc = 0;                   // CRC-32 of sector 0, 0xFF where it gives nothing
  int slot_status = 0;  // program_slot_check of its slot (0xFF where it gives nothing)
  std::uint32_t slot_length = 0, slot_crc = 0;  // the header's length and CRC, when intact
  bool symbols = false;                         // an .elf with a .symtab section
  // The flash it writes, from 0x08000000 through the highest byte it gives,
  // 0xFF where it gives nothing (a slot's .bin: its own bytes).
  std::string flash;
};
ImageCheck check_image(const std::string& image, ImageFormat format);

// The image with its program slot replaced by slot (PROGRAM_SLOT_SIZE bytes),
// when check_image takes it, that is when the image is one of this firmware:
// - an .elf: a 32-bit little-endian ARM executable with one .program_slot
//   section, 16 KiB of data at 0x08004000, loaded by a segment of exactly
//   its bytes at that address, and overlapped by nothing else in the file;
// - a .hex: every checksum right, one end-of-file record at the end, every
//   byte of the slot given once; only the records with slot bytes change;
// - a .bin: from the start of flash through the slot (a vector table of this
//   firmware's kind first), or the slot alone; its slot erased or valid.
// The output's slot is always complete.
PatchedImage patch_image(const std::string& image, ImageFormat format,
                         const std::vector<unsigned char>& slot);

// Whether PROGRAM_SLOT_SIZE bytes are an erased slot, or an intact one with
// nothing but 0xFF after its text.
bool slot_is_erased_or_valid(const unsigned char* slot);

}  // namespace tessel_tools
