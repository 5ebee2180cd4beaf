// The BASIC programs and their expected serial bytes under tests/programs,
// shared by the host tests and the end-to-end tests on the emulator, and the
// built-in program.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string read_program_file(const std::string& name) {
  return read_file(std::string(TESSEL_TEST_PROGRAMS) + "/" + name);
}

// The program the image is built from when the build is given no other.
inline std::string read_builtin_program() { return read_file(TESSEL_BUILTIN_PROGRAM); }
