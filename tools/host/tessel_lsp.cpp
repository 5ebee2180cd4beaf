// tessel-lsp: a language server for tessel BASIC (LSP 3.17) over standard
// input and output. It gives an editor what tessel-run --check finds, as you
// type (the document kept in step by incremental changes); go to definition,
// references and highlights for the jumps; rename of a line number with its
// jumps; completion of keywords and of line numbers after a jump; hover text
// for the keywords, from the language reference; semantic tokens; the
// program's lines and subroutines as symbols; a quick fix where a
// diagnostic's advice is one edit, and a "renumber" code action.
//
// Positions count UTF-16 code units, LSP's default, or UTF-8 or UTF-32 when
// the client offers them; the text is loaded as tessel-run loads a file (a
// carriage return before a line feed goes), and every offset maps back to
// the editor's own text. What a message may hold is bounded and checked in
// protocol/: a bad message is answered (or, a notification, logged on
// standard error) and the server reads on.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "lsp_server.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string arg = argv[1];
    if (arg == "--version") {
      std::printf("tessel-lsp %s\n", TESSEL_VERSION);
      return 0;
    }
    std::fputs("usage: tessel-lsp (an editor starts it and speaks LSP on standard input and output)\n",
               arg == "--help" ? stdout : stderr);
    return arg == "--help" ? 0 : 7;
  }
  tessel_lsp::Server server(
      [](const std::string& framed) {
        std::fwrite(framed.data(), 1, framed.size(), stdout);
        std::fflush(stdout);
      },
      [](const std::string& line) { std::fprintf(stderr, "tessel-lsp: %s\n", line.c_str()); });
  // read(), not fread(): a message must be handled as soon as its bytes are
  // there, not once a buffer is full.
  tessel_protocol::FrameReader reader([](char* buffer, std::size_t n) -> std::size_t {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  });
  while (!server.exited()) {
    const tessel_protocol::Frame frame = reader.next();
    if (frame.kind == tessel_protocol::Frame::Kind::end) break;
    server.receive(frame);
  }
  return server.status();
}
