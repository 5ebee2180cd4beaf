#include "gdb_engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "atomic_write.h"
#include "board.h"
#include "exit_status.h"
#include "image_patcher.h"
#include "interpreter_layout.h"
#include "program_slot.h"
#include "program_text.h"
#include "run_report.h"

namespace tessel_debug {

volatile std::sig_atomic_t remote_interrupted = 0;

namespace {

using tessel_tools::EXIT_BAD_IMAGE;
using tessel_tools::EXIT_BAD_SLOT;
using tessel_tools::EXIT_EMULATOR;
using tessel_tools::EXIT_UNREADABLE;

// A file descriptor closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A process this engine started, in a process group of its own (a Ctrl-C at
// the terminal is the adapter's to handle), ended and reaped with its owner.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { end(); }

  // Starts argv[0] (found on PATH) with these descriptors put in place
  // (from, to); standard input is /dev/null unless one is put there. The
  // child is killed when the adapter ends, however it ends: a SIGKILL of the
  // adapter leaves no emulator or gdb behind either.
  // Returns the error number of a start that failed.
  int start(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& fds) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    bool input = false;
    for (const auto& [from, to] : fds) input = input || to == STDIN_FILENO;
    // The child says why its exec failed on this pipe; a start that worked
    // closes it (close-on-exec), and the parent reads nothing.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
      const int error = errno;
      ::close(report[0]);
      ::close(report[1]);
      return error;
    }
    if (pid == 0) {
      // Only what is safe between fork and exec.
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);  // the adapter ended before the line above
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
      int error = 0;
      for (const auto& [from, to] : fds) {
        if (error != 0) break;
        if (from == to ? ::fcntl(to, F_SETFD, 0) != 0 : ::dup2(from, to) < 0) error = errno;
      }
      if (error == 0 && !input) {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || (null != STDIN_FILENO && ::dup2(null, STDIN_FILENO) < 0)) error = errno;
      }
      if (error == 0) {
        ::execvp(args[0], args.data());
        error = errno;
      }
      [[maybe_unused]] const ssize_t said = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got = 0;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    pid_ = pid;
    if (got == static_cast<ssize_t>(sizeof error)) {
      reap();
      return error;
    }
    return 0;
  }

  // Kills the process and reaps it.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // Waits for the process to end by itself (after gdb's -gdb-exit).
  void reap() {
    if (pid_ <= 0) return;
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A string of MI's C form at s[at] (its opening quote), its escapes undone;
// at is left past its closing quote.
std::string c_string(const std::string& s, std::size_t& at) {
  std::string out;
  if (at >= s.size() || s[at] != '"') return out;
  for (++at; at < s.size() && s[at] != '"'; ++at) {
    if (s[at] != '\\' || at + 1 >= s.size()) {
      out += s[at];
      continue;
    }
    const char e = s[++at];
    if (e == 'n')
      out += '\n';
    else if (e == 't')
      out += '\t';
    else if (e >= '0' && e <= '7') {
      int value = 0;
      for (int n = 0; n < 3 && at < s.size() && s[at] >= '0' && s[at] <= '7'; ++n, ++at)
        value = value * 8 + (s[at] - '0');
      --at;
      out += static_cast<char>(value);
    } else {
      out += e;
    }
  }
  ++at;
  return out;
}

// The value of the first NAME="..." in an MI record, or none.
std::optional<std::string> field(const std::string& record, const std::string& name) {
  const std::string key = name + "=\"";
  for (std::size_t at = record.find(key); at != std::string::npos; at = record.find(key, at + 1)) {
    if (at > 0 && record[at - 1] != ',' && record[at - 1] != '{' && record[at - 1] != '[') continue;
    std::size_t from = at + name.size() + 1;
    return c_string(record, from);
  }
  return std::nullopt;
}

// An MI C string for a command's argument.
std::string mi_quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::int32_t word_at(const std::vector<unsigned char>& bytes, std::size_t at) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) w |= std::uint32_t{bytes[at + i]} << (8 * i);
  return static_cast<std::int32_t>(w);
}

std::string error_text(int error) { return std::strerror(error); }

// The program text an image's flash carries in its slot, if its slot is intact.
std::optional<std::string> slot_text(const std::string& flash) {
  const std::size_t at = PROGRAM_SLOT_ADDRESS - 0x08000000u;
  if (flash.size() < at + PROGRAM_SLOT_SIZE) return std::nullopt;
  const auto* slot = reinterpret_cast<const unsigned char*>(flash.data() + at);
  if (program_slot_check(slot) != PROGRAM_SLOT_INTACT) return std::nullopt;
  const std::uint32_t length = program_slot_word(slot, 1);
  return flash.substr(at + PROGRAM_SLOT_HEADER_SIZE, length);
}

class GdbEngine : public Engine {
 public:
  explicit GdbEngine(const RemoteSetup& setup)
      : setup_(setup), rows_(setup.text), progress_{setup.max_lines, 0, false, Stop::entry} {}
  GdbEngine(const GdbEngine&) = delete;
  GdbEngine& operator=(const GdbEngine&) = delete;
  ~GdbEngine() override { close(); }

  void open();

  void set_breakpoints(const std::set<int>& lines) override {
    const std::vector<int> held(lines.begin(), lines.end());
    stepper_.set_breakpoints(held.data(), static_cast<int>(held.size()));
  }
  void begin(Mode mode) override { stepper_.begin(mode); }
  Stop resume(long budget) override {
    cached_.reset();
    // Each line is a round of messages with gdb: a few at a time, so that
    // the session hears a pause between them.
    return resume_lines(stepper_, *this, progress_, budget < 8 ? budget : 8);
  }
  void pause() override { stepper_.pause(); }
  bool over() const override { return progress_.over; }
  Stop first_stop() const override { return tessel_debug::first_stop(stepper_, *this, progress_); }
  Stop outcome() const override { return progress_.outcome; }
  State state() override;
  FailureView failure() override;
  std::string take_serial() override {
    drain_serial();
    return std::exchange(serial_, {});
  }

  // resume_lines's target.
  int next_line() const { return next_line_; }
  bool run_line();
  int depth() const { return depth_; }
  bool failed() const { return failed_ != 0; }

 private:
  void start_emulator(const std::string& image);
  void start_gdb(const std::string& image);
  void close();
  std::string command(const std::string& text);
  std::string next_record();
  std::string wait_stopped();
  std::uint32_t evaluate(const std::string& expression);
  std::uint32_t address_of(const char* symbol);
  std::vector<unsigned char> read(std::uint32_t address, std::size_t size);
  void at_hit(bool idle);
  bool inside_line(std::uint32_t return_address);
  void continue_to_line();
  void check_board_slot();
  void drain_serial();
  [[noreturn]] void lost(const std::string& why);

  RemoteSetup setup_;
  LineRows rows_;
  Stepper stepper_;
  Progress progress_;
  std::string dir_;  // the emulator's temp folder
  Child qemu_;
  Child gdb_;
  Fd gdb_in_;
  Fd gdb_out_;
  Fd serial_fd_;
  std::string pending_;  // gdb's output not yet split into records
  std::string console_;  // gdb's console stream since the last command
  std::string serial_;
  std::string pending_stop_;  // a *stopped record not yet waited for
  long long token_ = 0;
  bool running_ = false;  // the target runs (a continue not yet stopped)
  std::uint32_t line_start_ = 0;
  std::uint32_t idle_ = 0;
  std::map<std::string, std::uint32_t> tables_;
  std::map<std::uint32_t, bool> inside_;  // return addresses: whether a call from there is inside a line
  int next_line_ = 0;
  int depth_ = 0;
  int failed_ = 0;
  int slot_status_ = PROGRAM_SLOT_INTACT;
  std::optional<State> cached_;
};

void GdbEngine::lost(const std::string& why) {
  throw TargetError(remote_interrupted != 0 ? std::string("interrupted") : why, EXIT_EMULATOR);
}

void GdbEngine::open() {
  std::string image = setup_.image;
  const tessel_tools::ImageFormat format = tessel_tools::image_format(image);
  if (format != tessel_tools::ImageFormat::elf)
    throw TargetError(image + ": is no .elf image (gdb reads the firmware's symbols from its .elf)",
                      EXIT_BAD_IMAGE);
  const tessel_tools::ImageFile file = tessel_tools::read_image_file(image, format);
  if (!file.ok) throw TargetError(image + ": " + file.error, file.status);
  const tessel_tools::ImageCheck check = tessel_tools::check_image(file.bytes, format);
  if (!check.ok) throw TargetError(image + ": " + check.error, EXIT_BAD_IMAGE);
  if (!check.symbols)
    throw TargetError(image + ": has no symbols (an .elf with its .symtab is needed)", EXIT_BAD_IMAGE);
  if (!setup_.board) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessel-dap-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
      throw TargetError("cannot make a temp folder: " + error_text(errno), EXIT_EMULATOR);
    dir_ = buffer.data();
    // The emulator and gdb read a copy of the bytes checked here, which no
    // later change of the file reaches.
    std::string bytes = file.bytes;
    if (setup_.bake) {
      tessel_tools::PatchedImage baked =
          tessel_tools::patch_image(file.bytes, format, tessel_tools::slot_contents(setup_.text));
      if (!baked.ok) throw TargetError(image + ": " + baked.error, EXIT_BAD_IMAGE);
      bytes = std::move(baked.bytes);
    } else {
      const std::optional<std::string> held = slot_text(check.flash);
      if (!held || *held != setup_.text)
        throw TargetError(image + ": its program slot holds another program than the one launched",
                          EXIT_BAD_IMAGE);
    }
    const std::string copy = dir_ + "/program.elf";
    const std::string why = tessel_tools::write_file_whole(copy, bytes);
    if (!why.empty()) throw TargetError(copy + ": " + why, tessel_tools::EXIT_UNWRITABLE);
    image = copy;
    start_emulator(image);
  }
  start_gdb(image);
}

void GdbEngine::start_emulator(const std::string& image) {
  if (BOARD_CONSOLE.usart < 1 || BOARD_CONSOLE.usart > 6)
    throw TargetError(
        std::string(TESSEL_BOARD_NAME) + "'s console is no serial device of the emulated STM32F405",
        EXIT_EMULATOR);
  // The console on one end of a socket pair, the gdb stub on a socket this
  // end listens on already: nothing to wait for before gdb connects.
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw TargetError("cannot make the console's socket: " + error_text(errno), EXIT_EMULATOR);
  serial_fd_.reset(pair[0]);
  // Above the numbers the emulator is handed them at, so that putting one
  // in place never overwrites the other.
  Fd console(::fcntl(pair[1], F_DUPFD_CLOEXEC, 10));
  ::close(pair[1]);
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Fd listener(socket_fd < 0 ? -1 : ::fcntl(socket_fd, F_DUPFD_CLOEXEC, 10));
  if (socket_fd >= 0) ::close(socket_fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener.get() < 0 ||
      ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw TargetError("no port for the emulator's gdb stub: " + error_text(errno), EXIT_EMULATOR);
  setup_.remote = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  ::fcntl(serial_fd_.get(), F_SETFL, O_NONBLOCK);
  const std::string log = dir_ + "/qemu.log";
  Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // In the emulator the console and the stub are descriptors 3 and 4.
  std::vector<std::string> argv = {setup_.qemu,
                                   "-M",
                                   "netduinoplus2",
                                   "-display",
                                   "none",
                                   "-monitor",
                                   "none",
                                   "-nodefaults",
                                   "-chardev",
                                   "socket,id=console,fd=3",
                                   "-chardev",
                                   "socket,id=stub,fd=4,server=on,wait=off,nodelay=on",
                                   "-gdb",
                                   "chardev:stub",
                                   "-S"};
  for (int index = 0; index < 6; ++index) {
    argv.emplace_back("-serial");
    argv.emplace_back(index == BOARD_CONSOLE.usart - 1 ? "chardev:console" : "null");
  }
  argv.emplace_back("-kernel");
  argv.push_back(image);
  std::vector<std::pair<int, int>> fds = {{console.get(), 3}, {listener.get(), 4}};
  if (log_fd.get() >= 0) {
    fds.emplace_back(log_fd.get(), STDOUT_FILENO);
    fds.emplace_back(log_fd.get(), STDERR_FILENO);
  }
  const int error = qemu_.start(argv, fds);
  if (error != 0) throw TargetError(setup_.qemu + ": cannot be started: " + error_text(error), EXIT_EMULATOR);
}

void GdbEngine::start_gdb(const std::string& image) {
  int to_gdb[2];
  int from_gdb[2];
  if (::pipe2(to_gdb, O_CLOEXEC) != 0)
    throw TargetError("cannot make a pipe: " + error_text(errno), EXIT_EMULATOR);
  gdb_in_.reset(to_gdb[1]);
  Fd gdb_stdin(to_gdb[0]);
  if (::pipe2(from_gdb, O_CLOEXEC) != 0)
    throw TargetError("cannot make a pipe: " + error_text(errno), EXIT_EMULATOR);
  gdb_out_.reset(from_gdb[0]);
  Fd gdb_stdout(from_gdb[1]);
  Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // No init file, no script loaded beside the image: gdb runs nothing but
  // what this engine sends it.
  const std::vector<std::string> argv = {setup_.gdb, "--interpreter=mi3", "-nx", "-q",
                                         "-iex",     "set auto-load off"};
  std::vector<std::pair<int, int>> fds = {{gdb_stdin.get(), STDIN_FILENO}, {gdb_stdout.get(), STDOUT_FILENO}};
  if (null.get() >= 0) fds.emplace_back(null.get(), STDERR_FILENO);
  const int error = gdb_.start(argv, fds);
  if (error != 0) throw TargetError(setup_.gdb + ": cannot be started: " + error_text(error), EXIT_EMULATOR);
  gdb_stdin.reset();
  gdb_stdout.reset();
  command("-gdb-set confirm off");
  command("-gdb-set tcp auto-retry off");
  try {
    command("-file-exec-and-symbols " + mi_quoted(image));
  } catch (const TargetError& e) {
    throw TargetError(setup_.image + ": gdb cannot read it: " + e.what(), EXIT_BAD_IMAGE);
  }
  try {
    line_start_ = address_of(tessel_layout::line_start);
    idle_ = address_of(tessel_layout::idle);
    for (const tessel_layout::Table* t :
         {&tessel_layout::numbers, &tessel_layout::strings, &tessel_layout::gosubs,
          &tessel_layout::gosub_depth, &tessel_layout::loops, &tessel_layout::loop_depth,
          &tessel_layout::state})
      tables_[t->symbol] = address_of(t->symbol);
  } catch (const TargetError& e) {
    throw TargetError(setup_.image + ": " + e.what(), EXIT_BAD_IMAGE);
  }
  const std::string where = setup_.board ? "the gdb server at " + setup_.remote : "the emulator's gdb stub";
  try {
    command("-target-select remote " + setup_.remote);  // host:port, checked by the session
  } catch (const TargetError& e) {
    throw TargetError(where + " cannot be reached: " + e.what(), EXIT_EMULATOR);
  }
  if (setup_.board) check_board_slot();
  // Hardware breakpoints: the code is in flash.
  command("-break-insert -h *" + std::to_string(line_start_));
  command("-break-insert -h *" + std::to_string(idle_));
  const std::uint32_t pc = evaluate("$pc");
  if (setup_.board && (pc & ~1u) == idle_) {
    at_hit(true);
  } else {
    continue_to_line();
  }
  if (slot_status_ != PROGRAM_SLOT_INTACT)
    throw TargetError(
        "the image's program slot is not intact (status " + std::to_string(slot_status_) + "): nothing ran",
        EXIT_BAD_SLOT);
  if (setup_.board) {
    // A board's run began before the session: the GOSUBs it holds came
    // from lines not seen.
    stepper_.after_line(0, depth_);
    stepper_.begin(Mode::run);
  }
}

// The lines a session shows are the program's: a board whose slot holds
// another text is refused (read, never written).
void GdbEngine::check_board_slot() {
  const std::vector<unsigned char> header = read(PROGRAM_SLOT_ADDRESS, PROGRAM_SLOT_HEADER_SIZE);
  const auto length = static_cast<std::uint32_t>(word_at(header, offsetof(program_slot_header, length)));
  bool same = static_cast<std::uint32_t>(word_at(header, offsetof(program_slot_header, magic))) ==
                  PROGRAM_SLOT_MAGIC &&
              length == setup_.text.size();
  if (same && length > 0) {
    const std::vector<unsigned char> text = read(PROGRAM_SLOT_ADDRESS + PROGRAM_SLOT_HEADER_SIZE, length);
    same = std::equal(text.begin(), text.end(), setup_.text.begin(), setup_.text.end(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
  }
  if (!same)
    throw TargetError(
        "the board's program slot holds another program than the one launched (make flash-program "
        "loads it)",
        EXIT_BAD_IMAGE);
}

void GdbEngine::close() {
  if (gdb_in_.get() >= 0) {
    try {
      if (running_) {
        command("-exec-interrupt");
        wait_stopped();
      }
      // A board is let go and runs on; the emulator is ended below.
      if (setup_.board) command("-target-detach");
      const std::string exit = "-gdb-exit\n";
      (void)!::write(gdb_in_.get(), exit.data(), exit.size());
    } catch (const TargetError&) {
    }
    gdb_in_.reset();
    if (setup_.board) gdb_.reap();
  }
  gdb_.end();
  qemu_.end();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
  }
}

// The next record of gdb's output (a line), reading the console meanwhile.
std::string GdbEngine::next_record() {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string record = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!record.empty() && record.back() == '\r') record.pop_back();
      return record;
    }
    pollfd fds[2] = {{gdb_out_.get(), POLLIN, 0}, {serial_fd_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, serial_fd_.get() >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR && remote_interrupted == 0) continue;
      lost("gdb-multiarch: " + error_text(errno));
    }
    if (serial_fd_.get() >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) drain_serial();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(gdb_out_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      if (remote_interrupted != 0) lost("interrupted");
      continue;
    }
    if (got <= 0) lost("gdb-multiarch ended");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void GdbEngine::drain_serial() {
  if (serial_fd_.get() < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(serial_fd_.get(), buffer, sizeof buffer);
    if (got > 0) {
      serial_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) serial_fd_.reset();  // the emulator has ended: nothing more to wait for there
    return;
  }
}

// Sends an MI command and waits for its result: what follows "^done" or
// "^running", or a TargetError with gdb's message.
std::string GdbEngine::command(const std::string& text) {
  const std::string token = std::to_string(++token_);
  const std::string line = token + text + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::write(gdb_in_.get(), line.data() + sent, line.size() - sent);
    if (n < 0 && errno == EINTR && remote_interrupted == 0) continue;
    if (n <= 0) lost("gdb-multiarch ended");
    sent += static_cast<std::size_t>(n);
  }
  console_.clear();
  for (;;) {
    const std::string record = next_record();
    if (record.rfind("~", 0) == 0) {
      std::size_t at = 1;
      console_ += c_string(record, at);
    } else if (record.rfind("*stopped", 0) == 0) {
      pending_stop_ = record;
    } else if (record.rfind(token + "^", 0) == 0) {
      const std::string rest = record.substr(token.size() + 1);
      if (rest.rfind("done", 0) == 0 || rest.rfind("running", 0) == 0 || rest.rfind("connected", 0) == 0)
        return rest;
      const std::optional<std::string> message = field(rest, "msg");
      throw TargetError(message ? *message : rest, EXIT_EMULATOR);
    }
  }
}

std::string GdbEngine::wait_stopped() {
  for (;;) {
    if (!pending_stop_.empty()) {
      running_ = false;
      return std::exchange(pending_stop_, {});
    }
    const std::string record = next_record();
    if (record.rfind("*stopped", 0) == 0) pending_stop_ = record;
  }
}

std::uint32_t GdbEngine::evaluate(const std::string& expression) {
  const std::string result = command("-data-evaluate-expression " + mi_quoted(expression));
  const std::optional<std::string> value = field(result, "value");
  if (!value) throw TargetError("gdb gave no value of " + expression, EXIT_EMULATOR);
  char* end = nullptr;
  const unsigned long long v = std::strtoull(value->c_str(), &end, 0);
  return static_cast<std::uint32_t>(v);
}

std::uint32_t GdbEngine::address_of(const char* symbol) {
  try {
    return evaluate(std::string("(unsigned long)&'") + symbol + "'");
  } catch (const TargetError&) {
    throw TargetError(
        std::string("no symbol ") + symbol + " (not an image of this firmware with its symbols)",
        EXIT_BAD_IMAGE);
  }
}

std::vector<unsigned char> GdbEngine::read(std::uint32_t address, std::size_t size) {
  const std::string result =
      command("-data-read-memory-bytes " + std::to_string(address) + " " + std::to_string(size));
  const std::optional<std::string> contents = field(result, "contents");
  if (!contents || contents->size() != 2 * size)
    throw TargetError("gdb read " + std::to_string(size) + " bytes at " + std::to_string(address) + " short",
                      EXIT_EMULATOR);
  const auto digit = [&](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw TargetError("gdb gave memory as \"" + tessel_tools::report_escaped(*contents) + "\"",
                      EXIT_EMULATOR);
  };
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(digit((*contents)[2 * i]) * 16 + digit((*contents)[2 * i + 1]));
  return bytes;
}

// What the Stepper needs, where the target stands still at a line's start
// or at the idle loop.
void GdbEngine::at_hit(bool idle) {
  const std::vector<unsigned char> record =
      read(tables_[tessel_layout::state.symbol], tessel_layout::state.size);
  failed_ = word_at(record, tessel_layout::state_failed);
  next_line_ = word_at(record, tessel_layout::state_line);
  slot_status_ = word_at(record, tessel_layout::state_slot_status);
  depth_ = word_at(read(tables_[tessel_layout::gosub_depth.symbol], tessel_layout::gosub_depth.size), 0);
  if (idle) {
    progress_.over = true;
    progress_.outcome = failed_ != 0 ? Stop::failed : Stop::ended;
  }
}

bool GdbEngine::inside_line(std::uint32_t return_address) {
  const auto known = inside_.find(return_address);
  if (known != inside_.end()) return known->second;
  command("-interpreter-exec console " + mi_quoted("info symbol " + std::to_string(return_address)));
  bool inside = false;
  for (const char* name : tessel_layout::inside_line)
    inside = inside || console_.rfind(std::string(name) + " ", 0) == 0;
  inside_[return_address] = inside;
  return inside;
}

// Lets the target run to where the next line starts or the firmware idles.
void GdbEngine::continue_to_line() {
  for (;;) {
    pending_stop_.clear();  // gdb's report of the attach's halt, say
    running_ = true;
    command("-exec-continue");
    const std::string stop = wait_stopped();
    const std::optional<std::string> reason = field(stop, "reason");
    if (!reason || *reason != "breakpoint-hit")
      throw TargetError(
          "the target stopped for another reason than a breakpoint (" + (reason ? *reason : stop) + ")",
          EXIT_EMULATOR);
    const std::uint32_t pc = evaluate("$pc") & ~1u;
    if (pc == idle_) {
      at_hit(true);
      return;
    }
    if (pc == line_start_ && !inside_line(evaluate("$lr") & ~1u)) {
      at_hit(false);
      return;
    }
  }
}

bool GdbEngine::run_line() {
  continue_to_line();
  return progress_.over;
}

State GdbEngine::state() {
  if (cached_) return *cached_;
  State s;
  const std::vector<unsigned char> numbers = read(tables_[tessel_layout::numbers.symbol],
                                                  tessel_layout::numbers.size * tessel_layout::numbers.count);
  const std::vector<unsigned char> strings = read(tables_[tessel_layout::strings.symbol],
                                                  tessel_layout::strings.size * tessel_layout::strings.count);
  for (int v = 0; v < TESSEL_VARIABLES; ++v) {
    s.numbers[static_cast<std::size_t>(v)] =
        word_at(numbers, static_cast<std::size_t>(v * tessel_layout::numbers.size));
    const auto* text = reinterpret_cast<const char*>(strings.data()) + v * tessel_layout::strings.size;
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(TESSEL_STRING_MAX) && text[length] != '\0') ++length;
    s.strings[static_cast<std::size_t>(v)].assign(text, length);
  }
  const int gosubs = std::clamp(depth_, 0, TESSEL_MAX_GOSUBS);
  if (gosubs > 0) {
    const std::vector<unsigned char> held = read(
        tables_[tessel_layout::gosubs.symbol], static_cast<std::size_t>(gosubs * tessel_layout::gosubs.size));
    for (int i = 0; i < gosubs; ++i)
      s.gosubs.push_back(
          {stepper_.caller(i), word_at(held, static_cast<std::size_t>(i * tessel_layout::gosubs.size))});
  }
  int loops = word_at(read(tables_[tessel_layout::loop_depth.symbol], tessel_layout::loop_depth.size), 0);
  loops = std::clamp(loops, 0, TESSEL_MAX_FOR_LOOPS);
  if (loops > 0) {
    const std::vector<unsigned char> held = read(tables_[tessel_layout::loops.symbol],
                                                 static_cast<std::size_t>(loops * tessel_layout::loops.size));
    for (int i = 0; i < loops; ++i) {
      const auto at = static_cast<std::size_t>(i * tessel_layout::loops.size);
      ForLoop loop{};
      loop.variable = word_at(held, at + tessel_layout::loop_variable);
      loop.limit = word_at(held, at + tessel_layout::loop_to);
      loop.step = word_at(held, at + tessel_layout::loop_step);
      loop.line = word_at(held, at + tessel_layout::loop_line);
      s.loops.push_back(loop);
    }
  }
  s.line = next_line_;
  s.lines_run = progress_.lines_run;
  s.outcome = progress_.outcome;
  s.error = failed_;
  cached_ = s;
  return s;
}

// Worded as tessel-run --report words what a board recorded: from a run of
// the same text here, which fails as the target's did when its firmware is
// of this build, else from the code and the line alone.
FailureView GdbEngine::failure() {
  FailureView view;
  if (!setup_.board) {
    Debugger here;
    here.start(setup_.text, progress_.lines_run);
    here.begin(Mode::run);
    here.resume();
    if (here.outcome() == Stop::failed && tessel_failed() == failed_ && tessel_linenum() == next_line_)
      return here.failure();
  }
  view.text = tessel_tools::recorded_failure_report(setup_.text, failed_, next_line_);
  const int row = rows_.row_of(next_line_);
  view.row = row > 0 ? row : 1;
  return view;
}

}  // namespace

std::unique_ptr<Engine> open_remote(const RemoteSetup& setup) {
  auto engine = std::make_unique<GdbEngine>(setup);
  engine->open();
  return engine;
}

}  // namespace tessel_debug
