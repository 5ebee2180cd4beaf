// Any bytes as a prebuilt image: the first byte picks the format (.elf,
// .hex, .bin), the rest is the file. From 0xC0 up the first byte picks a
// good image instead, which a generator here builds from the rest (a
// vector table, code, a slot; a .hex's rows cut, ordered and spelled in the
// ways the format allows; an .elf's segments and sections in the ways a
// linker lays them out): none of those may be refused.
//
// The validator (check_image) agrees with the baker on the input. An
// accepted image comes back with the new slot complete and valid and every
// other byte as it was, which the oracle of image_oracle.cpp checks with
// readers of its own (not the ones under test). A refusal gives no bytes and
// a reason, the validator's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image_oracle.h"
#include "image_patcher.h"
#include "program_slot.h"

namespace {

using image_oracle::fail;
using image_oracle::flash_start;
constexpr auto erased = static_cast<char>(0xFF);

// The fuzzer's bytes as the choices of a good image; once they are used up,
// a pseudo-random sequence seeded by them, so that every choice still varies.
class Recipe {
 public:
  Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned next() {
    if (at_ < size_) {
      state_ = state_ * 31 + data_[at_];
      return data_[at_++];
    }
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 16 & 0xFF;
  }
  unsigned next16() { return next() | next() << 8; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint32_t state_ = 1;
};

std::string hex_record(unsigned type, unsigned address, const std::string& payload, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string row(1 + 2 * (payload.size() + 5), ':');
  std::size_t at = 1;
  unsigned sum = 0;
  const auto put_byte = [&](unsigned v) {
    sum += v;
    row[at++] = digits[v >> 4];
    row[at++] = digits[v & 15];
  };
  put_byte(static_cast<unsigned>(payload.size()));
  put_byte(address >> 8 & 0xFF);
  put_byte(address & 0xFF);
  put_byte(type);
  for (const char c : payload) put_byte(static_cast<unsigned char>(c));
  put_byte((0x100 - (sum & 0xFF)) & 0xFF);
  return row;
}

void put(std::string& s, std::size_t at, std::uint64_t value, int width) {
  if (s.size() < at + static_cast<std::size_t>(width)) s.resize(at + static_cast<std::size_t>(width), '\0');
  for (int i = 0; i < width; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// A good image of the format: this firmware's vector table and code in
// sector 0 and a slot, erased or holding a program. The choices come from r,
// the code's bytes from body.
std::string good_image(tessel_tools::ImageFormat format, Recipe& r, Recipe& body) {
  std::string code;
  put(code, 0, 0x20000000u + 4 * (1 + r.next16() % 0x8000), 4);
  put(code, 4, 0x08000100u + 2 * (r.next16() % 0x1E00) + 1, 4);
  const std::size_t code_size = 8 + r.next16() % (0x4000 - 8);
  while (code.size() < code_size) code += static_cast<char>(body.next());
  std::vector<unsigned char> slot_bytes(PROGRAM_SLOT_SIZE, 0xFF);
  if (r.next() & 1) slot_bytes = tessel_tools::slot_contents("10 print \"old\"\n");
  const std::string slot(slot_bytes.begin(), slot_bytes.end());
  using tessel_tools::ImageFormat;
  if (format == ImageFormat::bin) {
    std::string bin = code;
    bin.append(PROGRAM_SLOT_ADDRESS - flash_start - bin.size(), erased);
    bin += slot;
    return bin.append(16 * (r.next() % 4), erased);
  }
  if (format == ImageFormat::hex) {
    const unsigned cut = r.next();
    const unsigned length = cut == 0 ? 16 : 1 + cut % 32;  // rows of 1 to 32 bytes
    const bool lower = r.next() & 1, crlf = r.next() & 1, blank_rows = r.next() & 1,
               repeat_upper = r.next() & 1;
    std::vector<std::pair<unsigned, std::string>> records;  // address in the 0x0800xxxx segment, bytes
    for (std::size_t at = 0; at < code.size(); at += length)
      records.emplace_back(at, code.substr(at, length));
    for (std::size_t at = 0; at < slot.size(); at += length)
      records.emplace_back(0x4000 + at, slot.substr(at, length));
    for (std::size_t i = records.size(); i > 1 && (r.next() & 3) == 0; --i)
      std::swap(records[i - 1], records[r.next16() % i]);
    const std::string end = crlf ? "\r\n" : "\n";
    const std::string upper = hex_record(4, 0, std::string("\x08\x00", 2), lower) + end;
    std::string text = upper;
    for (const auto& [address, bytes] : records) {
      if (repeat_upper) text += upper;
      text += hex_record(0, address, bytes, lower) + end;
      if (blank_rows && (r.next() & 7) == 0) text += end;
    }
    if (r.next() & 1) text += hex_record(5, 0, std::string("\x08\x00\x01\x01", 4), lower) + end;
    return text + hex_record(1, 0, "", lower) + (r.next() & 1 ? end : "");
  }
  // An .elf: the code's segment, perhaps a data segment loaded after it in
  // sector 0 (run in RAM, with a zero fill short of the slot) and a segment a
  // flasher skips, the slot's segment; sections for each, names, perhaps a
  // symbol table.
  const bool data = code.size() > 64 && (r.next() & 1);
  const std::size_t data_size = data ? code.size() / 4 : 0;
  const std::size_t code_part = code.size() - data_size;
  const bool skipped = r.next() & 1;
  const bool symtab = r.next() & 1;
  const std::size_t phnum = 2u + (data ? 1u : 0u) + (skipped ? 1u : 0u);
  const std::size_t code_off = 0x1000, slot_off = 0x6000, names_off = 0xA000;
  static constexpr char name_table[] = "\0.text\0.program_slot\0.shstrtab\0.data\0.symtab";
  const std::string names(name_table, sizeof name_table);
  const std::size_t shoff = names_off + 0x40;
  const std::size_t shnum = 5 + (symtab ? 1 : 0);
  std::string f(shoff + shnum * 40, '\0');
  f.replace(0, 7,
            "\x7f"
            "ELF\x01\x01\x01",
            7);
  put(f, 0x10, 2, 2);
  put(f, 0x12, 40, 2);
  put(f, 0x14, 1, 4);
  put(f, 0x18, 0x08000101, 4);
  put(f, 0x1C, 0x34, 4);
  put(f, 0x20, shoff, 4);
  put(f, 0x28, 52, 2);
  put(f, 0x2A, 32, 2);
  put(f, 0x2C, phnum, 2);
  put(f, 0x2E, 40, 2);
  put(f, 0x30, shnum, 2);
  put(f, 0x32, 3, 2);
  std::size_t ph = 0x34;
  auto segment = [&](std::uint64_t type, std::uint64_t off, std::uint64_t vaddr, std::uint64_t paddr,
                     std::uint64_t filesz, std::uint64_t memsz) {
    const std::uint64_t fields[] = {type, off, vaddr, paddr, filesz, memsz, 5, 0x1000};
    for (int i = 0; i < 8; ++i) put(f, ph + 4 * static_cast<std::size_t>(i), fields[i], 4);
    ph += 32;
  };
  segment(1, code_off, flash_start, flash_start, code_part, code_part);
  if (data) {
    const std::uint64_t room = PROGRAM_SLOT_ADDRESS - flash_start - code.size();
    segment(1, code_off + code_part, 0x20000000, flash_start + code_part, data_size,
            data_size + (room == 0 ? 0 : r.next16() % room));
  }
  if (skipped)
    segment(r.next() & 1 ? 0 : 4, r.next16(), r.next16(), PROGRAM_SLOT_ADDRESS, r.next16(), r.next16());
  segment(1, slot_off, PROGRAM_SLOT_ADDRESS, PROGRAM_SLOT_ADDRESS, PROGRAM_SLOT_SIZE, PROGRAM_SLOT_SIZE);
  f.replace(code_off, code.size(), code);
  f.replace(slot_off, slot.size(), slot);
  f.replace(names_off, names.size(), names);
  auto section = [&](std::size_t index, std::uint64_t name, std::uint64_t type, std::uint64_t address,
                     std::uint64_t off, std::uint64_t size) {
    const std::uint64_t fields[] = {name, type, type == 1 ? 2u : 0u, address, off, size, 0, 0, 4, 0};
    for (int i = 0; i < 10; ++i) put(f, shoff + index * 40 + 4 * static_cast<std::size_t>(i), fields[i], 4);
  };
  section(1, 1, 1, flash_start, code_off, code_part);
  section(2, 7, 1, PROGRAM_SLOT_ADDRESS, slot_off, PROGRAM_SLOT_SIZE);
  section(3, 21, 3, 0, names_off, names.size());
  section(4, 31, data ? 1 : 8, 0x20000000, code_off + code_part, data_size);
  if (symtab) section(5, 37, 2, 0, 0, 0);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const tessel_tools::ImageFormat format = data[0] % 3 == 0   ? tessel_tools::ImageFormat::elf
                                           : data[0] % 3 == 1 ? tessel_tools::ImageFormat::hex
                                                              : tessel_tools::ImageFormat::bin;
  const bool generated = data[0] >= 0xC0;
  std::string in;
  if (generated) {
    // The first bytes choose, the rest is code.
    const std::size_t choices = std::min<std::size_t>(size - 1, 24);
    Recipe recipe(data + 1, choices);
    Recipe body(data + 1 + choices, size - 1 - choices);
    in = good_image(format, recipe, body);
  } else {
    in.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  const tessel_tools::ImageCheck input = tessel_tools::check_image(in, format);
  const tessel_tools::PatchedImage patched = tessel_tools::patch_image(in, format, image_oracle::new_slot());
  if (input.ok != patched.ok) fail("the validator and the baker disagree");
  if (!patched.ok) {
    if (generated) fail("a good image was refused: " + patched.error);
    if (!patched.bytes.empty()) fail("a refusal came with bytes");
    if (patched.error.empty()) fail("a refusal without a reason");
    if (patched.error != input.error) fail("the baker and the validator refuse in other words");
    return 0;
  }
  image_oracle::check_accepted(in, format, patched.bytes, input);
  return 0;
}
