// tessel-dap: a debug adapter (the debug adapter protocol) for tessel BASIC
// over standard input and output. It runs the program on the host's
// interpreter, on the emulator or on a board (through gdb-multiarch), line by
// line, and gives an editor breakpoints on lines, step, step over and out of
// a GOSUB, pause, the GOSUB frames and the variables. Its message framing and
// bounds are tessel-lsp's (protocol/).
//
// SIGINT, SIGTERM and SIGHUP end the session as the end of its input does:
// the emulator and gdb it started are gone, a board runs on.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "dap_server.h"
#include "gdb_engine.h"
#include "stm32_qx_uart.h"

namespace {

tessel_dap::Server* session = nullptr;

// Lines run between two looks at the input while the program runs.
constexpr long slice = 4096;

volatile std::sig_atomic_t ending_signal = 0;

void on_signal(int number) {
  ending_signal = number;
  tessel_debug::remote_interrupted = 1;
}

// No SA_RESTART: a wait for input or for gdb returns, and the session ends.
void end_on_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  // A write to a gdb that has ended fails; it does not end the adapter.
  std::signal(SIGPIPE, SIG_IGN);
}

std::string from_environment(const char* name, const std::string& otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

// Where the image is that a launch naming none bakes its program into: the
// folder TESSEL_FIRMWARE_BUILD names; for a tessel-dap that make install put
// in place, the firmware folder it installed beside it (found from where the
// tool is, whatever the prefix); else the checkout's firmware build.
std::string firmware_folder() {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  const std::filesystem::path installed =
      (self.parent_path() / TESSEL_INSTALLED_FIRMWARE_DIR).lexically_normal();
  const bool is_installed = !failed && std::filesystem::is_directory(installed, failed);
  return from_environment("TESSEL_FIRMWARE_BUILD",
                          is_installed ? installed.string() : TESSEL_FIRMWARE_BUILD_DIR);
}

tessel_dap::Options options() {
  tessel_dap::Options o;
  o.image = firmware_folder() + "/tessel_fw.elf";
  o.gdb = from_environment("GDB", o.gdb);
  o.qemu = from_environment("QEMU", o.qemu);
  return o;
}

}  // namespace

// The console port: the program's serial bytes go to the session, never to
// standard output, which carries the protocol.
extern "C" void QX_Uart_Init(void) {}
extern "C" void QX_Uart_SendByte(UART_NAME_t, std::uint16_t wert) {
  if (session != nullptr) session->serial_byte(static_cast<char>(wert));
}

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string arg = argv[1];
    if (arg == "--version") {
      std::printf("tessel-dap %s\n", TESSEL_VERSION);
      return 0;
    }
    std::fputs(
        "usage: tessel-dap (an editor starts it and speaks the debug adapter protocol on standard input\n"
        "and output; the README tells how to set an editor up)\n",
        arg == "--help" ? stdout : stderr);
    return arg == "--help" ? 0 : 7;
  }
  end_on_signals();
  tessel_dap::Server server(
      [](const std::string& framed) {
        std::fwrite(framed.data(), 1, framed.size(), stdout);
        std::fflush(stdout);
      },
      [](const std::string& line) { std::fprintf(stderr, "tessel-dap: %s\n", line.c_str()); }, options());
  session = &server;
  // read(), not fread(): a message must be handled as soon as its bytes are
  // there, not once a buffer is full.
  tessel_protocol::FrameReader reader([](char* buffer, std::size_t n) -> std::size_t {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR || ending_signal != 0) return 0;
    }
  });
  while (!server.done() && ending_signal == 0) {
    if (server.work_pending() && !reader.holds_bytes()) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (::poll(&input, 1, 0) <= 0) {
        server.work(slice);
        continue;
      }
    }
    const tessel_protocol::Frame frame = reader.next();
    if (frame.kind == tessel_protocol::Frame::Kind::end) break;
    server.receive(frame);
  }
  session = nullptr;
  return ending_signal != 0 ? 128 + ending_signal : 0;
}
