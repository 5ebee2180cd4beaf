#include "atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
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

// SIGXFSZ is what a file-size limit sends on the write that passes it.
constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

extern "C" void remove_pending_and_die(int signal_number) {
  if (pending[0] != '\0') unlink(pending);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

sigset_t fatal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : fatal_signals) sigaddset(&set, s);
  return set;
}

// A temporary file beside the output, made from a mkstemp template, which
// the fatal signals remove while it stands. The signals are held while the
// file is made and recorded, so that none falls between the two. A signal the
// tool was started with ignored (nohup's SIGHUP) stays ignored.
class PendingFile {
 public:
  explicit PendingFile(std::string name_template) : name_(std::move(name_template)) {
    const sigset_t set = fatal_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i) {
      struct sigaction handler {};
      handler.sa_handler = remove_pending_and_die;
      sigemptyset(&handler.sa_mask);
      sigaction(fatal_signals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) sigaction(fatal_signals[i], &handler, nullptr);
    }
    fd_ = mkstemp(name_.data());
    if (fd_ < 0) {
      error_ = errno;
    } else if (name_.size() < sizeof pending) {
      std::memcpy(pending, name_.c_str(), name_.size() + 1);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  ~PendingFile() {
    const sigset_t set = fatal_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    if (fd_ >= 0) close(fd_);
    if (!kept_ && error_ == 0) unlink(name_.c_str());  // made, and not renamed
    pending[0] = '\0';
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
      sigaction(fatal_signals[i], &saved_[i], nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }
  const std::string& name() const { return name_; }
  // Closes the file; 0, or the reason it failed.
  int close_file() {
    const int result = close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result;
  }
  // The file was renamed into place: there is nothing to remove.
  void keep() {
    kept_ = true;
    pending[0] = '\0';
  }

 private:
  std::string name_;
  int fd_ = -1;
  int error_ = 0;
  bool kept_ = false;
  struct sigaction saved_[std::size(fatal_signals)]{};
};

int write_all(int fd, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno != EINTR) return errno;
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes contents to a temporary file in target's folder and renames it over
// target. With keep, the new file takes that file's owner, group and mode;
// else the mode a new file would have.
std::string write_beside(const std::filesystem::path& target, const std::string& contents,
                         const struct stat* keep) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // A short name of its own, not one made from target's: any name that fits
  // the folder leaves room for it.
  PendingFile temp((folder / ".tessel-XXXXXX").string());
  if (temp.fd() < 0) return std::string("cannot be created beside it: ") + std::strerror(temp.error());
  int error = 0;
  if (keep != nullptr) {
    // Ownership where the system allows it (a superuser, or a group this
    // user is in); the mode after it, as a change of owner clears set-id bits.
    if (fchown(temp.fd(), keep->st_uid, keep->st_gid) != 0 &&
        fchown(temp.fd(), static_cast<uid_t>(-1), keep->st_gid) != 0) {
      // Neither: the file is this user's, as any file they make is.
    }
    if (fchmod(temp.fd(), keep->st_mode & 07777) != 0) error = errno;
  } else {
    // mkstemp makes the file private.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(temp.fd(), 0666 & ~mask) != 0) error = errno;
  }
  if (error == 0) error = write_all(temp.fd(), contents);
  if (error == 0 && fsync(temp.fd()) != 0) error = errno;
  const int closed = temp.close_file();
  if (error == 0) error = closed;
  if (error == 0 && std::rename(temp.name().c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) return std::strerror(error);
  temp.keep();
  // The rename itself lasts once the folder is on the disk; the file is in
  // place either way, so a folder that cannot be synced fails nothing.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)fsync(dir);
    close(dir);
  }
  return "";
}

// Whether a name in folder belongs to the system: /dev, /proc and /sys, by
// the folder's real path or by its file system. A name there is never an
// output: /dev/stdout leads to whatever the process has open as fd 1 (a
// pipe, a deleted file, another tool's log), and a name that is not the
// usual link (one a faulty tool left as a file) is still the system's.
bool in_system_folder(const std::filesystem::path& folder) {
  const std::filesystem::path where = folder.empty() ? "." : folder;
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(where, ec);
  if (ec) real = where.lexically_normal();
  for (const char* system : {"/dev", "/proc", "/sys"}) {
    const std::filesystem::path top(system);
    if (std::mismatch(top.begin(), top.end(), real.begin(), real.end()).first == top.end()) return true;
  }
#if defined(__linux__)
  struct statfs fs {};
  constexpr long proc_magic = 0x9fa0;
  constexpr long sysfs_magic = 0x62656572;
  constexpr long devpts_magic = 0x1cd1;
  if (statfs(where.c_str(), &fs) == 0)
    return fs.f_type == proc_magic || fs.f_type == sysfs_magic || fs.f_type == devpts_magic;
#endif
  return false;
}

std::string system_name_refusal(const std::filesystem::path& name) {
  return name.string() +
         " is in a system folder (/dev, /proc, /sys): only a file or a new name elsewhere is written";
}

// Where a write to path lands: path itself or, through symbolic links, the
// name they lead to, which a new file may take. Anything but a regular file
// or a new name there is refused.
struct Destination {
  std::filesystem::path path;
  bool exists = false;
  struct stat now {};
  std::string error;
};

Destination destination_of(const std::string& path) {
  Destination d;
  if (stat(path.c_str(), &d.now) == 0) {
    d.exists = true;
    if (S_ISDIR(d.now.st_mode)) {
      d.error = std::strerror(EISDIR);
      return d;
    }
    if (!S_ISREG(d.now.st_mode)) {
      d.error = "is not a regular file (a device, a pipe?): only a file or a new name is written";
      return d;
    }
  } else if (errno != ENOENT) {
    d.error = std::strerror(errno);
    return d;
  }
  // The links are followed one by one, as the system did for stat, to the
  // name that is renamed over; where they lead to another file than stat
  // found (one moved or replaced meanwhile), nothing is written.
  d.path = path;
  for (int links = 0;; ++links) {
    // Every name on the way is looked at, the links and the last: a link to
    // /dev/stdout is refused whatever fd 1 is now, and so is that name when
    // it is no link at all.
    if (in_system_folder(d.path.parent_path())) {
      d.error = system_name_refusal(d.path);
      return d;
    }
    struct stat here {};
    if (lstat(d.path.c_str(), &here) != 0) {
      if (errno == ENOENT && !d.exists) return d;  // a new name
      d.error = std::strerror(errno);
      return d;
    }
    if (!S_ISLNK(here.st_mode)) {
      if (!d.exists || here.st_dev != d.now.st_dev || here.st_ino != d.now.st_ino)
        d.error = "changed while its links were followed";
      return d;
    }
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(d.path, ec);
    if (ec || links == 40) {
      d.error = ec ? ec.message() : std::strerror(ELOOP);
      return d;
    }
    d.path = next.is_absolute() ? next : d.path.parent_path() / next;
  }
}

// An existing file is written over only when its user may write it.
std::string write_over(const Destination& d, const std::string& contents) {
  if ((d.now.st_mode & 0222) == 0) return "is read-only (its mode lets no one write it)";
  if (access(d.path.c_str(), W_OK) != 0) return std::strerror(errno);
  return write_beside(d.path, contents, &d.now);
}

}  // namespace

std::string write_file_whole(const std::string& path, const std::string& contents) {
  const std::filesystem::path name(path);
  if (in_system_folder(name.parent_path())) return system_name_refusal(name);
  return write_beside(path, contents, nullptr);
}

std::string write_file_over(const std::string& path, const std::string& contents) {
  const Destination d = destination_of(path);
  if (!d.error.empty()) return d.error;
  if (!d.exists) return std::string("cannot be found: ") + std::strerror(ENOENT);
  return write_over(d, contents);
}

std::string write_output_file(const std::string& path, const std::string& contents) {
  const Destination d = destination_of(path);
  if (!d.error.empty()) return d.error;
  return d.exists ? write_over(d, contents) : write_beside(d.path, contents, nullptr);
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace tessel_tools
