#include "image_patcher.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "program_slot.h"

namespace tessel_tools {

namespace {

constexpr std::uint32_t flash_start = 0x08000000;
constexpr std::uint32_t sram_start = 0x20000000;
constexpr std::uint32_t sram_end = 0x20020000;  // 112 + 16 KiB
constexpr std::uint64_t flash_end = flash_start + (1u << 20);
// Erased flash's byte, 0xFF, as a char of the image's bytes.
constexpr auto erased_byte = static_cast<char>(0xFF);

void put_word(std::vector<unsigned char>& out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(w >> (8 * i)));
}

std::uint32_t word_at(const std::string& s, std::uint64_t at) {
  std::uint32_t w = 0;
  const auto base = static_cast<std::size_t>(at);  // checked against the size by the caller
  for (int i = 3; i >= 0; --i) w = w << 8 | static_cast<unsigned char>(s[base + static_cast<std::size_t>(i)]);
  return w;
}
std::uint32_t half_at(const std::string& s, std::uint64_t at) {
  const auto base = static_cast<std::size_t>(at);
  return static_cast<unsigned char>(s[base]) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[base + 1])) << 8;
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

// As "%#x" writes it (by hand: the page's build has no stdio).
std::string hex_number(std::uint32_t v) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return "0x" + digits;
}

bool ranges_meet(std::uint64_t a, std::uint64_t a_size, std::uint64_t b, std::uint64_t b_size) {
  return a_size != 0 && b_size != 0 && a < b + b_size && b < a + a_size;
}

constexpr std::uint32_t slot_end = PROGRAM_SLOT_ADDRESS + PROGRAM_SLOT_SIZE;

// The flash an image writes, as a loader would write it: each byte it gives
// at its address, 0xFF where it gives nothing. A byte outside the chip's
// flash, or one given twice, is refused.
struct FlashImage {
  std::string bytes;
  // A flag a byte, not std::vector<bool>: an image of 1 MiB is walked
  // byte by byte, and the bits' access cost more than the megabyte.
  std::vector<unsigned char> given;

  // Empty, or why the bytes cannot be given.
  std::string give(std::uint64_t address, const char* data, std::size_t n) {
    if (n == 0) return "";
    if (address < flash_start || address + n > flash_end)
      return "gives bytes at " +
             hex_number(
                 static_cast<std::uint32_t>(address < flash_start ? address : std::max(address, flash_end))) +
             ", outside the chip's flash (0x8000000 to 0x80fffff)";
    const auto at = static_cast<std::size_t>(address - flash_start);
    if (bytes.size() < at + n) {
      bytes.append(at + n - bytes.size(), erased_byte);
      given.resize(at + n, 0);
    }
    // The first byte given before, as a walk of the bytes would meet it.
    const unsigned char* flags = given.data() + at;
    if (const auto* twice = static_cast<const unsigned char*>(std::memchr(flags, 1, n)); twice != nullptr)
      return "gives the byte at " +
             hex_number(static_cast<std::uint32_t>(address + static_cast<std::size_t>(twice - flags))) +
             " twice";
    std::memset(given.data() + at, 1, n);
    std::memcpy(bytes.data() + at, data, n);
    return "";
  }
};

// An ELF file of this firmware: a 32-bit little-endian ARM executable with
// exactly one .program_slot section, PROGBITS, 16 KiB at 0x08004000, whose
// file range is exactly that of the one PT_LOAD that writes those addresses
// (physical = virtual), and which no other section, segment or header of
// the file overlaps. Nothing in the file is believed before it is checked
// against the file's size.
PatchedImage patch_elf(const std::string& image, const std::vector<unsigned char>& slot) {
  const std::uint64_t size = image.size();
  if (size < 52 ||
      image.compare(0, 4,
                    "\x7f"
                    "ELF") != 0 ||
      image[4] != 1 || image[5] != 1)
    return refused("is not a 32-bit little-endian ELF file");
  if (half_at(image, 0x12) != 40) return refused("is an ELF file for another machine than ARM");
  if (half_at(image, 0x10) != 2) return refused("is an ELF file that is not an executable (ET_EXEC)");
  const std::uint64_t phoff = word_at(image, 0x1C);
  const std::uint64_t shoff = word_at(image, 0x20);
  const std::uint64_t ehsize = half_at(image, 0x28);
  const std::uint64_t phentsize = half_at(image, 0x2A);
  const std::uint64_t phnum = half_at(image, 0x2C);
  const std::uint64_t shentsize = half_at(image, 0x2E);
  const std::uint64_t shnum = half_at(image, 0x30);
  const std::uint64_t shstrndx = half_at(image, 0x32);
  if (phnum == 0) return refused("has no program headers: a flasher would write nothing of it");
  if (ehsize < 52 || ehsize > size || phentsize < 32 || phoff < ehsize || phoff + phnum * phentsize > size)
    return refused("has program headers that do not fit the file");
  if (shentsize < 40 || shnum == 0 || shstrndx >= shnum || shoff < ehsize || shoff + shnum * shentsize > size)
    return refused("has section headers that do not fit the file");
  const std::uint64_t names_header = shoff + shstrndx * shentsize;
  const std::uint64_t names = word_at(image, names_header + 0x10);
  const std::uint64_t names_size = word_at(image, names_header + 0x14);
  if (names + names_size > size) return refused("has a section name table past its end");

  std::uint64_t slot_header = 0;
  int slots = 0;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t h = shoff + i * shentsize;
    const std::uint64_t name = word_at(image, h);
    if (name >= names_size) continue;
    // Every figure here is below the file's size, so it fits a size_t.
    const auto name_at = static_cast<std::size_t>(names + name);
    const std::size_t nul = image.find('\0', name_at);
    if (nul == std::string::npos || nul >= names + names_size)
      return refused("has a section name that runs past the name table");
    if (image.compare(name_at, nul - name_at, ".program_slot") != 0) continue;
    ++slots;
    slot_header = h;
  }
  if (slots == 0)
    return refused("has no program slot (no .program_slot section): an image of an older build?");
  if (slots > 1) return refused("has " + std::to_string(slots) + " sections named .program_slot");
  const std::uint64_t offset = word_at(image, slot_header + 0x10);
  if (word_at(image, slot_header + 0x04) != 1 || word_at(image, slot_header + 0x0C) != PROGRAM_SLOT_ADDRESS ||
      word_at(image, slot_header + 0x14) != PROGRAM_SLOT_SIZE)
    return refused(
        "has a .program_slot section that is not the slot of this firmware (16 KiB of data at 0x08004000)");
  if (offset + PROGRAM_SLOT_SIZE > size) return refused("has a .program_slot section past the file's end");

  int loads = 0;
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::uint64_t h = phoff + i * phentsize;
    if (word_at(image, h) != 1) continue;  // PT_LOAD only
    const std::uint32_t p_offset = word_at(image, h + 0x04);
    const std::uint32_t vaddr = word_at(image, h + 0x08);
    const std::uint32_t paddr = word_at(image, h + 0x0C);
    const std::uint32_t filesz = word_at(image, h + 0x10);
    const std::uint32_t memsz = word_at(image, h + 0x14);
    const bool writes_the_slot = ranges_meet(paddr, filesz, PROGRAM_SLOT_ADDRESS, PROGRAM_SLOT_SIZE);
    if (!writes_the_slot) {
      if (ranges_meet(p_offset, filesz, offset, PROGRAM_SLOT_SIZE))
        return refused("has a segment at " + hex_number(paddr) + " made of the slot's bytes");
      continue;
    }
    if (paddr != PROGRAM_SLOT_ADDRESS || vaddr != paddr || filesz != PROGRAM_SLOT_SIZE ||
        memsz != PROGRAM_SLOT_SIZE || p_offset != offset)
      return refused(
          "has a segment that loads the slot's addresses other than from its .program_slot section");
    ++loads;
  }
  if (loads != 1)
    return refused(loads == 0 ? "has no segment that loads the program slot: a flasher would not write it"
                              : "has several segments that load the program slot");

  if (ranges_meet(0, ehsize, offset, PROGRAM_SLOT_SIZE) ||
      ranges_meet(phoff, phnum * phentsize, offset, PROGRAM_SLOT_SIZE) ||
      ranges_meet(shoff, shnum * shentsize, offset, PROGRAM_SLOT_SIZE))
    return refused("has its headers inside the program slot");
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t h = shoff + i * shentsize;
    if (h == slot_header) continue;
    const std::uint32_t type = word_at(image, h + 0x04);
    if (type == 0 || type == 8) continue;  // SHT_NULL and SHT_NOBITS take no bytes of the file
    if (ranges_meet(word_at(image, h + 0x10), word_at(image, h + 0x14), offset, PROGRAM_SLOT_SIZE))
      return refused("has another section inside the program slot's bytes");
  }
  std::string out = image;
  const auto at = static_cast<std::size_t>(offset);  // checked against the size above
  for (std::size_t n = 0; n < slot.size(); ++n) out[at + n] = static_cast<char>(slot[n]);
  return patched(std::move(out));
}

// The flash an .elf that patch_elf took writes: each PT_LOAD's file bytes
// at its physical address. A segment's zero fill (memsz past filesz) that
// reaches the slot would erase it in a loader that fills.
std::string elf_flash(const std::string& image, FlashImage& flash) {
  const std::uint64_t phoff = word_at(image, 0x1C);
  const std::uint64_t phentsize = half_at(image, 0x2A);
  const std::uint64_t phnum = half_at(image, 0x2C);
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::uint64_t h = phoff + i * phentsize;
    if (word_at(image, h) != 1) continue;  // PT_LOAD only: a flasher writes no other
    const std::uint64_t offset = word_at(image, h + 0x04);
    const std::uint64_t paddr = word_at(image, h + 0x0C);
    const std::uint64_t filesz = word_at(image, h + 0x10);
    const std::uint64_t memsz = word_at(image, h + 0x14);
    if (offset + filesz > image.size())
      return "has a segment at " + hex_number(static_cast<std::uint32_t>(paddr)) + " past the file's end";
    if (memsz > filesz &&
        ranges_meet(paddr + filesz, memsz - filesz, PROGRAM_SLOT_ADDRESS, PROGRAM_SLOT_SIZE))
      return "has a segment at " + hex_number(static_cast<std::uint32_t>(paddr)) +
             " whose zero fill (memsz past filesz) covers the program slot";
    const std::string why = flash.give(paddr, image.data() + offset, static_cast<std::size_t>(filesz));
    if (!why.empty()) return why;
  }
  return "";
}

// Whether the .elf that patch_elf took has a section of that name.
bool elf_has_section(const std::string& image, const std::string& wanted) {
  const std::uint64_t shoff = word_at(image, 0x20);
  const std::uint64_t shentsize = half_at(image, 0x2E);
  const std::uint64_t shnum = half_at(image, 0x30);
  const std::uint64_t names_header = shoff + half_at(image, 0x32) * shentsize;
  const std::uint64_t names = word_at(image, names_header + 0x10);
  const std::uint64_t names_size = word_at(image, names_header + 0x14);
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t name = word_at(image, shoff + i * shentsize);
    if (name + wanted.size() < names_size &&
        image.compare(static_cast<std::size_t>(names + name), wanted.size() + 1, wanted.c_str(),
                      wanted.size() + 1) == 0)
      return true;
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Intel HEX: every checksum verified, exactly one end-of-file record and it
// last, every byte of the slot given exactly once. The data records that
// hold bytes of the slot are written anew; every other row stays as it was,
// character for character. With flash, the check alone: what the records
// give goes there, and no output is made.
PatchedImage patch_hex(const std::string& image, const std::vector<unsigned char>& slot,
                       FlashImage* flash = nullptr) {
  std::string out;
  if (flash == nullptr) out.reserve(image.size());
  std::uint32_t base = 0;
  std::vector<bool> given(PROGRAM_SLOT_SIZE, false);
  std::size_t covered = 0;
  bool ended = false;
  std::size_t pos = 0;
  int row = 0;
  static constexpr char digits[] = "0123456789ABCDEF";
  // Kept across the rows, so that a row costs no allocation; the row's
  // number is spelled only for a refusal.
  std::vector<unsigned char> record;
  std::string written;
  const auto at_row = [&row] { return " (row " + std::to_string(row) + ")"; };
  while (pos < image.size()) {
    std::size_t end = image.find('\n', pos);
    if (end == std::string::npos) end = image.size();
    std::string_view line(image.data() + pos, end - pos);
    const std::string_view ending = end < image.size() ? "\n" : "";
    pos = end + 1;
    ++row;
    std::string_view cr;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      cr = "\r";
    }
    if (line.empty()) {
      if (flash == nullptr) out.append(cr).append(ending);
      continue;
    }
    if (ended) return refused("has a record after its end-of-file record" + at_row());
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0)
      return refused("is not an Intel HEX file" + at_row());
    record.resize(line.size() / 2);
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
      const int hi = hex_value(line[i]);
      const int lo = hex_value(line[i + 1]);
      if (hi < 0 || lo < 0) return refused("is not an Intel HEX file" + at_row());
      record[i / 2] = static_cast<unsigned char>(hi * 16 + lo);
    }
    const std::size_t count = record[0];
    if (record.size() != count + 5) return refused("has a record of the wrong length" + at_row());
    unsigned sum = 0;
    for (const unsigned char b : record) sum += b;
    if ((sum & 0xFF) != 0) return refused("has a record whose checksum is wrong" + at_row());
    const std::uint32_t address = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
    const int type = record[3];
    const bool sized = (type == 0) || (type == 1 && count == 0) || ((type == 2 || type == 4) && count == 2) ||
                       ((type == 3 || type == 5) && count == 4);
    if (!sized) return refused("has a record of an unknown type or size" + at_row());
    if (type == 1) ended = true;
    if (type == 4) base = static_cast<std::uint32_t>(record[4] << 24 | record[5] << 16);
    if (type == 2) base = static_cast<std::uint32_t>(record[4] << 12 | record[5] << 4);
    if (type == 0) {
      if (address + count > 0x10000)
        return refused("has a record that runs past its 64 KiB segment" + at_row());
      const bool in_slot = ranges_meet(static_cast<std::uint64_t>(base) + address, count,
                                       PROGRAM_SLOT_ADDRESS, PROGRAM_SLOT_SIZE);
      for (std::size_t n = 0; in_slot && n < count; ++n) {
        const std::uint64_t at = static_cast<std::uint64_t>(base) + address + n;
        if (at < PROGRAM_SLOT_ADDRESS || at >= slot_end) continue;
        const auto i = static_cast<std::size_t>(at - PROGRAM_SLOT_ADDRESS);
        if (given[i])
          return refused("gives the slot's byte at " + hex_number(static_cast<std::uint32_t>(at)) + " twice" +
                         at_row());
        given[i] = true;
        ++covered;
      }
      if (flash != nullptr) {
        // The check writes nothing: the record's own bytes go to the flash.
        const std::string why = flash->give(static_cast<std::uint64_t>(base) + address,
                                            reinterpret_cast<const char*>(record.data() + 4), count);
        if (!why.empty()) return refused(why + at_row());
      } else if (in_slot) {
        for (std::size_t n = 0; n < count; ++n) {
          const std::uint64_t at = static_cast<std::uint64_t>(base) + address + n;
          if (at >= PROGRAM_SLOT_ADDRESS && at < slot_end)
            record[4 + n] = slot[static_cast<std::size_t>(at - PROGRAM_SLOT_ADDRESS)];
        }
        unsigned data_sum = 0;
        for (std::size_t n = 0; n + 1 < record.size(); ++n) data_sum += record[n];
        record.back() = static_cast<unsigned char>(0x100 - (data_sum & 0xFF));
        written = ":";
        for (const unsigned char b : record) {
          written += digits[b >> 4];
          written += digits[b & 0xF];
        }
        line = written;
      }
    }
    if (flash == nullptr) out.append(line).append(cr).append(ending);
  }
  if (!ended) return refused("has no end-of-file record: the file is cut short?");
  if (covered == 0)
    return refused("has no program slot (no data for the 16 KiB at 0x08004000): an image of an older build?");
  if (covered != PROGRAM_SLOT_SIZE) {
    std::size_t hole = 0;
    while (given[hole]) ++hole;
    return refused("has a program slot with no data at " +
                   hex_number(static_cast<std::uint32_t>(PROGRAM_SLOT_ADDRESS + hole)) + " (" +
                   std::to_string(PROGRAM_SLOT_SIZE - covered) + " bytes of the slot missing)");
  }
  return patched(std::move(out));
}

// A whole image begins with this firmware's kind of vector table: the
// initial stack pointer in SRAM, the reset handler in the code sector with
// the Thumb bit.
bool has_this_firmware_s_vectors(const std::string& image) {
  const std::uint32_t sp = word_at(image, 0);
  const std::uint32_t reset = word_at(image, 4);
  return sp > sram_start && sp <= sram_end && sp % 4 == 0 && (reset & 1) != 0 && reset > flash_start + 8 &&
         reset < PROGRAM_SLOT_ADDRESS;
}

PatchedImage patch_bin(const std::string& image, const std::vector<unsigned char>& slot) {
  std::size_t offset = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(image.data());
  if (image.size() == PROGRAM_SLOT_SIZE) {
    offset = 0;  // the slot alone
    if (!slot_is_erased_or_valid(bytes))
      return refused("is 16 KiB, a slot's size, but holds no erased or valid program slot");
  } else if (image.size() >= slot_end - flash_start) {
    offset = PROGRAM_SLOT_ADDRESS - flash_start;
    if (!has_this_firmware_s_vectors(image))
      return refused(
          "does not begin with this firmware's vector table (a stack pointer in SRAM, a reset handler "
          "in the code sector)");
    if (!slot_is_erased_or_valid(bytes + offset))
      return refused("has neither an erased nor a valid program slot at 0x08004000");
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

bool slot_is_erased_or_valid(const unsigned char* slot) {
  const unsigned char* end = slot + PROGRAM_SLOT_SIZE;
  if (std::all_of(slot, end, [](unsigned char b) { return b == 0xFF; })) return true;
  if (program_slot_check(slot) != PROGRAM_SLOT_INTACT) return false;
  const unsigned char* text_end = slot + PROGRAM_SLOT_HEADER_SIZE + program_slot_word(slot, 1);
  return std::all_of(text_end, end, [](unsigned char b) { return b == 0xFF; });
}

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
  out.resize(PROGRAM_SLOT_SIZE, 0xFF);
  return out;
}

ImageFormat image_format(const std::string& path) {
  // In either case, as the board tools take them.
  const std::size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".elf") return ImageFormat::elf;
  if (ext == ".hex") return ImageFormat::hex;
  if (ext == ".bin") return ImageFormat::bin;
  return ImageFormat::unknown;
}

ImageCheck check_image(const std::string& image, ImageFormat format) {
  ImageCheck c;
  // The rules of the format, as a patch of the slot meets them; then what
  // the image gives the chip.
  const std::vector<unsigned char> erased(PROGRAM_SLOT_SIZE, 0xFF);
  FlashImage flash;
  PatchedImage p;
  std::string why;
  switch (format) {
    case ImageFormat::elf:
      p = patch_elf(image, erased);
      if (p.ok) why = elf_flash(image, flash);
      c.symbols = p.ok && elf_has_section(image, ".symtab");
      break;
    case ImageFormat::hex: p = patch_hex(image, erased, &flash); break;
    case ImageFormat::bin:
      p = patch_bin(image, erased);
      c.slot_only = image.size() == PROGRAM_SLOT_SIZE;
      if (p.ok && !c.slot_only) why = flash.give(flash_start, image.data(), image.size());
      break;
    default: p = refused("is no .elf, .hex or .bin image");
  }
  if (!p.ok) {
    c.error = std::move(p.error);
    return c;
  }
  if (!why.empty()) {
    c.error = std::move(why);
    return c;
  }
  if (c.slot_only) {
    flash.bytes = image;
  } else {
    if (flash.bytes.size() < slot_end - flash_start) {
      flash.bytes.append(slot_end - flash_start - flash.bytes.size(), erased_byte);
      flash.given.resize(slot_end - flash_start, 0);
    }
    const auto code_end = static_cast<std::size_t>(PROGRAM_SLOT_ADDRESS - flash_start);
    std::size_t first = 0;
    while (first < code_end && !flash.given[first]) ++first;
    if (first == code_end) {
      c.error =
          "writes nothing in sector 0 (0x8000000 to 0x8003fff), which holds this firmware's vector table and "
          "code";
      return c;
    }
    if (!has_this_firmware_s_vectors(flash.bytes)) {
      c.error =
          "does not begin with this firmware's vector table (a stack pointer in SRAM, a reset handler in the "
          "code sector)";
      return c;
    }
    std::size_t last = code_end - 1;
    while (!flash.given[last]) --last;
    c.code_first = static_cast<std::uint32_t>(flash_start + first);
    c.code_last = static_cast<std::uint32_t>(flash_start + last);
    c.code_crc = program_slot_crc32(reinterpret_cast<const unsigned char*>(flash.bytes.data()), code_end);
  }
  const auto* slot = reinterpret_cast<const unsigned char*>(flash.bytes.data()) +
                     (c.slot_only ? 0 : PROGRAM_SLOT_ADDRESS - flash_start);
  // The header's words, as the glue reads them (the bytes need not be aligned here).
  std::vector<unsigned char> header(slot, slot + PROGRAM_SLOT_SIZE);
  c.slot_status = program_slot_check(header.data());
  if (c.slot_status == PROGRAM_SLOT_INTACT) {
    c.slot_length = program_slot_word(header.data(), 1);
    c.slot_crc = program_slot_word(header.data(), 2);
  }
  c.flash = std::move(flash.bytes);
  c.ok = true;
  return c;
}

PatchedImage patch_image(const std::string& image, ImageFormat format,
                         const std::vector<unsigned char>& slot) {
  if (ImageCheck c = check_image(image, format); !c.ok) return refused(std::move(c.error));
  switch (format) {
    case ImageFormat::elf: return patch_elf(image, slot);
    case ImageFormat::hex: return patch_hex(image, slot);
    case ImageFormat::bin: return patch_bin(image, slot);
    default: return refused("is no .elf, .hex or .bin image");
  }
}

}  // namespace tessel_tools
