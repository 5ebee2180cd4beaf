// The BASIC programs and their expected serial bytes under tests/programs,
// shared by the host tests and the end-to-end tests on the emulator.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string read_program_file(const std::string& name) {
  std::ifstream in(std::string(TESSEL_TEST_PROGRAMS) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
