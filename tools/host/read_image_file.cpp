// Reading an image file for tessel-bake --image: what the file system says
// of it is checked before a byte is read. Apart from image_patcher.cpp,
// which the page builds too.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "exit_status.h"
#include "image_patcher.h"

namespace tessel_tools {

ImageFile read_image_file(const std::string& path, ImageFormat format) {
  ImageFile file;
  file.status = EXIT_UNREADABLE;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec) {
    file.error = "cannot be opened: " + ec.message();
    return file;
  }
  if (std::filesystem::is_directory(st)) {
    file.error = "is a folder, not an image file";
    return file;
  }
  if (!std::filesystem::is_regular_file(st)) {
    file.error = "is not a regular file (a device, a pipe?): an image is a file";
    return file;
  }
  const std::uintmax_t limit = format == ImageFormat::bin   ? 1u << 20
                               : format == ImageFormat::hex ? 4u << 20
                                                            : 16u << 20;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    file.error = "cannot be read: " + ec.message();
    return file;
  }
  if (size > limit) {
    file.status = EXIT_BAD_IMAGE;
    file.error = "is " + std::to_string(size) +
                 " bytes, more than any image of the chip's 1 MiB of flash (at most " +
                 std::to_string(limit) + " in this format)";
    return file;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    file.error = std::string("cannot be opened: ") + std::strerror(errno);
    return file;
  }
  // Read to the limit and one byte past it, whatever the size said: the
  // file may grow while it is read.
  char chunk[65536];
  while (file.bytes.size() <= limit) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
    file.bytes.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) {
    file.error = std::string("cannot be read: ") + std::strerror(error);
    return file;
  }
  if (file.bytes.size() > limit) {
    file.status = EXIT_BAD_IMAGE;
    file.error = "grew past " + std::to_string(limit) + " bytes while it was read";
    return file;
  }
  file.ok = true;
  file.status = 0;
  return file;
}

}  // namespace tessel_tools
