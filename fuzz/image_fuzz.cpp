// Any bytes as a prebuilt image: the first byte picks the format (.elf,
// .hex, .bin), the rest is the file. A refusal gives no bytes; an accepted
// image comes back with the new slot complete and valid and every other
// byte as it was: an .elf or a .bin the same size, differing only in one
// 16 KiB window that holds the slot; a .hex, decoded here by a reader of its
// own (not the one under test), holding the same bytes at the same
// addresses outside the slot and exactly the slot's in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "program_image.h"
#include "program_slot.h"

namespace {

const std::vector<unsigned char>& new_slot() {
  static const std::vector<unsigned char> slot = tessel_tools::slot_contents("10 print \"fuzz\"\n20 end\n");
  return slot;
}

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "image oracle: %s\n", why);
  std::abort();
}

// The window of an .elf or .bin output that holds the slot: outside it the
// output is the input.
void check_one_window(const std::string& in, const std::string& out) {
  if (out.size() != in.size()) fail("the output's size differs from the input's");
  std::size_t first = 0;
  while (first < in.size() && in[first] == out[first]) ++first;
  if (first == in.size()) return;  // the slot already held this program
  const std::string slot(new_slot().begin(), new_slot().end());
  const std::size_t low = first >= PROGRAM_SLOT_SIZE ? first - PROGRAM_SLOT_SIZE + 1 : 0;
  for (std::size_t at = low; at <= first && at + PROGRAM_SLOT_SIZE <= out.size(); ++at) {
    if (out.compare(at, PROGRAM_SLOT_SIZE, slot) != 0) continue;
    if (in.compare(0, at, out, 0, at) == 0 &&
        in.compare(at + PROGRAM_SLOT_SIZE, std::string::npos, out, at + PROGRAM_SLOT_SIZE) == 0)
      return;
  }
  fail("the output differs from the input outside one window that holds the new slot");
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Address -> byte of the data records of an Intel HEX text, with extended
// linear and segment addresses; false for a text this reader cannot take.
bool decode_hex(const std::string& text, std::map<std::uint64_t, unsigned char>& bytes) {
  std::uint64_t upper = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(pos, end - pos);
    pos = end + 1;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    if (row[0] != ':' || row.size() % 2 == 0) return false;
    std::vector<unsigned> b;
    for (std::size_t i = 1; i + 1 < row.size(); i += 2) {
      const int hi = nibble(row[i]);
      const int lo = nibble(row[i + 1]);
      if (hi < 0 || lo < 0) return false;
      b.push_back(static_cast<unsigned>(hi * 16 + lo));
    }
    if (b.size() < 5 || b.size() != b[0] + 5u) return false;
    const unsigned type = b[3];
    if (type == 1) return true;
    if (type == 4) upper = static_cast<std::uint64_t>(b[4] << 8 | b[5]) << 16;
    if (type == 2) upper = static_cast<std::uint64_t>(b[4] << 8 | b[5]) << 4;
    if (type == 0)
      for (unsigned n = 0; n < b[0]; ++n)
        bytes[upper + (b[1] << 8 | b[2]) + n] = static_cast<unsigned char>(b[4 + n]);
  }
  return false;
}

bool in_slot(std::uint64_t at) {
  return at >= PROGRAM_SLOT_ADDRESS && at < PROGRAM_SLOT_ADDRESS + PROGRAM_SLOT_SIZE;
}

void check_hex(const std::string& in, const std::string& out) {
  std::map<std::uint64_t, unsigned char> before;
  std::map<std::uint64_t, unsigned char> after;
  if (!decode_hex(in, before)) fail("an accepted .hex that an independent reader cannot read");
  if (!decode_hex(out, after)) fail("an output .hex that an independent reader cannot read");
  std::size_t slot_bytes = 0;
  for (const auto& [at, b] : after) {
    if (in_slot(at)) {
      if (b != new_slot()[at - PROGRAM_SLOT_ADDRESS])
        fail("a byte of the output's slot is not the new slot's");
      ++slot_bytes;
    } else if (before.count(at) == 0 || before.at(at) != b) {
      fail("a byte outside the slot changed");
    }
  }
  for (const auto& [at, b] : before)
    if (!in_slot(at) && after.count(at) == 0) fail("a byte outside the slot was lost");
  if (slot_bytes != PROGRAM_SLOT_SIZE) fail("the output's slot is not complete");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const tessel_tools::ImageFormat format = data[0] % 3 == 0   ? tessel_tools::ImageFormat::elf
                                           : data[0] % 3 == 1 ? tessel_tools::ImageFormat::hex
                                                              : tessel_tools::ImageFormat::bin;
  const std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  const tessel_tools::PatchedImage patched = tessel_tools::patch_image(in, format, new_slot());
  if (!patched.ok) {
    if (!patched.bytes.empty()) fail("a refusal came with bytes");
    if (patched.error.empty()) fail("a refusal without a reason");
    return 0;
  }
  if (format == tessel_tools::ImageFormat::hex)
    check_hex(in, patched.bytes);
  else
    check_one_window(in, patched.bytes);
  return 0;
}
