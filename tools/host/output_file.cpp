#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tessel_tools {

namespace {

// The temporary file being written, for the signal handler: an interrupted
// tool removes it and dies of the signal, leaving no part of an output.
char pending[4096];

extern "C" void remove_pending_and_die(int signal_number) {
  if (pending[0] != '\0') unlink(pending);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

class PendingFile {
 public:
  explicit PendingFile(const std::string& path) {
    if (path.size() < sizeof pending) std::memcpy(pending, path.c_str(), path.size() + 1);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_pending_and_die);
  }
  ~PendingFile() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
    pending[0] = '\0';
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
};

}  // namespace

std::string write_file_whole(const std::string& path, const std::string& contents) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return std::string("cannot be created beside it: ") + std::strerror(errno);
  const PendingFile pending_file(temp);
  // mkstemp makes the file private; the output gets the mode a new file
  // would have had.
  const mode_t mask = umask(0);
  umask(mask);
  int error = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
  std::size_t done = 0;
  while (error == 0 && done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    return std::strerror(error);
  }
  return "";
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace tessel_tools
