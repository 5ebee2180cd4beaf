// tessel-dap: a debug adapter (the debug adapter protocol) for tessel BASIC
// over standard input and output. It runs the program on the host's
// interpreter, line by line, and gives an editor breakpoints on lines, step,
// step over and out of a GOSUB, pause, the GOSUB frames and the variables.
// Its message framing and bounds are tessel-lsp's (protocol/).
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dap_server.h"
#include "stm32_qx_uart.h"

namespace {

tessel_dap::Server* session = nullptr;

// Lines run between two looks at the input while the program runs.
constexpr long slice = 4096;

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
  tessel_dap::Server server(
      [](const std::string& framed) {
        std::fwrite(framed.data(), 1, framed.size(), stdout);
        std::fflush(stdout);
      },
      [](const std::string& line) { std::fprintf(stderr, "tessel-dap: %s\n", line.c_str()); });
  session = &server;
  // read(), not fread(): a message must be handled as soon as its bytes are
  // there, not once a buffer is full.
  tessel_protocol::FrameReader reader([](char* buffer, std::size_t n) -> std::size_t {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  });
  while (!server.done()) {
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
  return 0;
}
