// tessel-renumber: a program's lines numbered anew, every GOTO and GOSUB
// target with them.
//
//   tessel-renumber [--start N] [--step N] [-i] PROGRAM.bas
//     the renumbered program on standard output, or with -i written over
//     PROGRAM (whole or not at all, keeping its mode, its line ends and a
//     symbolic link to it).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "atomic_write.h"
#include "exit_status.h"
#include "program_loader.h"
#include "renumber.h"

namespace {

constexpr const char* help_text =
    "usage: tessel-renumber [--start N] [--step N] [-i] PROGRAM.bas\n"
    "       tessel-renumber --help | --version\n"
    "\n"
    "Numbers the program's lines N, N + STEP, ... (10 and 10 unless given) and\n"
    "rewrites every GOTO and GOSUB target to match. The program must pass\n"
    "tessel-run --check, and every jump must name a plain line number: a jump\n"
    "a rewrite cannot follow is refused (status 19) and nothing is written.\n"
    "\n"
    "  --start N   the first line's number (1 to 99999)\n"
    "  --step N    the step between numbers (1 to 99999)\n"
    "  -i          write the result over PROGRAM instead of to standard output\n"
    "\n"
    "Each line keeps the line end it had in the file (LF or CR LF). With -i the\n"
    "file is replaced whole or not at all; it keeps its mode and, where it can,\n"
    "its owner; through a symbolic link the linked file is rewritten. A file\n"
    "you may not write, or whose mode lets no one write it, is refused\n"
    "(status 17) and left as it was.\n";

int usage(const char* why) {
  std::fprintf(stderr, "tessel-renumber: %s\n(tessel-renumber --help tells more)\n", why);
  return tessel_tools::EXIT_USAGE;
}

// A whole number from 1 to 99999, or -1.
int parse_number(const char* s) {
  if (*s == '\0' || std::strlen(s) > 5) return -1;
  int value = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return -1;
    value = value * 10 + (*s - '0');
  }
  return value >= 1 ? value : -1;
}

// The file's bytes, read again for their line ends, which the loaded text no
// longer holds: nullopt when they no longer load to that text (the file
// changed in between). Only a regular file is read twice; the text of
// anything else (standard input, a pipe) keeps the loader's line feeds.
std::optional<std::string> file_bytes(const char* path, const std::string& text) {
  struct stat st {};
  if (std::strcmp(path, "-") == 0 || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return text;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(tessel_tools::max_program_file + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const tessel_tools::LoadedProgram again = tessel_tools::load_program_bytes(bytes, "the file");
  if (in.bad() || !again.ok || again.text != text) return std::nullopt;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  int start = 10;
  int step = 10;
  bool in_place = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(help_text, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tessel-renumber %s\n", TESSEL_VERSION);
      return 0;
    }
    if (arg == "--start" || arg == "--step") {
      if (i + 1 >= argc) return usage((arg + " needs a number").c_str());
      const int value = parse_number(argv[++i]);
      if (value < 0) return usage((arg + " takes a whole number from 1 to 99999").c_str());
      (arg == "--start" ? start : step) = value;
    } else if (arg == "-i") {
      in_place = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(("unknown option " + arg).c_str());
    } else if (path != nullptr) {
      return usage("one program at a time");
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return usage("no program given");
  if (in_place && std::strcmp(path, "-") == 0) return usage("-i needs a file, not standard input");
  const tessel_tools::LoadedProgram program = tessel_tools::load_program_file(path);
  if (!program.ok) {
    std::fprintf(stderr, "tessel-renumber: %s\n", tessel_tools::refusal_of(path, program).c_str());
    return program.status;
  }
  const tessel_tools::Renumbered r = tessel_tools::renumber_program(program.text, start, step);
  if (!r.ok) {
    std::fprintf(stderr, "tessel-renumber: %s: %s\n", path, r.error.c_str());
    return r.status;
  }
  const std::optional<std::string> bytes = file_bytes(path, program.text);
  if (!bytes) {
    std::fprintf(stderr, "tessel-renumber: %s: changed while it was read: nothing is written\n", path);
    return tessel_tools::EXIT_UNREADABLE;
  }
  const std::string out = tessel_tools::with_line_ends_of(*bytes, r.text);
  if (in_place) {
    const std::string failed = tessel_tools::write_file_over(path, out);
    if (!failed.empty()) {
      std::fprintf(stderr, "tessel-renumber: %s: cannot be written: %s\n", path, failed.c_str());
      return tessel_tools::EXIT_UNWRITABLE;
    }
    return 0;
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tessel-renumber: standard output cannot be written: %s\n", std::strerror(errno));
    return tessel_tools::EXIT_UNWRITABLE;
  }
  return 0;
}
