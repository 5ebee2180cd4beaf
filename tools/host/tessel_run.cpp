// tessel-run: runs a BASIC program on the host as the board runs it. Standard
// output carries exactly the bytes the board would send on its serial line;
// how the run ended is told on standard error and in the exit status.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "check_report.h"
#include "exit_status.h"
#include "program_check.h"
#include "program_loader.h"
#include "stm32_qx_tessel.h"
#include "stm32_qx_uart.h"
#include "tessel.h"
#include "tokenizer.h"

namespace {

constexpr const char* help_text =
    "usage: tessel-run [--max-lines N] [--trace] PROGRAM.bas\n"
    "       tessel-run --check [--werror] [--format=gcc|json|sarif] [--color=auto|always|never]\n"
    "                  PROGRAM.bas\n"
    "       tessel-run --help | --version\n"
    "\n"
    "Runs a BASIC program as the firmware does: loaded into the 1024-byte program\n"
    "buffer, pre-parsed and run line by line. Standard output carries exactly the\n"
    "bytes the board sends on its serial line. PROGRAM - reads standard input.\n"
    "Carriage returns before line feeds are removed before loading.\n"
    "\n"
    "  --max-lines N  stop after N executed lines (for programs that never end)\n"
    "  --trace        write the number of each executed line to standard error\n"
    "  --check        run nothing: check the whole program, every branch of every\n"
    "                 IF, and write each error and warning to standard error as\n"
    "                 FILE:ROW:COLUMN: error: MESSAGE, with the line and a caret\n"
    "  --werror       with --check, treat warnings as errors\n"
    "  --format=F     with --check: gcc (the default, on standard error), or json or\n"
    "                 sarif (SARIF 2.1.0) on standard output\n"
    "  --color=W      with --check: colour the gcc form always, never, or (auto, the\n"
    "                 default) on a terminal unless NO_COLOR is set\n"
    "  --help         this text\n"
    "\n"
    "Exit status:\n"
    "  0       the program ended (END, or the end of its text)\n"
    "  1 to 6  the interpreter's error code, named on standard error with the line:\n"
    "          1 TESSEL_PREPARSE_ERR, 2 TESSEL_UNEXPECTED_TOKEN,\n"
    "          3 TESSEL_INVALID_KEYWORD, 4 TESSEL_INVALID_DATA, 5 TESSEL_OVERFLOW,\n"
    "          6 TESSEL_OUT_OF_MEMORY\n"
    "          (with --check: the code a run records for the first error)\n"
    "  7       usage error\n"
    "  8       the program file is missing or cannot be read\n"
    "  9       the program is larger than the 1023 bytes the buffer holds\n"
    "  10      the program holds a NUL or a 0x01 byte\n"
    "  11      --max-lines stopped the run\n"
    "  14      --check --werror found warnings and no error\n"
    "  17      standard output cannot be written\n"
    "  18      --check found errors only in lines that no run reaches\n";

struct CheckOptions {
  bool warnings_are_errors = false;
  std::string format = "gcc";
  std::string color = "auto";
};

// Writes the check's diagnostics (and in the gcc form a count of them); the
// exit status.
int check(const char* path, const std::string& text, const CheckOptions& options) {
  const std::vector<tessel_tools::Diagnostic> found = tessel_tools::check_program(text);
  const std::size_t errors = tessel_tools::count_of(found, tessel_tools::Severity::error);
  const std::size_t warnings = tessel_tools::count_of(found, tessel_tools::Severity::warning);
  if (options.format == "gcc") {
    const char* no_color = std::getenv("NO_COLOR");
    const bool color = options.color == "always" || (options.color == "auto" && isatty(fileno(stderr)) &&
                                                     (no_color == nullptr || *no_color == '\0'));
    for (const tessel_tools::Diagnostic& d : found)
      std::fputs(tessel_tools::format_diagnostic(path, text, d, color).c_str(), stderr);
    if (!found.empty())
      std::fprintf(stderr, "%s: %zu error%s, %zu warning%s\n", path, errors, errors == 1 ? "" : "s", warnings,
                   warnings == 1 ? "" : "s");
  } else {
    const std::string out = options.format == "json" ? tessel_tools::check_json(path, text, found)
                                                     : tessel_tools::check_sarif(path, text, found);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "tessel-run: standard output cannot be written: %s\n", std::strerror(errno));
      return tessel_tools::EXIT_UNWRITABLE;
    }
  }
  if (errors != 0) return tessel_tools::check_status(found);
  if (warnings != 0 && options.warnings_are_errors) return tessel_tools::EXIT_WARNINGS;
  return tessel_tools::EXIT_CLEAN;
}

int usage(const char* why) {
  std::fprintf(stderr, "tessel-run: %s\n(tessel-run --help tells more)\n", why);
  return tessel_tools::EXIT_USAGE;
}

// A whole decimal number from 1 up, or -1.
long parse_count(const char* s) {
  if (*s == '\0') return -1;
  long value = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9' || value > 100000000000L) return -1;
    value = value * 10 + (*s - '0');
  }
  return value > 0 ? value : -1;
}

// The program buffer, loaded as the host glue loads its image.
char program_buffer[BASIC_RAM_SIZE];

}  // namespace

int main(int argc, char** argv) {
  long max_lines = -1;
  bool trace = false;
  bool check_only = false;
  bool werror = false;
  bool check_options = false;
  CheckOptions options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(help_text, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tessel-run %s\n", TESSEL_VERSION);
      return 0;
    }
    if (arg == "--trace") {
      trace = true;
    } else if (arg == "--check") {
      check_only = true;
    } else if (arg == "--werror") {
      werror = true;
      options.warnings_are_errors = true;
    } else if (arg.rfind("--format=", 0) == 0) {
      options.format = arg.substr(9);
      check_options = true;
      if (options.format != "gcc" && options.format != "json" && options.format != "sarif")
        return usage("--format takes gcc, json or sarif");
    } else if (arg.rfind("--color=", 0) == 0) {
      options.color = arg.substr(8);
      check_options = true;
      if (options.color != "auto" && options.color != "always" && options.color != "never")
        return usage("--color takes auto, always or never");
    } else if (arg == "--max-lines") {
      if (i + 1 >= argc) return usage("--max-lines needs a number");
      max_lines = parse_count(argv[++i]);
      if (max_lines < 0) return usage("--max-lines takes a whole number from 1 up");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(("unknown option " + arg).c_str());
    } else if (path != nullptr) {
      return usage("one program at a time");
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return usage("no program given");
  if (werror && !check_only) return usage("--werror goes with --check");
  if (check_options && !check_only) return usage("--format and --color go with --check");
  if (check_only && (trace || max_lines >= 0))
    return usage("--check runs nothing: --trace and --max-lines do not go with it");

  const tessel_tools::LoadedProgram program = tessel_tools::load_program_file(path);
  if (!program.ok) {
    std::fprintf(stderr, "tessel-run: %s\n", tessel_tools::refusal_of(path, program).c_str());
    return program.status;
  }
  if (check_only) return check(std::strcmp(path, "-") == 0 ? "<stdin>" : path, program.text, options);

  QX_Uart_Init();
  std::memset(program_buffer, 0, sizeof program_buffer);
  std::memcpy(program_buffer, program.text.data(), program.text.size());
  tessel_init(program_buffer, 0);

  long lines = 0;
  bool stopped = false;
  // One comparison a line for the bound, given or not.
  const long line_limit = max_lines >= 0 ? max_lines : std::numeric_limits<long>::max();
  if (tessel_failed() == 0) {
    do {
      if (lines >= line_limit) {
        stopped = true;
        break;
      }
      if (trace) {
        const int line = tokenizer_token() == TOKENIZER_LINENUM ? tokenizer_num() : tessel_linenum();
        std::fflush(stdout);
        std::fprintf(stderr, "%d\n", line);
      }
      tessel_run();
      ++lines;
      // Output that cannot be written ends the run: it is the runner's
      // product. Asked every 1024 lines, which keeps the question off the
      // cost of a line.
      if ((lines & 1023) == 0 && std::ferror(stdout)) break;
    } while (tessel_finished() == 0);
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tessel-run: %s: cannot write standard output: %s\n", path,
                 std::strerror(errno != 0 ? errno : EIO));
    return tessel_tools::EXIT_UNWRITABLE;
  }

  const int code = tessel_failed();
  if (code != 0) {
    // Named at the failing statement's FILE:ROW:COL, so that an editor
    // links to it; still one line, as every tool reports a failed run.
    const tessel_tools::FailureReport why =
        tessel_tools::failure_report(program.text, code, tessel_linenum());
    if (why.located) {
      const tessel_tools::TextSpot spot = tessel_tools::spot_of(program.text, why.offset);
      std::fprintf(stderr, "tessel-run: %s:%d:%d: %s\n", path, spot.row, spot.column, why.text.c_str());
    } else {
      std::fprintf(stderr, "tessel-run: %s: %s\n", path, why.text.c_str());
    }
    return code;
  }
  if (stopped) {
    std::fprintf(stderr, "tessel-run: %s: stopped after %ld line%s (--max-lines), in line %d\n", path, lines,
                 lines == 1 ? "" : "s", tessel_linenum());
    return tessel_tools::EXIT_LINE_LIMIT;
  }
  return tessel_tools::EXIT_CLEAN;
}
