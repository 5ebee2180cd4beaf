// Any bytes as a prebuilt image: the first byte picks the format (.elf,
// .hex, .bin), the rest is the file. From 0xC0 up the first byte picks a
// good image instead, which a generator here builds from the rest (a
// vector table, code, a slot; a .hex's rows cut, ordered and spelled in the
// ways the format allows; an .elf's segments and sections in the ways a
// linker lays them out): none of those may be refused.
//
// An accepted image comes back with the new slot complete and valid and
// every other byte as it was, checked by readers of this file's own (not the
// ones under test):
// - the slot lands where the image keeps it: an .elf's .program_slot
//   section's offset, a .bin's 0x4000 (0 for a slot's .bin alone);
// - what a loader writes (an .elf's PT_LOAD bytes by paddr and filesz, a
//   .hex's data records) differs from the input's only in the slot, lies in
//   the chip's flash and gives no address twice;
// - an .elf or a .bin is the same size and differs only in the slot's bytes;
//   a .hex keeps every row outside the slot as it was, as text;
// - the validator (check_image) agrees with the baker on the input, takes
//   the output, and finds in it the same code and the new program.
// A refusal gives no bytes and a reason, the validator's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "image_patcher.h"
#include "program_slot.h"

namespace {

constexpr std::uint64_t flash_start = 0x08000000;
constexpr std::uint64_t flash_end = flash_start + (1u << 20);
const char* const program = "10 print \"fuzz\"\n20 end\n";
constexpr auto erased = static_cast<char>(0xFF);

const std::vector<unsigned char>& new_slot() {
  static const std::vector<unsigned char> slot = tessel_tools::slot_contents(program);
  return slot;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "image oracle: %s\n", why.c_str());
  std::abort();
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
  for (std::size_t i = 1; i + 1 < row.size(); i += 2) {
    const int hi = nibble(row[i]);
    const int lo = nibble(row[i + 1]);
    if (hi < 0 || lo < 0) return false;
    b.push_back(static_cast<unsigned>(hi * 16 + lo));
  }
  return b.size() >= 5 && b.size() == b[0] + 5u;
}

// What a loader writes of a .hex: its data records' bytes, with extended
// linear and segment addresses; and for each row whether it holds slot bytes.
bool hex_loaded(const std::string& text, Loaded& bytes, std::vector<bool>* slot_rows = nullptr) {
  std::uint64_t upper = 0;
  std::vector<unsigned> b;
  for (const std::string_view row : rows_of(text)) {
    if (!record_of(row, b)) return false;
    bool holds_slot = false;
    if (!b.empty() && b[3] == 4) upper = static_cast<std::uint64_t>(b[4] << 8 | b[5]) << 16;
    if (!b.empty() && b[3] == 2) upper = static_cast<std::uint64_t>(b[4] << 8 | b[5]) << 4;
    if (!b.empty() && b[3] == 0)
      for (unsigned n = 0; n < b[0]; ++n) {
        const std::uint64_t at = upper + (b[1] << 8 | b[2]) + n;
        holds_slot |= in_slot(at);
        bytes.add(at, static_cast<unsigned char>(b[4 + n]), ".hex");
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
  const std::string slot(new_slot().begin(), new_slot().end());
  if (at + PROGRAM_SLOT_SIZE > out.size()) fail("the slot lies past the output's end");
  const auto a = static_cast<std::size_t>(at);
  if (out.compare(a, PROGRAM_SLOT_SIZE, slot) != 0) fail("the new slot is not at the slot's place");
  if (in.compare(0, a, out, 0, a) != 0 ||
      in.compare(a + PROGRAM_SLOT_SIZE, std::string::npos, out, a + PROGRAM_SLOT_SIZE) != 0)
    fail("the output differs from the input outside the slot");
}

void check_hex_rows(const std::string& in, const std::string& out) {
  const std::vector<std::string_view> before = rows_of(in);
  const std::vector<std::string_view> after = rows_of(out);
  if (before.size() != after.size()) fail("the output .hex has another number of rows");
  Loaded ignored;
  std::vector<bool> slot_rows;
  if (!hex_loaded(in, ignored, &slot_rows)) fail("an accepted .hex that an independent reader cannot read");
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
    Loaded before, after;
    if (!hex_loaded(in, before)) fail("an accepted .hex that an independent reader cannot read");
    if (!hex_loaded(out, after)) fail("an output .hex that an independent reader cannot read");
    check_loaded(before, after);
    check_hex_rows(in, out);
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
  std::vector<unsigned> b = {static_cast<unsigned>(payload.size()), address >> 8 & 0xFF, address & 0xFF,
                             type};
  for (const char c : payload) b.push_back(static_cast<unsigned char>(c));
  unsigned sum = 0;
  for (const unsigned v : b) sum += v;
  b.push_back((0x100 - (sum & 0xFF)) & 0xFF);
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string row = ":";
  for (const unsigned v : b) {
    row += digits[v >> 4];
    row += digits[v & 15];
  }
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
  const tessel_tools::PatchedImage patched = tessel_tools::patch_image(in, format, new_slot());
  if (input.ok != patched.ok) fail("the validator and the baker disagree");
  if (!patched.ok) {
    if (generated) fail("a good image was refused: " + patched.error);
    if (!patched.bytes.empty()) fail("a refusal came with bytes");
    if (patched.error.empty()) fail("a refusal without a reason");
    if (patched.error != input.error) fail("the baker and the validator refuse in other words");
    return 0;
  }
  check_accepted(in, format, patched.bytes, input);
  return 0;
}
