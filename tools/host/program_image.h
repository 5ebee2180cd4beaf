// Program slots and the images that carry them: the slot's bytes for a
// program text, and a prebuilt firmware image (.elf, .hex or .bin) with its
// slot rewritten and every other byte left as it was.
#pragma once

#include <string>
#include <vector>

namespace tessel_tools {

// The whole slot for a loaded program text: the header, the text, and 0xFF
// to the end of the slot's sector. The text must fit (PROGRAM_SLOT_TEXT_MAX).
std::vector<unsigned char> slot_contents(const std::string& text);
// The header and the text alone: what the build places at the slot's start.
std::vector<unsigned char> slot_program(const std::string& text);

enum class ImageFormat { elf, hex, bin, unknown };
// By the file name's extension.
ImageFormat image_format(const std::string& path);

struct PatchedImage {
  bool ok = false;
  std::string bytes;  // the image with the new slot, in its own format
  std::string error;  // why the image was refused
};

// The image with its program slot replaced by slot (PROGRAM_SLOT_SIZE bytes).
// An .elf must have the slot's section, a .hex records for every byte of the
// slot, a .bin must be the image from the start of flash through the slot,
// or the slot alone.
PatchedImage patch_image(const std::string& image, ImageFormat format,
                         const std::vector<unsigned char>& slot);

}  // namespace tessel_tools
