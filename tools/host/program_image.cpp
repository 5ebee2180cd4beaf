/*
 * Builds the bytes of a program slot and writes them over the slot's place in a firmware image. A
 * full slot from slot_contents goes to patch_image, which picks the patcher for the format; each
 * finds the slot in its own way, by section, by record address or by file size. The patchers leave
 * the given image alone and return either a changed copy or a reason worded to follow a file name.
 * They expect a slot of PROGRAM_SLOT_SIZE bytes, which the shorter result of slot_program is not.
 */
#include "program_image.h"

#include <cstdint>
#include <cstdio>

#include "program_slot.h"

namespace tessel_tools {

namespace {

constexpr std::uint32_t flash_start = 0x08000000;

// Low byte first whatever the host's byte order: 0x08004000 goes out as 00 40 00 08.
void put_word(std::vector<unsigned char>& out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(w >> (8 * i)));
}

// Reads a little-endian word without a bounds check, so the caller first makes sure that at + 3 is
// inside. The cast keeps a byte of 0x80 or more from being sign-extended over the others.
std::uint32_t word_at(const std::string& s, std::size_t at) {
  std::uint32_t w = 0;
  for (int i = 3; i >= 0; --i) w = w << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return w;
}
std::uint32_t half_at(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1]))
                                                 << 8;
}

PatchedImage refused(std::string why) {
  PatchedImage p;
  p.error = std::move(why);
  return p;
}

PatchedImage patched(std::string bytes) {
  PatchedImage p;
  p.ok = true;
  p.bytes = std::move(bytes);
  return p;
}

// The section of the slot, found by name, address and size among the
// section headers of a little-endian 32-bit ELF file.
PatchedImage patch_elf(const std::string& image, const std::vector<unsigned char>& slot) {
  // An ELF32 header is 52 bytes, so this size check covers the fixed offsets read below. The magic
  // is split in two literals because the E would otherwise be taken as a further hex digit of
  // \x7f.
  if (image.size() < 52 ||
      image.compare(0, 4,
                    "\x7f"
                    "ELF") != 0 ||
      image[4] != 1 || image[5] != 1)
    return refused("is not a 32-bit little-endian ELF file");
  const std::uint32_t shoff = word_at(image, 0x20);
  const std::uint32_t shentsize = half_at(image, 0x2E);
  const std::uint32_t shnum = half_at(image, 0x30);
  const std::uint32_t shstrndx = half_at(image, 0x32);
  // The sum is made in 64 bits so that large header values cannot wrap round and pass. A file with
  // no sections fails too, since shstrndx >= 0 then holds.
  if (shentsize < 40 || shstrndx >= shnum ||
      shoff + static_cast<std::uint64_t>(shnum) * shentsize > image.size())
    return refused("has section headers that do not fit the file");
  const std::size_t names_header = shoff + shstrndx * shentsize;
  const std::uint32_t names = word_at(image, names_header + 0x10);
  const std::uint32_t names_size = word_at(image, names_header + 0x14);
  if (static_cast<std::uint64_t>(names) + names_size > image.size())
    return refused("has a section name table past its end");
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::size_t h = shoff + i * shentsize;
    const std::uint32_t name = word_at(image, h);
    if (name >= names_size) continue;
    // The name ends at its NUL, or at the latest at the one std::string keeps after the image.
    const std::string section_name = image.c_str() + names + name;
    if (section_name != ".program_slot") continue;
    const std::uint32_t addr = word_at(image, h + 0x0C);
    const std::uint32_t offset = word_at(image, h + 0x10);
    const std::uint32_t size = word_at(image, h + 0x14);
    // Address and size must both match exactly, and the section's bytes must lie in the file,
    // before anything is written at offset.
    if (addr != PROGRAM_SLOT_ADDRESS || size != PROGRAM_SLOT_SIZE ||
        static_cast<std::uint64_t>(offset) + size > image.size())
      return refused(
          "has a .program_slot section that is not the slot of this firmware (16 KiB at 0x08004000)");
    // The slot is overwritten in place, so the file's length, headers and section offsets stay
    // valid.
    std::string out = image;
    for (std::size_t n = 0; n < slot.size(); ++n) out[offset + n] = static_cast<char>(slot[n]);
    return patched(std::move(out));
  }
  return refused("has no program slot (no .program_slot section): an image of an older build?");
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Each data record's bytes inside the slot are replaced and its checksum
// made again; every other character stays.
PatchedImage patch_hex(const std::string& image, const std::vector<unsigned char>& slot) {
  std::string out;
  // The upper part of the address, set by the latest type 4 or type 2 record and used for the data
  // records after it.
  std::uint32_t base = 0;
  std::size_t covered = 0;
  std::size_t pos = 0;
  int row = 0;
  static constexpr char digits[] = "0123456789ABCDEF";
  while (pos < image.size()) {
    std::size_t end = image.find('\n', pos);
    if (end == std::string::npos) end = image.size();
    std::string line = image.substr(pos, end - pos);
    const std::string ending = end < image.size() ? "\n" : "";
    pos = end + 1;
    ++row;
    std::string cr;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      cr = "\r";
    }
    if (line.empty()) {
      out += cr + ending;
      continue;
    }
    // The shortest record is a colon and five bytes, 11 characters; two digits a byte make every
    // valid length odd.
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0)
      return refused("is not an Intel HEX file (row " + std::to_string(row) + ")");
    std::vector<unsigned char> record;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
      const int hi = hex_value(line[i]);
      const int lo = hex_value(line[i + 1]);
      if (hi < 0 || lo < 0) return refused("is not an Intel HEX file (row " + std::to_string(row) + ")");
      record.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    const std::size_t count = record[0];
    // The five bytes beside the data are the count, two of address, the type and the checksum.
    if (record.size() != count + 5)
      return refused("has a record of the wrong length (row " + std::to_string(row) + ")");
    const std::uint32_t address = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
    const int type = record[3];
    // Data of 08 00 gives 0x08000000 in a type 4 record, but 0x8000 in a type 2 record.
    if (type == 4 && count == 2) base = static_cast<std::uint32_t>(record[4] << 24 | record[5] << 16);
    if (type == 2 && count == 2) base = static_cast<std::uint32_t>(record[4] << 12 | record[5] << 4);
    if (type == 0) {
      for (std::size_t n = 0; n < count; ++n) {
        const std::uint32_t at = base + address + static_cast<std::uint32_t>(n);
        // Tested byte by byte, as a record may straddle the slot's edge. With base 0x08000000 and
        // address 0x4000, the byte at n = 3 is at 0x08004003 and takes slot[3].
        if (at >= PROGRAM_SLOT_ADDRESS && at < PROGRAM_SLOT_ADDRESS + PROGRAM_SLOT_SIZE) {
          record[4 + n] = slot[at - PROGRAM_SLOT_ADDRESS];
          ++covered;
        }
      }
      unsigned sum = 0;
      for (std::size_t n = 0; n + 1 < record.size(); ++n) sum += record[n];
      // The checksum brings the record's sum to 0 modulo 256: a sum of 0x1F0 gives 0x10, and one
      // ending in 00 gives 0x100, which the cast cuts to 0.
      record.back() = static_cast<unsigned char>(0x100 - (sum & 0xFF));
      line = ":";
      for (const unsigned char b : record) {
        line += digits[b >> 4];
        line += digits[b & 0xF];
      }
    }
    out += line + cr + ending;
  }
  // Records may leave gaps, and a slot byte that no record carries has nowhere to be written. The
  // count must therefore come to exactly PROGRAM_SLOT_SIZE.
  if (covered != PROGRAM_SLOT_SIZE)
    return refused("has no program slot (no data for the 16 KiB at 0x08004000): an image of an older build?");
  return patched(std::move(out));
}

// A .bin carries no addresses, so its size alone decides: 16384 bytes are the slot itself, 32768
// or more an image with the slot at 0x4000, and a size between, such as 20000, is refused.
PatchedImage patch_bin(const std::string& image, const std::vector<unsigned char>& slot) {
  std::size_t offset = 0;
  if (image.size() == PROGRAM_SLOT_SIZE) {
    offset = 0;  // the slot alone
  } else if (image.size() >= PROGRAM_SLOT_ADDRESS - flash_start + PROGRAM_SLOT_SIZE) {
    offset = PROGRAM_SLOT_ADDRESS - flash_start;
  } else {
    return refused(
        "has no program slot: a .bin of the whole image reaches through 0x08007FFF (32 KiB "
        "or more), a slot's .bin is 16 KiB");
  }
  std::string out = image;
  for (std::size_t n = 0; n < slot.size(); ++n) out[offset + n] = static_cast<char>(slot[n]);
  return patched(std::move(out));
}

}  // namespace

// The length and the CRC cover the text alone, not the header. A text of 5 bytes gives 17: three
// words of 4, then the text.
std::vector<unsigned char> slot_program(const std::string& text) {
  std::vector<unsigned char> out;
  put_word(out, PROGRAM_SLOT_MAGIC);
  put_word(out, static_cast<std::uint32_t>(text.size()));
  put_word(out, program_slot_crc32(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::vector<unsigned char> slot_contents(const std::string& text) {
  std::vector<unsigned char> out = slot_program(text);
  // This would also cut a longer result, leaving a header that states more text than follows;
  // hence the text must fit.
  out.resize(PROGRAM_SLOT_SIZE, 0xFF);
  return out;
}

// The last dot counts and case matters: a.b.hex is hex, while a.HEX or a name without a dot is
// unknown.
ImageFormat image_format(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  if (ext == ".elf") return ImageFormat::elf;
  if (ext == ".hex") return ImageFormat::hex;
  if (ext == ".bin") return ImageFormat::bin;
  return ImageFormat::unknown;
}

PatchedImage patch_image(const std::string& image, ImageFormat format,
                         const std::vector<unsigned char>& slot) {
  switch (format) {
    case ImageFormat::elf: return patch_elf(image, slot);
    case ImageFormat::hex: return patch_hex(image, slot);
    case ImageFormat::bin: return patch_bin(image, slot);
    default: return refused("is no .elf, .hex or .bin image");
  }
}

}  // namespace tessel_tools
