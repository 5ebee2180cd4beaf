// The image fuzz target's oracle. An accepted image comes back with the new
// slot complete and valid and every other byte as it was:
// - the slot lands where the image keeps it: an .elf's .program_slot
//   section's offset, a .bin's 0x4000 (0 for a slot's .bin alone);
// - what a loader writes (an .elf's PT_LOAD bytes by paddr and filesz, a
//   .hex's data records) differs from the input's only in the slot, lies in
//   the chip's flash and gives no address twice;
// - an .elf or a .bin is the same size and differs only in the slot's bytes;
//   a .hex keeps every row outside the slot as it was, as text;
// - the validator (check_image) takes the output, and finds in it the same
//   code and the new program.
#include "image_oracle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "program_slot.h"

namespace image_oracle {

const char* const program = "10 print \"fuzz\"\n20 end\n";

const std::vector<unsigned char>& new_slot() {
  static const std::vector<unsigned char> slot = tessel_tools::slot_contents(program);
  return slot;
}

void fail(const std::string& why) {
  std::fprintf(stderr, "image oracle: %s\n", why.c_str());
  std::abort();
}

namespace {

constexpr std::uint64_t flash_end = flash_start + (1u << 20);

// The new slot as the bytes of an image.
const std::string& new_slot_text() {
  static const std::string slot(new_slot().begin(), new_slot().end());
  return slot;
}

bool in_slot(std::uint64_t at) {
  return at >= PROGRAM_SLOT_ADDRESS && at < PROGRAM_SLOT_ADDRESS + PROGRAM_SLOT_SIZE;
}

// Little-endian fields, false past the end.
bool read_word(const std::string& s, std::uint64_t at, std::uint64_t& value, int width = 4) {
  if (at + static_cast<std::uint64_t>(width) > s.size()) return false;
  value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 |
            static_cast<unsigned char>(s[static_cast<std::size_t>(at) + static_cast<std::size_t>(i)]);
  return true;
}

// What a loader writes of an accepted image, by address from 0x08000000:
// each byte's value, -1 where it writes nothing. A byte outside the chip's
// flash, or one given twice, fails.
struct Loaded {
  std::vector<std::int16_t> bytes;

  // Room for the bytes a record or a segment gives below end, at once:
  // what lies past the last one given reads -1 either way.
  void make_room(std::uint64_t end) {
    if (end > flash_start && bytes.size() < std::min(end, flash_end) - flash_start)
      bytes.resize(static_cast<std::size_t>(std::min(end, flash_end) - flash_start), -1);
  }
  void add(std::uint64_t at, unsigned char b, const char* what) {
    if (at < flash_start || at >= flash_end)
      fail(std::string("an accepted ") + what + " writes outside the flash");
    const auto i = static_cast<std::size_t>(at - flash_start);
    if (bytes.size() <= i) bytes.resize(i + 1, -1);
    if (bytes[i] >= 0) fail(std::string("an accepted ") + what + " gives an address twice");
    bytes[i] = b;
  }
  int at(std::size_t i) const { return i < bytes.size() ? bytes[i] : -1; }
};

// What a loader writes of an .elf: each PT_LOAD's filesz bytes at its paddr.
// False for a file this reader cannot take; an address given twice fails.
bool elf_loaded(const std::string& f, Loaded& bytes) {
  std::uint64_t phoff = 0, phentsize = 0, phnum = 0;
  if (!read_word(f, 0x1C, phoff) || !read_word(f, 0x2A, phentsize, 2) || !read_word(f, 0x2C, phnum, 2))
    return false;
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::uint64_t h = phoff + i * phentsize;
    std::uint64_t type = 0, offset = 0, paddr = 0, filesz = 0, memsz = 0;
    if (!read_word(f, h, type) || !read_word(f, h + 4, offset) || !read_word(f, h + 12, paddr) ||
        !read_word(f, h + 16, filesz) || !read_word(f, h + 20, memsz))
      return false;
    if (type != 1) continue;
    if (offset + filesz > f.size()) return false;
    if (memsz > filesz && paddr + filesz < PROGRAM_SLOT_ADDRESS + PROGRAM_SLOT_SIZE &&
        paddr + memsz > PROGRAM_SLOT_ADDRESS &&
        !(paddr == PROGRAM_SLOT_ADDRESS && filesz == PROGRAM_SLOT_SIZE))
      fail("an accepted .elf has a segment whose zero fill covers the slot");
    bytes.make_room(paddr + filesz);
    for (std::uint64_t n = 0; n < filesz; ++n)
      bytes.add(paddr + n, static_cast<unsigned char>(f[static_cast<std::size_t>(offset + n)]), ".elf");
  }
  return true;
}

// The file offset of the .elf's one .program_slot section.
bool elf_slot_offset(const std::string& f, std::uint64_t& offset) {
  std::uint64_t shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0, names = 0, names_size = 0;
  if (!read_word(f, 0x20, shoff) || !read_word(f, 0x2E, shentsize, 2) || !read_word(f, 0x30, shnum, 2) ||
      !read_word(f, 0x32, shstrndx, 2) || !read_word(f, shoff + shstrndx * shentsize + 0x10, names) ||
      !read_word(f, shoff + shstrndx * shentsize + 0x14, names_size))
    return false;
  const std::string wanted(".program_slot", sizeof ".program_slot");  // with its NUL
  int found = 0;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    std::uint64_t name = 0, address = 0;
    if (!read_word(f, shoff + i * shentsize, name)) return false;
    if (name + wanted.size() > names_size || names + name + wanted.size() > f.size()) continue;
    if (f.compare(static_cast<std::size_t>(names + name), wanted.size(), wanted) != 0) continue;
    if (!read_word(f, shoff + i * shentsize + 0x10, offset) ||
        !read_word(f, shoff + i * shentsize + 0x0C, address))
      return false;
    if (address != PROGRAM_SLOT_ADDRESS)
      fail("an accepted .elf's .program_slot is not at the slot's address");
    ++found;
  }
  return found == 1;
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The rows of a text, without their line feeds.
std::vector<std::string_view> rows_of(const std::string& text) {
  std::vector<std::string_view> rows;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    rows.push_back(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
  }
  return rows;
}

// A row's record bytes; empty for a row with none (a blank one), false for
// one this reader cannot take.
bool record_of(std::string_view row, std::vector<unsigned>& b) {
  b.clear();
  if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
  if (row.empty()) return true;
  if (row[0] != ':' || row.size() % 2 == 0) return false;
  b.resize(row.size() / 2);
  for (std::size_t i = 1; i + 1 < row.size(); i += 2) {
    const int hi = nibble(row[i]);
    const int lo = nibble(row[i + 1]);
    if (hi < 0 || lo < 0) return false;
    b[i / 2] = static_cast<unsigned>(hi * 16 + lo);
  }
  return b.size() >= 5 && b.size() == b[0] + 5u;
}

// What a loader writes of a .hex: its data records' bytes, with extended
// linear and segment addresses; and for each row whether it holds slot bytes.
bool hex_loaded(const std::vector<std::string_view>& rows, Loaded& bytes,
                std::vector<bool>* slot_rows = nullptr) {
  std::uint64_t upper = 0;
  std::vector<unsigned> b;
  for (const std::string_view row : rows) {
    if (!record_of(row, b)) return false;
    bool holds_slot = false;
    if (!b.empty() && b[3] == 4) upper = static_cast<std::uint64_t>(b[4] << 8 | b[5]) << 16;
    if (!b.empty() && b[3] == 2) upper = static_cast<std::uint64_t>(b[4] << 8 | b[5]) << 4;
    if (!b.empty() && b[3] == 0) {
      bytes.make_room(upper + (b[1] << 8 | b[2]) + b[0]);
      for (unsigned n = 0; n < b[0]; ++n) {
        const std::uint64_t at = upper + (b[1] << 8 | b[2]) + n;
        holds_slot |= in_slot(at);
        bytes.add(at, static_cast<unsigned char>(b[4 + n]), ".hex");
      }
    }
    if (slot_rows != nullptr) slot_rows->push_back(holds_slot);
  }
  return true;
}

// The loader's bytes after the bake: those of the input outside the slot,
// the new slot's in it.
void check_loaded(const Loaded& before, const Loaded& after) {
  const std::size_t slot_at = PROGRAM_SLOT_ADDRESS - flash_start;
  for (std::size_t i = 0; i < std::max(before.bytes.size(), after.bytes.size()); ++i) {
    if (i >= slot_at && i < slot_at + PROGRAM_SLOT_SIZE) {
      if (after.at(i) != new_slot()[i - slot_at])
        fail("a byte a loader writes in the slot is not the new slot's");
    } else if (after.at(i) != before.at(i)) {
      fail("a byte a loader writes outside the slot changed, came or went");
    }
  }
}

// Outside [at, at + the slot's size) the output is the input, and the new
// slot is there.
void check_slot_at(const std::string& in, const std::string& out, std::uint64_t at) {
  if (out.size() != in.size()) fail("the output's size differs from the input's");
  const std::string& slot = new_slot_text();
  if (at + PROGRAM_SLOT_SIZE > out.size()) fail("the slot lies past the output's end");
  const auto a = static_cast<std::size_t>(at);
  if (out.compare(a, PROGRAM_SLOT_SIZE, slot) != 0) fail("the new slot is not at the slot's place");
  if (in.compare(0, a, out, 0, a) != 0 ||
      in.compare(a + PROGRAM_SLOT_SIZE, std::string::npos, out, a + PROGRAM_SLOT_SIZE) != 0)
    fail("the output differs from the input outside the slot");
}

// The input's rows, and for each whether it holds slot bytes, as hex_loaded
// found them.
void check_hex_rows(const std::vector<std::string_view>& before, const std::vector<bool>& slot_rows,
                    const std::string& out) {
  const std::vector<std::string_view> after = rows_of(out);
  if (before.size() != after.size()) fail("the output .hex has another number of rows");
  std::vector<unsigned> a, b;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (!slot_rows[i]) fail("a .hex row outside the slot changed as text");
    if (!record_of(before[i], a) || !record_of(after[i], b) || a.size() != b.size() ||
        !std::equal(a.begin(), a.begin() + 4, b.begin()) ||
        (before[i].back() == '\r') != (after[i].back() == '\r'))
      fail("a .hex row of the slot changed its length, address, type or line end");
  }
}

}  // namespace

void check_accepted(const std::string& in, tessel_tools::ImageFormat format, const std::string& out,
                    const tessel_tools::ImageCheck& input) {
  using tessel_tools::ImageFormat;
  if (format == ImageFormat::elf) {
    std::uint64_t offset = 0;
    if (!elf_slot_offset(in, offset)) fail("an accepted .elf without one readable .program_slot section");
    check_slot_at(in, out, offset);
    Loaded before, after;
    if (!elf_loaded(in, before) || !elf_loaded(out, after))
      fail("an accepted .elf that a loader cannot read");
    check_loaded(before, after);
  } else if (format == ImageFormat::hex) {
    const std::vector<std::string_view> rows = rows_of(in);
    Loaded before, after;
    std::vector<bool> slot_rows;
    if (!hex_loaded(rows, before, &slot_rows))
      fail("an accepted .hex that an independent reader cannot read");
    if (!hex_loaded(rows_of(out), after)) fail("an output .hex that an independent reader cannot read");
    check_loaded(before, after);
    check_hex_rows(rows, slot_rows, out);
  } else {
    check_slot_at(in, out, input.slot_only ? 0 : PROGRAM_SLOT_ADDRESS - flash_start);
  }
  const tessel_tools::ImageCheck output = tessel_tools::check_image(out, format);
  if (!output.ok) fail("the validator refuses the baker's output: " + output.error);
  if (output.slot_only != input.slot_only || output.code_crc != input.code_crc ||
      output.code_first != input.code_first || output.code_last != input.code_last)
    fail("the validator finds other code in the baker's output");
  if (output.slot_status != PROGRAM_SLOT_INTACT || output.slot_length != std::string(program).size() ||
      output.slot_crc !=
          program_slot_crc32(reinterpret_cast<const unsigned char*>(program), output.slot_length))
    fail("the validator does not find the new program in the output's slot");
  const std::size_t slot_at = input.slot_only ? 0 : PROGRAM_SLOT_ADDRESS - flash_start;
  if (output.flash.size() != input.flash.size() ||
      output.flash.compare(0, slot_at, input.flash, 0, slot_at) != 0 ||
      output.flash.compare(slot_at + PROGRAM_SLOT_SIZE, std::string::npos, input.flash,
                           slot_at + PROGRAM_SLOT_SIZE) != 0)
    fail("the validator's flash of the output differs from the input's outside the slot");
}

}  // namespace image_oracle
