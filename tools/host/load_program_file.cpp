// Reading a program file (or standard input), for the host tools; the text's
// rules are program_loader.cpp's.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "exit_status.h"
#include "program_loader.h"

namespace tessel_tools {

LoadedProgram load_program_file(const std::string& path) {
  std::FILE* f = stdin;
  if (path != "-") {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
      return refused_program(EXIT_UNREADABLE, "is a folder, not a file");
    f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
      return refused_program(EXIT_UNREADABLE, std::string("cannot be opened: ") + std::strerror(errno));
  }
  // Reading stops past the most a program file can hold (every line feed
  // with a carriage return before it), so that an endless input is refused
  // without being read whole.
  const std::size_t limit = max_program_file;
  std::string bytes;
  char chunk[4096];
  int read_error = 0;
  while (bytes.size() <= limit) {
    const std::size_t want = std::min(sizeof chunk, limit + 1 - bytes.size());
    errno = 0;
    const std::size_t n = std::fread(chunk, 1, want, f);
    bytes.append(chunk, n);
    if (n < want) {
      if (std::ferror(f)) read_error = errno != 0 ? errno : EIO;
      break;
    }
  }
  if (f != stdin) std::fclose(f);
  if (read_error != 0)
    return refused_program(EXIT_UNREADABLE, "cannot be read: " + std::string(std::strerror(read_error)));
  return load_program_bytes(bytes, path == "-" ? "standard input" : "the file");
}

}  // namespace tessel_tools
