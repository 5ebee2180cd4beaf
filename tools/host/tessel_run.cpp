// tessel-run: runs a BASIC program on the host as the board runs it. Standard
// output carries exactly the bytes the board would send on its serial line;
// how the run ended is told on standard error and in the exit status. With
// --report it runs nothing of its own: it words a failure a board recorded.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "check/kinds.h"
#include "check_report.h"
#include "exit_status.h"
#include "periph_host.h"
#include "program_check.h"
#include "program_loader.h"
#include "program_text.h"
#include "run_report.h"
#include "stm32_qx_tessel.h"
#include "stm32_qx_uart.h"
#include "tessel.h"
#include "tokenizer.h"

namespace {

constexpr const char* help_text =
    "usage: tessel-run [--max-lines N] [--trace] PROGRAM.bas\n"
    "       tessel-run --check [--werror] [--werror=NAME] [--warn-off=NAME]\n"
    "                  [--format=gcc|json|sarif] [--color=auto|always|never] [--fixits]\n"
    "                  PROGRAM.bas\n"
    "       tessel-run --report CODE LINE [--max-lines N] PROGRAM.bas\n"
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
    "                 FILE:ROW:COLUMN: error: MESSAGE, with the line and a caret; a\n"
    "                 warning's line ends in its name, as [unreached-line]\n"
    "  --werror       with --check, treat warnings as errors\n"
    "  --werror=NAME  with --check, treat the warnings of that name as errors\n"
    "  --warn-off=NAME\n"
    "                 with --check, leave out the warnings of that name (it and\n"
    "                 --werror=NAME repeatable; of two about one name the last\n"
    "                 counts)\n"
    "  --format=F     with --check: gcc (the default, on standard error), or json or\n"
    "                 sarif (SARIF 2.1.0) on standard output, also for a program\n"
    "                 the loader refuses\n"
    "  --color=W      with --check: colour the gcc form always, never, or (auto, the\n"
    "                 default) on a terminal unless NO_COLOR is set\n"
    "  --fixits       with --check in the gcc form: after a diagnostic whose advice\n"
    "                 is one edit, fix-it:\"FILE\":{ROW:COL-ROW:COL}:\"TEXT\" as gcc's\n"
    "                 -fdiagnostics-parseable-fixits writes it (columns in bytes)\n"
    "  --report CODE LINE\n"
    "                 run nothing of the board's: write on standard output the\n"
    "                 one-line report of the failure a board recorded for this\n"
    "                 program (the error code 1 to 6 and the line it held), in\n"
    "                 the words of a run's report; status 0. The program runs\n"
    "                 here with its output dropped, and where it fails as\n"
    "                 recorded the report is that run's, its reason included;\n"
    "                 else it quotes the line and says that it could not tell\n"
    "                 more (--max-lines N bounds that run)\n"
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
    "  14      --check found no error, but warnings that --werror or\n"
    "          --werror=NAME make errors\n"
    "  17      standard output cannot be written\n"
    "  18      --check found errors only in lines that no run reaches\n"
    "\n"
    "The warnings' names (the reference's \"Warnings and their names\" tells more):\n";

// The warnings' names after the help text, each with what it means.
std::string warning_names_help() {
  std::string s;
  constexpr std::size_t indent = 29;
  constexpr std::size_t width = 79;
  for (const tessel_tools::DiagnosticKind& kind : tessel_tools::warning_kinds) {
    std::string line = "  " + std::string(kind.name);
    line += std::string(line.size() + 1 < indent ? indent - line.size() : 1, ' ');
    std::size_t column = line.size();
    const std::string description = kind.description;
    for (std::size_t at = 0; at < description.size();) {
      std::size_t end = description.find(' ', at);
      if (end == std::string::npos) end = description.size();
      const std::string word = description.substr(at, end - at);
      if (column > indent && column + 1 + word.size() > width) {
        s += line + "\n";
        line = std::string(indent, ' ');
        column = indent;
      } else if (column > indent) {
        line += ' ';
        ++column;
      }
      line += word;
      column += word.size();
      at = end + 1;
    }
    s += line + "\n";
  }
  return s;
}

// The known names, for a usage error.
std::string known_warning_names() {
  std::string s;
  for (const tessel_tools::DiagnosticKind& kind : tessel_tools::warning_kinds)
    s += (s.empty() ? "" : ", ") + std::string(kind.name);
  return s;
}

struct CheckOptions {
  tessel_tools::WarningOptions warnings;
  std::string format = "gcc";
  std::string color = "auto";
  bool fixits = false;
};

// What a JSON or SARIF report says of the file and the status.
tessel_tools::CheckReport report_of(const char* given, int status) {
  tessel_tools::CheckReport report;
  report.standard_input = std::strcmp(given, "-") == 0;
  report.file = report.standard_input ? "<stdin>" : given;
  report.status = status;
  report.reference = TESSEL_REFERENCE;
  if (char* cwd = getcwd(nullptr, 0)) {
    report.working_directory = cwd;
    std::free(cwd);  // NOLINT(cppcoreguidelines-no-malloc): getcwd's own buffer
  }
  return report;
}

// Whether the report went to standard output whole.
bool written(const std::string& out) {
  if (std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0) return true;
  std::fprintf(stderr, "tessel-run: standard output cannot be written: %s\n", std::strerror(errno));
  return false;
}

// A program the loader refused, in the JSON or SARIF form: nothing checked,
// the refusal's status.
int report_refusal(const char* given, const tessel_tools::LoadedProgram& program,
                   const CheckOptions& options) {
  tessel_tools::CheckReport report = report_of(given, program.status);
  report.refusal = tessel_tools::refusal_of(report.file, program);
  const std::string out = options.format == "json" ? tessel_tools::check_json(report, "", {})
                                                   : tessel_tools::check_sarif(report, "", {});
  return written(out) ? program.status : tessel_tools::EXIT_UNWRITABLE;
}

// Writes the check's diagnostics (and in the gcc form a count of them); the
// exit status.
int check(const char* given, const std::string& text, const CheckOptions& options) {
  const bool standard_input = std::strcmp(given, "-") == 0;
  const char* path = standard_input ? "<stdin>" : given;
  const std::vector<tessel_tools::Diagnostic> found =
      tessel_tools::without_silenced(tessel_tools::check_program(text), options.warnings);
  const std::size_t errors = tessel_tools::count_of(found, tessel_tools::Severity::error);
  const std::size_t warnings = tessel_tools::count_of(found, tessel_tools::Severity::warning);
  const int status = tessel_tools::check_exit_status(found, options.warnings);
  if (options.format == "gcc") {
    const char* no_color = std::getenv("NO_COLOR");
    const bool color = options.color == "always" || (options.color == "auto" && isatty(fileno(stderr)) &&
                                                     (no_color == nullptr || *no_color == '\0'));
    for (const tessel_tools::Diagnostic& d : found) {
      std::fputs(tessel_tools::format_diagnostic(path, text, d, color).c_str(), stderr);
      if (options.fixits) std::fputs(tessel_tools::format_fixits(path, text, d).c_str(), stderr);
    }
    if (!found.empty())
      std::fprintf(stderr, "%s: %zu error%s, %zu warning%s\n", path, errors, errors == 1 ? "" : "s", warnings,
                   warnings == 1 ? "" : "s");
  } else {
    tessel_tools::CheckReport report = report_of(given, status);
    const std::string out = options.format == "json" ? tessel_tools::check_json(report, text, found)
                                                     : tessel_tools::check_sarif(report, text, found);
    if (!written(out)) return tessel_tools::EXIT_UNWRITABLE;
  }
  return status;
}

// A warning's name from --warn-off=NAME or --werror=NAME; false for none of
// the table's.
bool known_warning(const std::string& name) { return tessel_tools::warning_kind(name) != nullptr; }

// Of --warn-off=NAME and --werror=NAME about one name, the last counts.
void name_warning(std::vector<std::string>& into, std::vector<std::string>& out_of, const std::string& name) {
  std::erase(out_of, name);
  if (std::find(into.begin(), into.end(), name) == into.end()) into.push_back(name);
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

// A whole decimal number from low to high, or -1.
long parse_number(const char* s, long low, long high) {
  if (*s == '\0') return -1;
  long value = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9' || value > high) return -1;
    value = value * 10 + (*s - '0');
  }
  return value >= low && value <= high ? value : -1;
}

// The program buffer, loaded as the host glue loads its image.
char program_buffer[BASIC_RAM_SIZE];

// How a run of the program buffer ended, short of its error.
struct RunEnd {
  long lines = 0;
  bool stopped = false;  // at the line limit
};

// Runs the text from the zero state, as the host glue runs its image, until
// it ends, records an error or has run line_limit lines.
RunEnd run_program(const std::string& text, long line_limit, bool trace) {
  QX_Uart_Init();
  std::memset(program_buffer, 0, sizeof program_buffer);
  std::memcpy(program_buffer, text.data(), text.size());
  tessel_init(program_buffer, 0);

  RunEnd end;
  if (tessel_failed() == 0) {
    do {
      if (end.lines >= line_limit) {
        end.stopped = true;
        break;
      }
      if (trace) {
        const int line = tokenizer_token() == TOKENIZER_LINENUM ? tokenizer_num() : tessel_linenum();
        std::fflush(stdout);
        std::fprintf(stderr, "%d\n", line);
      }
      tessel_run();
      ++end.lines;
      // Output that cannot be written ends the run: it is the runner's
      // product. Asked every 1024 lines, which keeps the question off the
      // cost of a line.
      if ((end.lines & 1023) == 0 && std::ferror(stdout)) break;
    } while (tessel_finished() == 0);
  }
  return end;
}

// --report: the failure a board recorded (code, line), worded from a run of
// the same text here, which fails as the board's did when the firmware is of
// this build; the run's own output goes nowhere.
int report_recorded(const std::string& text, int code, int line, long line_limit) {
  run_program(text, line_limit, false);
  const std::string said = tessel_failed() == code && tessel_linenum() == line
                               ? tessel_tools::failure_report(text, tessel_tools::failure_of_run()).text
                               : tessel_tools::recorded_failure_report(text, code, line);
  return written(said + "\n") ? tessel_tools::EXIT_CLEAN : tessel_tools::EXIT_UNWRITABLE;
}

}  // namespace

int main(int argc, char** argv) {
  long max_lines = -1;
  bool trace = false;
  bool check_only = false;
  bool werror = false;
  bool check_options = false;
  CheckOptions options;
  const char* path = nullptr;
  int report_code = 0;  // with --report, the code and line a board recorded
  long report_line = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(help_text, stdout);
      std::fputs(warning_names_help().c_str(), stdout);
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
      options.warnings.all_are_errors = true;
    } else if (arg.rfind("--werror=", 0) == 0 || arg.rfind("--warn-off=", 0) == 0) {
      const bool off = arg.rfind("--warn-off=", 0) == 0;
      const std::string name = arg.substr(arg.find('=') + 1);
      if (!known_warning(name))
        return usage(((off ? "--warn-off" : "--werror") + std::string(" takes a warning's name, not \"") +
                      tessel_tools::report_escaped(name) + "\"; the names are " + known_warning_names())
                         .c_str());
      if (off)
        name_warning(options.warnings.off, options.warnings.as_errors, name);
      else
        name_warning(options.warnings.as_errors, options.warnings.off, name);
      werror = true;
    } else if (arg.rfind("--format=", 0) == 0) {
      options.format = arg.substr(9);
      check_options = true;
      if (options.format != "gcc" && options.format != "json" && options.format != "sarif")
        return usage("--format takes gcc, json or sarif");
    } else if (arg == "--fixits") {
      options.fixits = true;
      check_options = true;
    } else if (arg.rfind("--color=", 0) == 0) {
      options.color = arg.substr(8);
      check_options = true;
      if (options.color != "auto" && options.color != "always" && options.color != "never")
        return usage("--color takes auto, always or never");
    } else if (arg == "--report") {
      if (i + 2 >= argc) return usage("--report needs the error code and the line a board recorded");
      report_code = static_cast<int>(parse_number(argv[++i], TESSEL_PREPARSE_ERR, TESSEL_OUT_OF_MEMORY));
      if (report_code < 0)
        return usage(("--report takes an error code from 1 to 6, not \"" +
                      tessel_tools::report_escaped(argv[i]) + "\"")
                         .c_str());
      report_line = parse_number(argv[++i], 0, 99999);
      if (report_line < 0)
        return usage(("--report takes a line number from 0 to 99999, not \"" +
                      tessel_tools::report_escaped(argv[i]) + "\"")
                         .c_str());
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
  if (werror && !check_only) return usage("--werror, --werror=NAME and --warn-off=NAME go with --check");
  if (check_options && !check_only) return usage("--format, --color and --fixits go with --check");
  if (check_only && (trace || max_lines >= 0))
    return usage("--check runs nothing: --trace and --max-lines do not go with it");
  const bool report = report_code != 0;
  if (report && (check_only || werror || check_options || trace))
    return usage("--report words a board's failure: --check, its options and --trace do not go with it");

  const tessel_tools::LoadedProgram program = tessel_tools::load_program_file(path);
  if (!program.ok) {
    std::fprintf(stderr, "tessel-run: %s\n", tessel_tools::refusal_of(path, program).c_str());
    if (check_only && options.format != "gcc") return report_refusal(path, program, options);
    return program.status;
  }
  if (check_only) return check(path, program.text, options);

  // One comparison a line for the bound, given or not.
  const long line_limit = max_lines >= 0 ? max_lines : std::numeric_limits<long>::max();
  if (report) {
    // Dropped before the run: QX_Uart_Init leaves the sink as it is.
    periph_host::set_tx_sink([](const USART_TypeDef*, std::uint16_t) {});
    return report_recorded(program.text, report_code, static_cast<int>(report_line), line_limit);
  }
  const RunEnd end = run_program(program.text, line_limit, trace);
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tessel-run: %s: cannot write standard output: %s\n", path,
                 std::strerror(errno != 0 ? errno : EIO));
    return tessel_tools::EXIT_UNWRITABLE;
  }

  const int code = tessel_failed();
  if (code != 0) {
    // Named at the spot where the run recorded its error, as FILE:ROW:COL,
    // so that an editor links to it; still one line, as every tool reports
    // a failed run.
    const tessel_tools::FailureReport why =
        tessel_tools::failure_report(program.text, tessel_tools::failure_of_run());
    std::fprintf(stderr, "tessel-run: %s:%d:%d: %s\n", path, why.row, why.column, why.text.c_str());
    return code;
  }
  if (end.stopped) {
    std::fprintf(stderr, "tessel-run: %s: stopped after %ld line%s (--max-lines), in line %d\n", path,
                 end.lines, end.lines == 1 ? "" : "s", tessel_linenum());
    return tessel_tools::EXIT_LINE_LIMIT;
  }
  return tessel_tools::EXIT_CLEAN;
}
